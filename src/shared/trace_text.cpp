// FormatTraceText: the one-line trace texts of every deliverable.
#include "shared/trace_text.h"

#include <cstdarg>

#include "text_buffer.h"

namespace {
constexpr size_t kMessageChars = 4096;
constexpr size_t kLineChars = 8192;

const char *lineFormat(int level) {
    switch (level) {
    case 0: return "[Quillon-Info] %s \t[ %s\t(Line:%d) ] \t%s \n";
    case 1: return "[Quillon-Err] %s \t[ %s\t(Line:%d) ] \t%s \n";
    case 3: return "[Quillon-Exception] %s \t[ %s\t(Line:%d) ] \t%s \n";
    case 5: return "[Quillon-Etc] %s \t[ %s\t(Line:%d) ] \t%s \n";
    default: return "[Quillon] %s \t[ %s\t(Line:%d) ] \t%s \n";
    }
}
}  // namespace

const char *FormatTraceText(const char *sourceFile, const char *function, int line, int level, const char *format,
                            ...) {
    if (level == 2 || level == 4) return nullptr;
    // Per thread: a text handed to one caller is never overwritten by another thread's call.
    thread_local char message[kMessageChars];
    thread_local char traceLine[kLineChars];
    va_list args;
    va_start(args, format);
    shared::formatCut(message, sizeof message, format ? format : "", args);
    va_end(args);
    shared::printCut(traceLine, sizeof traceLine, lineFormat(level), message, function ? function : "", line,
                     sourceFile ? sourceFile : "");
    return traceLine;
}
