// Process-wide state of the SDK, shared by every system object.
#include "sdk_runtime.h"

#include "korto/korto.h"

namespace KTSDK::detail {
namespace {

struct Runtime {
    std::mutex mutex;  // guards every member
    int users = 0;
    platform::EventSourceHandle eventLog = nullptr;
    TL_HANDLE transport = nullptr;
};

Runtime &runtime() {
    static Runtime r;
    return r;
}

}  // namespace

platform::EventSourceHandle eventLog() {
    Runtime &r = runtime();
    std::lock_guard lock(r.mutex);
    return r.eventLog;
}

void acquireRuntime() {
    Runtime &r = runtime();
    std::lock_guard lock(r.mutex);
    if (r.users++ > 0) return;
    r.eventLog = platform::registerEventSource("KtGigE");
    // A module that fails to load is recorded by the front as its last
    // error; TLOpen then reports it.
    (void)GCInitMultiIFLib(Korto_GIGE, nullptr);
}

void releaseRuntime() {
    Runtime &r = runtime();
    std::lock_guard lock(r.mutex);
    if (r.users == 0 || --r.users > 0) return;
    if (r.transport) {
        (void)TLClose(r.transport);
        r.transport = nullptr;
    }
    (void)GCCloseMultiIFLib(Korto_GIGE);
    platform::deregisterEventSource(r.eventLog);
    r.eventLog = nullptr;
}

GC_ERROR openTransport(TL_HANDLE *handle) {
    Runtime &r = runtime();
    std::lock_guard lock(r.mutex);
    if (!r.transport) {
        TL_HANDLE opened = nullptr;
        GC_ERROR err = TLOpen(&opened);
        if (err != GC_ERR_SUCCESS) return err;
        r.transport = opened;
    }
    *handle = r.transport;
    return GC_ERR_SUCCESS;
}

std::mutex &interfaceOpenLock() {
    static std::mutex m;
    return m;
}

std::mutex &deviceOpenLock() {
    static std::mutex m;
    return m;
}

std::mutex &streamLock() {
    static std::mutex m;
    return m;
}

}  // namespace KTSDK::detail
