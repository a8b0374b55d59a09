// Logging front: LOG(Category, Level) << ...; levels per category from QUILLON_LOG.
#pragma once

#include <atomic>
#include <sstream>
#include <string>
#include <string_view>

namespace platform::log {

enum class Level : int { Trace = 0, Debug, Info, Warning, Error, Off };

/// One logging category. Its threshold comes from the environment variable
/// QUILLON_LOG, a list such as "Gvcp=debug,Gvsp=info,*=warning" (default
/// warning). Thread-safe.
class Category {
public:
    explicit Category(const char *name);
    const char *name() const { return name_; }
    bool enabled(Level level) const { return static_cast<int>(level) >= threshold_.load(std::memory_order_relaxed); }
    void setThreshold(Level level) { threshold_.store(static_cast<int>(level), std::memory_order_relaxed); }

private:
    const char *name_;
    std::atomic<int> threshold_;
};

/// Where formatted records go (stderr by default). Tests install their own.
class Sink {
public:
    virtual ~Sink() = default;
    virtual void write(const Category &category, Level level, std::string_view text) = 0;
};
/// Replaces the sink for this deliverable's copy of the logging front; null
/// restores stderr. The sink must outlive its use.
void setSink(Sink *sink);

/// Collects one record and hands it to the sink when destroyed.
class Message {
public:
    Message(const Category &category, Level level) : category_(category), level_(level) {}
    ~Message();
    std::ostream &stream() { return out_; }

private:
    const Category &category_;
    Level level_;
    std::ostringstream out_;
};

const char *levelName(Level level);

}  // namespace platform::log

/// Declares (in a header or a .cpp) the category `name`, reached as logCategory_name().
#define LOG_CATEGORY(name)                                                                            \
    inline ::platform::log::Category &logCategory_##name() {                                          \
        static ::platform::log::Category category(#name);                                             \
        return category;                                                                              \
    }

/// A switched-off record costs one comparison; its operands are not evaluated.
#define LOG(cat, level)                                                                               \
    if (!logCategory_##cat().enabled(::platform::log::Level::level)) {                                \
    } else                                                                                            \
        ::platform::log::Message(logCategory_##cat(), ::platform::log::Level::level).stream()
