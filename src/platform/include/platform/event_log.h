// Event log in place of the Windows one: sources, records with id, type and strings, to syslog and a per-source file.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class EventType : uint16_t { Success = 0x0000, Error = 0x0001, Warning = 0x0002, Information = 0x0004 };

struct EventRecord {
    std::string source;
    EventType type = EventType::Information;
    uint16_t category = 0;
    uint32_t eventId = 0;
    std::vector<std::string> strings;
    /// The record as an operator reads it: the event id's message text with
    /// %1, %2 ... replaced by the strings, or the strings joined when the id
    /// has no message text.
    std::string message;
    std::chrono::system_clock::time_point time;
};

/// Opaque handle of a registered source; null is never a valid source.
struct EventSource;
using EventSourceHandle = EventSource *;

/// RegisterEventSource: never fails for a non-empty name.
EventSourceHandle registerEventSource(std::string_view sourceName);
/// ReportEvent: false for a null handle. Goes to the installed sink, or else
/// to syslog and to "<state folder>/eventlog/<source>.log", the state folder
/// being $QUILLON_STATE_DIR, else $XDG_STATE_HOME/quillon, else
/// ~/.local/state/quillon. QUILLON_EVENTLOG_SYSLOG=0 leaves syslog out. One line per record: UTC time, type, id in hex,
/// message with CR, LF and backslash escaped. A file that reaches 16 MiB is
/// moved to "<source>.log.1". Thread-safe.
bool reportEvent(EventSourceHandle source, EventType type, uint16_t category, uint32_t eventId,
                 const std::vector<std::string> &strings);
void deregisterEventSource(EventSourceHandle source);

/// The message table: the text an event id stands for ("Error : %1\r\n").
/// Registered by whoever owns the ids; process-wide within one deliverable.
void setEventMessageText(uint32_t eventId, std::string_view text);

std::filesystem::path eventLogFolder();

class EventSink {
public:
    virtual ~EventSink() = default;
    virtual void write(const EventRecord &record) = 0;
};
/// Replaces syslog and the files with a sink of the caller's (tests); null
/// restores them. The sink must outlive its installation.
void setEventSink(EventSink *sink);

/// An in-memory sink for tests. Thread-safe.
class MemoryEventSink final : public EventSink {
public:
    void write(const EventRecord &record) override {
        std::lock_guard lock(mutex_);
        records_.push_back(record);
    }
    std::vector<EventRecord> records() const {
        std::lock_guard lock(mutex_);
        return records_;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        records_.clear();
    }

private:
    mutable std::mutex mutex_;  // guards records_
    std::vector<EventRecord> records_;
};

}  // namespace platform
