// Library lifetime: initialisation and close, the module table, the last error.
#include <cstring>

#include "front_common.h"
#include "front_state.h"
#include "handle_registry.h"
#include "korto/korto.h"
#include "korto_factory.h"

namespace korto {

FrontState &state() {
    static FrontState s;
    return s;
}

const char *kindName(int kind) {
    static const char *const kNames[kKindCount] = {"GigE", "CameraLink", "CXP", "USB"};
    return validKind(kind) ? kNames[kind] : "";
}

namespace {

constexpr char kSourceName[] = "Korto7";

void openEventSource(const char *exportName) {
    FrontState &s = state();
    if (!s.eventLog) s.eventLog = platform::registerEventSource(kSourceName);
    record(kInformation, exportName, __LINE__, "Korto.V7.dll was Loaded.");
}

void closeEventSource(const char *exportName) {
    FrontState &s = state();
    record(kInformation, exportName, __LINE__, "Korto.V7.dll was unloaded.");
    if (s.eventLog) platform::deregisterEventSource(s.eventLog);
    s.eventLog = nullptr;
}

bool anyLoaded() {
    for (IKorto *k : state().parrKorto)
        if (k) return true;
    return false;
}

/// Deletes a kind's system object (no ExitObject: callers closed their
/// handles before) and frees its module file.
void releaseKind(const char *exportName, int kind) {
    FrontState &s = state();
    if (IKorto *k = s.parrKorto[kind]) {
        s.parrKorto[kind] = nullptr;
        // Every handle opened through this system dies with it.
        HandleRegistry::removeTree(toHandle(k));
        delete static_cast<CObject *>(k); // the module's code must still be mapped here
    }
    if (CKortoFactory::DeallocateKorto(kind) == 0)
        record(kInformation, exportName, __LINE__, "Deallocate Korto success");
}

} // namespace
} // namespace korto

using namespace korto;

GC_ERROR GCInitLib(void) try {
    clearLastGCError();
    openEventSource(__func__);
    FrontState &s = state();
    // A missing module is no failure of the library: the last error ends up
    // describing the last kind that could not be loaded.
    for (int kind = 0; kind < kKindCount; ++kind) {
        if (s.parrKorto[kind]) continue;
        reportLoaderResult(CKortoFactory::AllocateKorto(kind, nullptr, &s.parrKorto[kind]));
    }
    return GC_ERR_SUCCESS;
}
KORTO_CATCH

GC_ERROR GCInitMultiIFLib(int32_t interfaceKind, void *reserved) try {
    if (!anyLoaded()) {
        clearLastGCError();
        openEventSource(__func__);
    }
    if (!validKind(interfaceKind)) {
        setLastGCError(GC_ERR_NOT_AVAILABLE, "GCInitLib() : Undefined module name.");
        return GC_ERR_SUCCESS;
    }
    FrontState &s = state();
    if (s.parrKorto[interfaceKind]) return GC_ERR_SUCCESS;
    reportLoaderResult(CKortoFactory::AllocateKorto(interfaceKind, reinterpret_cast<void **>(reserved),
                                                    &s.parrKorto[interfaceKind]));
    return GC_ERR_SUCCESS;
}
KORTO_CATCH

GC_ERROR GCCloseLib(void) try {
    for (int kind = 0; kind < kKindCount; ++kind)
        releaseKind(__func__, kind);
    if (state().eventLog) closeEventSource(__func__);
    return GC_ERR_SUCCESS;
}
KORTO_CATCH

GC_ERROR GCCloseMultiIFLib(int32_t interfaceKind) try {
    if (!validKind(interfaceKind)) return GC_ERR_SUCCESS;
    releaseKind(__func__, interfaceKind);
    if (!anyLoaded() && state().eventLog) closeEventSource(__func__);
    return GC_ERR_SUCCESS;
}
KORTO_CATCH

GC_ERROR GCGetLastError(GC_ERROR *piErrorCode, char *sErrText, size_t *piSize) try {
    // Failures of this function go to the last error only (no record). A
    // too-small buffer leaves the stored text as it is, so that the caller can
    // ask again with the size written back.
    if (!piErrorCode) return setLastGCError(GC_ERR_INVALID_PARAMETER, "piErrorCode is invalid");
    if (!piSize) return setLastGCError(GC_ERR_INVALID_PARAMETER, "piSize is invalid");
    const LastError &last = lastGCError();
    const size_t needed = strnlen(last.text, sizeof last.text - 1) + 1;
    if (!sErrText) {
        *piSize = needed;
        return GC_ERR_SUCCESS;
    }
    if (*piSize < needed) {
        std::memset(sErrText, 0, *piSize);
        *piSize = needed;
        return GC_ERR_INVALID_PARAMETER;
    }
    std::memcpy(sErrText, last.text, needed);
    return GC_ERR_SUCCESS;
}
KORTO_CATCH

namespace GenICam::Client {

GC_ERROR AllocateInterfaceModule(Korto_INTERFACE kind, void **reserved, IKorto *&korto) try {
    if (korto) return GC_ERR_RESOURCE_IN_USE;
    const int loaded = CKortoFactory::AllocateKorto(kind, reserved, &korto);
    reportLoaderResult(loaded);
    return loaded == CKortoFactory::kLoaded ? GC_ERR_SUCCESS : lastGCError().code;
}
KORTO_CATCH

GC_ERROR DeallocateInterfaceModule(Korto_INTERFACE kind) try {
    if (CKortoFactory::DeallocateKorto(kind) != 0) return GC_ERR_ERROR;
    record(kInformation, __func__, __LINE__, "Deallocate Korto success");
    return GC_ERR_SUCCESS;
}
KORTO_CATCH

} // namespace GenICam::Client
