// Event log: sources, message-table rendering, records to syslog and per-source files or to a test sink.
#include "platform/event_log.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <new>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <syslog.h>
#include <cstring>
#include <unistd.h>

#include "atomic_file.h"
#include "platform/log.h"

LOG_CATEGORY(Platform)

namespace platform {
namespace fs = std::filesystem;

struct EventSource {
    std::string name;
};

namespace {

constexpr off_t kMaxLogFileBytes = 16 << 20;

std::mutex gTableMutex; // guards gMessageTable
std::map<uint32_t, std::string> gMessageTable;

std::atomic<EventSink *> gSink{nullptr};
std::mutex gOutputMutex; // serialises openlog/syslog/closelog and the file appends

fs::path homeFolder() {
    if (const char *home = std::getenv("HOME"); home && *home) return home;
    if (const passwd *pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return "/tmp";
}

fs::path stateFolder() {
    if (const char *dir = std::getenv("QUILLON_STATE_DIR"); dir && *dir) return dir;
    if (const char *dir = std::getenv("XDG_STATE_HOME"); dir && *dir) return fs::path(dir) / "quillon";
    return homeFolder() / ".local" / "state" / "quillon";
}

// %1 .. %99 stand for the strings; "%%" is a percent sign; anything else stays as written.
std::string render(uint32_t eventId, const std::vector<std::string> &strings) {
    std::string text;
    {
        std::lock_guard lock(gTableMutex);
        auto it = gMessageTable.find(eventId);
        if (it == gMessageTable.end()) {
            std::string joined;
            for (size_t i = 0; i < strings.size(); ++i) {
                if (i) joined += ' ';
                joined += strings[i];
            }
            return joined;
        }
        text = it->second;
    }
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        if (text[i + 1] == '%') {
            out += '%';
            ++i;
            continue;
        }
        size_t j = i + 1;
        size_t number = 0;
        while (j < text.size() && j < i + 3 && text[j] >= '0' && text[j] <= '9')
            number = number * 10 + (text[j++] - '0');
        if (j == i + 1 || number == 0) {
            out += '%';
            continue;
        }
        if (number <= strings.size())
            out += strings[number - 1];
        else
            out.append(text, i, j - i); // no such string: the insert stays visible
        i = j - 1;
    }
    return out;
}

const char *typeName(EventType type) {
    switch (type) {
    case EventType::Success:
        return "Success";
    case EventType::Error:
        return "Error";
    case EventType::Warning:
        return "Warning";
    case EventType::Information:
        return "Information";
    }
    return "Unknown";
}

int syslogPriority(EventType type) {
    switch (type) {
    case EventType::Error:
        return LOG_ERR;
    case EventType::Warning:
        return LOG_WARNING;
    case EventType::Information:
        return LOG_INFO;
    case EventType::Success:
        return LOG_NOTICE;
    }
    return LOG_INFO;
}

// One record per line: CR, LF and the backslash are written as escapes so that
// a multi-line message cannot forge further records.
std::string escapeLine(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
    for (char c : text) {
        switch (c) {
        case '\r':
            out += "\\r";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\\':
            out += "\\\\";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string timeText(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    const auto ms = duration_cast<milliseconds>(time.time_since_epoch()).count();
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm tm{};
    ::gmtime_r(&seconds, &tm);
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms % 1000));
    return buffer;
}

// A source name becomes a file name: separators and a leading dot cannot lead out of the folder.
std::string fileNameFor(std::string_view source) {
    std::string name;
    for (char c : source)
        name += (c == '/' || c == '\0' || static_cast<unsigned char>(c) < 0x20) ? '_' : c;
    if (name.empty() || name[0] == '.') name.insert(name.begin(), '_');
    return name + ".log";
}

// Opens the source's file for appending. A file that has reached
// kMaxLogFileBytes is first moved to "<file>.1" (replacing the one before); the
// flock makes the check and the move one step among processes, and a process
// that finds the file already moved opens the new one.
int openForAppend(const fs::path &file) {
    constexpr int kFlags = O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW;
    for (int attempt = 0; attempt < 3; ++attempt) {
        int fd = ::open(file.c_str(), kFlags, 0600);
        if (fd < 0) return -1;
        struct stat opened {};
        if (::fstat(fd, &opened) != 0 || opened.st_size < kMaxLogFileBytes) return fd;
        if (::flock(fd, LOCK_EX) != 0) return fd;
        struct stat current {};
        if (::stat(file.c_str(), &current) == 0 && current.st_ino == opened.st_ino &&
            current.st_dev == opened.st_dev) {
            fs::path previous = file;
            previous += ".1";
            if (::rename(file.c_str(), previous.c_str()) != 0) {
                LOG(Platform, Warning)
                    << "event log: cannot move " << file.string() << " aside: " << detail::errnoText(errno);
                return fd; // keep appending rather than lose the record
            }
        }
        ::close(fd); // releases the flock
    }
    return ::open(file.c_str(), kFlags, 0600);
}

void writeToFile(const EventRecord &record) {
    const fs::path folder = eventLogFolder();
    if (auto made = detail::makeFolders(folder, 0700); !made) {
        LOG(Platform, Warning) << "event log: " << made.error().text;
        return;
    }
    char id[16];
    std::snprintf(id, sizeof id, "0x%08X", record.eventId);
    const std::string line = timeText(record.time) + " " + typeName(record.type) + " " + id + " " +
                             escapeLine(record.message) + "\n";
    const fs::path file = folder / fileNameFor(record.source);
    int fd = openForAppend(file);
    if (fd < 0) {
        LOG(Platform, Warning) << "event log: cannot open " << file.string() << ": "
                               << detail::errnoText(errno);
        return;
    }
    // One write per record: appends of other processes never land inside a line.
    ssize_t n;
    do {
        n = ::write(fd, line.data(), line.size());
    } while (n < 0 && errno == EINTR);
    if (n != static_cast<ssize_t>(line.size())) {
        LOG(Platform, Warning) << "event log: cannot write " << file.string();
    }
    ::close(fd);
}

// QUILLON_EVENTLOG_SYSLOG=0 keeps records out of syslog (test runs); the files still get them.
bool syslogEnabled() {
    const char *v = std::getenv("QUILLON_EVENTLOG_SYSLOG");
    return !(v && std::strcmp(v, "0") == 0);
}

void writeToSyslog(const EventRecord &record) {
    if (!syslogEnabled()) return;
    // openlog keeps the ident pointer: the record outlives the closelog below.
    ::openlog(record.source.c_str(), LOG_PID | LOG_NDELAY, LOG_USER);
    ::syslog(syslogPriority(record.type), "[0x%08X] %s", record.eventId, escapeLine(record.message).c_str());
    ::closelog();
}

}  // namespace

EventSourceHandle registerEventSource(std::string_view sourceName) {
    if (sourceName.empty()) return nullptr;
    return new (std::nothrow) EventSource{std::string(sourceName)};
}

void deregisterEventSource(EventSourceHandle source) {
    delete source;
}

void setEventMessageText(uint32_t eventId, std::string_view text) {
    std::lock_guard lock(gTableMutex);
    gMessageTable[eventId] = std::string(text);
}

void setEventSink(EventSink *sink) {
    gSink.store(sink);
}

fs::path eventLogFolder() {
    return stateFolder() / "eventlog";
}

bool reportEvent(EventSourceHandle source, EventType type, uint16_t category, uint32_t eventId,
                 const std::vector<std::string> &strings) {
    if (!source) return false;
    try {
        EventRecord record;
        record.source = source->name;
        record.type = type;
        record.category = category;
        record.eventId = eventId;
        record.strings = strings;
        record.message = render(eventId, strings);
        record.time = std::chrono::system_clock::now();
        if (EventSink *sink = gSink.load()) {
            sink->write(record);
            return true;
        }
        std::lock_guard lock(gOutputMutex);
        writeToSyslog(record);
        writeToFile(record);
        return true;
    } catch (const std::exception &e) {
        LOG(Platform, Error) << "event log: record of " << source->name << " dropped: " << e.what();
        return false;
    }
}

}  // namespace platform
