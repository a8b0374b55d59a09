// ReportToEventLog: one event-log record per call with module, source file, function, line and counter.
#pragma once

#include "platform/event_log.h"

/// Event ids by level: 0 SDK (success), 1 error, 2 warning, 4 information.
constexpr uint32_t kEventIdSdk = 0x00020000;
constexpr uint32_t kEventIdError = 0xC0020001;
constexpr uint32_t kEventIdWarning = 0x80020002;
constexpr uint32_t kEventIdInformation = 0x40020004;

/// Formats the message (printf style, cut to 2047 characters), builds the
/// record "\n\r<message>\n\r<module>\n\r<file>\n\r<function>\n\r<line>\n\r<counter> \n"
/// (cut to 1024 characters) and reports it with the level's type and id.
/// Levels other than 0, 1, 2 and 4 write nothing; so does a null handle.
/// Thread-safe; no lock.
void ReportToEventLog(platform::EventSourceHandle handle, const char *module, int level, const char *sourceFile,
                      const char *function, int line, const char *format, ...)
    __attribute__((format(printf, 7, 8)));
