// FormatTraceText: one trace line "[Quillon-Info] message \t[ function\t(Line:n) ] \tfile \n".
#pragma once

/// Formats the message (printf style, cut to 4095 characters) and the trace
/// line of the level (cut to 8191). Returns a buffer of the calling thread,
/// valid until its next call; null for levels 2 and 4, which format nothing.
const char *FormatTraceText(const char *sourceFile, const char *function, int line, int level, const char *format,
                            ...) __attribute__((format(printf, 5, 6)));
