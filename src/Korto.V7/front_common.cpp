// Event-log records, refusals and the per-thread last error of the front.
#include "front_common.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "front_state.h"
#include "shared/event_report.h"

namespace korto {
namespace {

// GenTL keeps the last error per calling thread: one thread's failure never
// overwrites what another is about to read.
thread_local LastError tLastError;

// The most characters of a message kept in the last-error text; any text beyond this is cut off.
constexpr size_t kLastErrorChars = 510;

// Formats into a 2048-byte buffer, so longer messages are truncated. The result is passed on
// through "%s", so percent signs inside it are not read again as directives.
void vrecordAt(int level, const char *sourceFile, const char *function, int line, const char *format,
               va_list args) {
    platform::EventSourceHandle log = state().eventLog;
    if (!log) return;
    char message[2048];
    std::vsnprintf(message, sizeof message, format, args);
    ReportToEventLog(log, kModuleName, level, sourceFile, function, line, "%s", message);
}

} // namespace

// The event log is checked before the qualified function name is built, so no string is made while
// logging is off.
void record(int level, const char *exportName, int line, const char *format, ...) {
    if (!state().eventLog) return;
    const std::string function = std::string("GenICam::Client::") + exportName;
    va_list args;
    va_start(args, format);
    vrecordAt(level, kGenTLSourceFile, function.c_str(), line, format, args);
    va_end(args);
}

// Unlike record, this makes no check of its own; vrecordAt returns without formatting when there
// is no event log.
void recordAt(int level, const char *sourceFile, const char *function, int line, const char *format, ...) {
    va_list args;
    va_start(args, format);
    vrecordAt(level, sourceFile, function, line, format, args);
    va_end(args);
}

// Zeroing the whole text first means a shorter message leaves none of the previous one behind. A
// null text leaves the text empty. The code is returned so callers can return this call directly.
GC_ERROR setLastGCError(GC_ERROR code, const char *text) {
    std::memset(tLastError.text, 0, sizeof tLastError.text);
    tLastError.code = code;
    if (text) std::strncpy(tLastError.text, text, kLastErrorChars);
    return code;
}

void clearLastGCError() {
    setLastGCError(GC_ERR_SUCCESS, "");
}

// Each thread gets its own record, so the reference reads the calling thread's last error only.
const LastError &lastGCError() {
    return tLastError;
}

// Always returns GC_ERR_INVALID_PARAMETER. A null leText logs the refusal but leaves the last
// error as it was.
GC_ERROR refuse(const char *exportName, int line, const char *leText, const char *format, ...) {
    if (state().eventLog) {
        const std::string function = std::string("GenICam::Client::") + exportName;
        va_list args;
        va_start(args, format);
        vrecordAt(kError, kGenTLSourceFile, function.c_str(), line, format, args);
        va_end(args);
    }
    if (leText) setLastGCError(GC_ERR_INVALID_PARAMETER, leText);
    return GC_ERR_INVALID_PARAMETER;
}

// Building the strings can throw. In that case the catch still returns GC_ERR_ERROR, though the
// last error may not be set.
GC_ERROR unexpectedException(const char *exportName, int line) {
    try {
        record(kError, exportName, line, "GC_ERR_ERROR : unexpected exception.");
        const std::string text = std::string(exportName) + "() unexpected exception";
        return setLastGCError(GC_ERR_ERROR, text.c_str());
    } catch (...) {
        return GC_ERR_ERROR;
    }
}

// A null text counts as 0. A text with no terminator within limit counts as limit.
size_t boundedLength(const char *text, size_t limit) {
    return text ? strnlen(text, limit) : 0;
}

} // namespace korto
