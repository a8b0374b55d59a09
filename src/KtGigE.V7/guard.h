// The exception guard of the SDK's members: a caught exception becomes a record and RESULT_ERROR_EXCEPTION.
#pragma once

#include <exception>
#include <new>
#include <string>
#include <utility>

#include "ktgige/result.h"
#include "sdk_runtime.h"
#include "shared/trace_text.h"

namespace KTSDK::detail {

/// Logs a caught exception (current one) for `function` at level 1.
inline void logCaughtException(const char *function, int line) {
    try {
        throw;
    } catch (const std::exception &e) {
        ReportToEventLog(eventLog(), KTSDK_MODULE_NAME, 1, __FILE_NAME__, function, line, "%s", e.what());
        (void)FormatTraceText(__FILE_NAME__, function, line, 3, "%s", e.what());
    } catch (...) {
        ReportToEventLog(eventLog(), KTSDK_MODULE_NAME, 1, __FILE_NAME__, function, line,
                         "[Kestrana SDK Exception] : Unknown Exception.\n");
        (void)FormatTraceText(__FILE_NAME__, function, line, 3, "Unknown Exception");
    }
}

/// Runs fn; any exception is logged and answered with `onException`.
template <class R, class Fn> R guarded(const char *function, int line, R onException, Fn &&fn) noexcept {
    try {
        return fn();
    } catch (...) {
        try {
            logCaughtException(function, line);
        } catch (...) {
        }
        return onException;
    }
}

/// The common case: a member whose every exception gives RESULT_ERROR_EXCEPTION.
template <class Fn> RESULT guardedResult(const char *function, int line, Fn &&fn) noexcept {
    return guarded<RESULT>(function, line, RESULT_ERROR_EXCEPTION, std::forward<Fn>(fn));
}

}  // namespace KTSDK::detail
