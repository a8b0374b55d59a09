// ReportToEventLog: the event-log record of the transport front, the GigE module and the camera SDK.
#include "shared/event_report.h"

#include <cinttypes>
#include <cstdarg>
#include <mutex>

#include "platform/sync.h"
#include "text_buffer.h"

namespace {
// The header promises messages cut to 2047 characters; the last byte holds the terminator.
constexpr size_t kMessageChars = 2048;
constexpr size_t kRecordChars = 1024 + 1;  // the record keeps at most 1024 characters

void registerMessageTexts() {
    static std::once_flag once;
    // call_once sets the four insertion texts once per process. A concurrent first caller waits
    // until they are set, and later calls skip the body.
    std::call_once(once, [] {
        platform::setEventMessageText(kEventIdSdk, "SDK : %1\r\n");
        platform::setEventMessageText(kEventIdError, "Error : %1\r\n");
        platform::setEventMessageText(kEventIdWarning, "Warning : %1\r\n");
        platform::setEventMessageText(kEventIdInformation, "Information : %1\r\n");
    });
}
}  // namespace

void ReportToEventLog(platform::EventSourceHandle handle, const char *module, int level, const char *sourceFile,
                      const char *function, int line, const char *format, ...) {
    if (!handle) return;
    platform::EventType type;
    uint32_t id;
    // Only levels 0, 1, 2 and 4 map to a type and id. Level 3, negative levels and anything above
    // 4 return before any formatting.
    switch (level) {
    case 0: type = platform::EventType::Success, id = kEventIdSdk; break;
    case 1: type = platform::EventType::Error, id = kEventIdError; break;
    case 2: type = platform::EventType::Warning, id = kEventIdWarning; break;
    case 4: type = platform::EventType::Information, id = kEventIdInformation; break;
    default: return;
    }
    char message[kMessageChars];
    va_list args;
    va_start(args, format);
    // A null format is formatted as an empty message, not passed to the formatter.
    shared::formatCut(message, sizeof message, format ? format : "", args);
    va_end(args);
    const int64_t counter = platform::performanceCounter();
    char record[kRecordChars];
    shared::printCut(record, sizeof record, "\n\r%s\n\r%s\n\r%s\n\r%s\n\r%d\n\r%" PRId64 " \n", message,
                     module ? module : "", sourceFile ? sourceFile : "", function ? function : "", line, counter);
    // The texts are registered just before the first report, so no event is reported without its
    // insertion text.
    registerMessageTexts();
    // The whole record is the single insertion string that fills %1.
    platform::reportEvent(handle, type, 0, id, {record});
}
