// Logging front: per-category thresholds from QUILLON_LOG, records to stderr or a test sink.
#include "platform/log.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <strings.h>

namespace platform::log {
namespace {

// Decides once per Category which levels it records and sends each finished Message either to an
// installed Sink or to stderr. thresholdFor reads QUILLON_LOG when a Category is constructed, so
// later changes to the variable do not affect that category. parseLevel matches names
// case-insensitively, with "warn" and "none" as aliases, and keeps the previous level for unknown
// names. The Message destructor emits the record, holding a mutex only around stderr writes so
// lines stay apart.
Level parseLevel(std::string_view s, Level fallback) {
    static constexpr std::pair<const char *, Level> kNames[] = {
        {"trace", Level::Trace}, {"debug", Level::Debug}, {"info", Level::Info},  {"warning", Level::Warning},
        {"warn", Level::Warning}, {"error", Level::Error}, {"off", Level::Off}, {"none", Level::Off}};
    for (const auto &[name, level] : kNames)
        if (s.size() == std::strlen(name) && strncasecmp(s.data(), name, s.size()) == 0) return level;
    return fallback;
}

// QUILLON_LOG="Gvcp=debug,*=info": the entry for the category, else "*", else warning.
Level thresholdFor(const char *category) {
    Level result = Level::Warning;
    const char *env = std::getenv("QUILLON_LOG");
    if (!env) return result;
    std::string_view spec(env);
    // Once the category's own entry is seen, later "*" or bare levels no longer change it;
    // otherwise later entries override earlier ones. Example: "*=info,error" gives error for
    // Platform, while "Platform=debug,*=off" gives debug.
    bool exact = false;
    while (!spec.empty()) {
        size_t comma = spec.find(',');
        std::string_view item = spec.substr(0, comma);
        spec = comma == std::string_view::npos ? std::string_view{} : spec.substr(comma + 1);
        size_t eq = item.find('=');
        if (eq == std::string_view::npos) {
            if (!exact) result = parseLevel(item, result);
            continue;
        }
        std::string_view name = item.substr(0, eq), level = item.substr(eq + 1);
        if (name.size() == std::strlen(category) && strncasecmp(name.data(), category, name.size()) == 0) {
            result = parseLevel(level, result);
            exact = true;
        } else if (name == "*" && !exact) {
            result = parseLevel(level, result);
        }
    }
    return result;
}

std::atomic<Sink *> gSink{nullptr};
std::mutex gStderrMutex;  // keeps lines of concurrent records apart

}  // namespace

Category::Category(const char *name) : name_(name), threshold_(static_cast<int>(thresholdFor(name))) {}

void setSink(Sink *sink) { gSink.store(sink); }

const char *levelName(Level level) {
    switch (level) {
    case Level::Trace: return "trace";
    case Level::Debug: return "debug";
    case Level::Info: return "info";
    case Level::Warning: return "warning";
    case Level::Error: return "error";
    case Level::Off: return "off";
    }
    return "?";
}

Message::~Message() {
    const std::string text = out_.str();
    if (Sink *sink = gSink.load()) {
        sink->write(category_, level_, text);
        return;
    }
    std::lock_guard lock(gStderrMutex);
    std::fprintf(stderr, "[%s] %s: %s\n", category_.name(), levelName(level_), text.c_str());
}

}  // namespace platform::log
