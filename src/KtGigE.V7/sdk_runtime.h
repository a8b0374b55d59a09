// Process-wide state of the SDK: event-log source, transport module and system, interface-open lock.
#pragma once

#include <mutex>

#include "korto/gentl_types.h"
#include "platform/event_log.h"
#include "shared/event_report.h"

namespace KTSDK::detail {

/// The source "KtGigE", or null while no system object exists.
platform::EventSourceHandle eventLog();

/// Taken by every system object while it lives: the first registers the
/// event-log source and loads the GigE transport module; the last closes the
/// shared transport system, releases the module and deregisters the source.
void acquireRuntime();
void releaseRuntime();

/// TLOpen, once per process; later callers get the same system.
GC_ERROR openTransport(TL_HANDLE *handle);

/// Serialises every interface open of every system object in the process.
std::mutex &interfaceOpenLock();
/// Held around IFOpenDevice only, so that no two cameras open devices at once.
std::mutex &deviceOpenLock();
/// Held around each stream step of a camera open (stream open, buffers,
/// queueing, stream start), so that cameras never announce buffers at once.
std::mutex &streamLock();

}  // namespace KTSDK::detail

#define KTSDK_MODULE_NAME "KtGigE.V7.DLL"
/// One event-log record of the SDK: level, the qualified function name, a printf format.
#define SDK_LOG(level, function, ...)                                                                        \
    ReportToEventLog(::KTSDK::detail::eventLog(), KTSDK_MODULE_NAME, level, __FILE_NAME__, function,         \
                     __LINE__, __VA_ARGS__)
