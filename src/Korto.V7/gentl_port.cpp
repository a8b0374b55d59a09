// Port exports: register access on system, interface, device, remote-device and stream handles.
#include "front_common.h"
#include "korto/korto.h"

using namespace korto;

namespace {

/// Every class whose handle is a port with registers.
template <class F> bool dispatchPort(PORT_HANDLE hPort, F &&f, GC_ERROR &result) {
    // Order matters: the first class the object casts to handles the call. Classes not listed here
    // are not ports.
    return dispatch<IKorto, IInterface, IDevice, IRemoteDevice, IDataStream>(hPort, f, result);
}

// Checks only that the handle is a live port of a listed class. The lambda calls no port method.
bool isPort(PORT_HANDLE hPort) {
    GC_ERROR ignored;
    return dispatchPort(
        hPort, [](auto *) { return GC_ERR_SUCCESS; }, ignored);
}

} // namespace

GC_ERROR GCReadPort(PORT_HANDLE hPort, uint64_t iAddress, void *pBuffer, size_t *piSize) try {
    if (!hPort)
        return KORTO_REFUSE_LE("GCReadPort() hPort is invalid", "GC_ERR_INVALID_PARAMETER : hPort is NULL.");
    if (!pBuffer)
        return KORTO_REFUSE_LE("GCReadPort() pBuffer is invalid",
                               "GC_ERR_INVALID_PARAMETER : pBuffer is NULL.");
    if (!piSize)
        return KORTO_REFUSE_LE("GCReadPort() piSize is invalid",
                               "GC_ERR_INVALID_PARAMETER : piSize is NULL.");
    GC_ERROR r;
    // The lambda is generic, so each class's own ReadPort is called. piSize goes along so the
    // module can report how many bytes it handled.
    if (dispatchPort(
            hPort, [&](auto *port) { return port->ReadPort(iAddress, pBuffer, piSize); }, r))
        return r;
    return KORTO_REFUSE_LE("GCReadPort() hPort is invalid",
                           "GC_ERR_INVALID_PARAMETER : PORT handle is invalid.");
}
KORTO_CATCH

GC_ERROR GCWritePort(PORT_HANDLE hPort, uint64_t iAddress, const void *pBuffer, size_t *piSize) try {
    if (!hPort)
        return KORTO_REFUSE_LE("GCWritePort() hPort is invalid", "GC_ERR_INVALID_PARAMETER : hPort is NULL.");
    if (!pBuffer)
        return KORTO_REFUSE_LE("GCWritePort() pBuffer is invalid",
                               "GC_ERR_INVALID_PARAMETER : pBuffer is NULL.");
    if (!piSize)
        return KORTO_REFUSE_LE("GCWritePort() piSize is invalid",
                               "GC_ERR_INVALID_PARAMETER : piSize is NULL.");
    GC_ERROR r;
    if (dispatchPort(
            hPort, [&](auto *port) { return port->WritePort(iAddress, pBuffer, piSize); }, r))
        return r;
    return KORTO_REFUSE_LE("GCWritePort() internal error",
                           "GC_ERR_INVALID_PARAMETER : PORT handle is invalid.");
}
KORTO_CATCH

GC_ERROR GCReadPortStacked(PORT_HANDLE hPort, PORT_REGISTER_STACK_ENTRY *pEntries, size_t *piNumEntries) try {
    if (!hPort)
        return KORTO_REFUSE_LE("GCReadPortStacked() hPort is invalid",
                               "GC_ERR_INVALID_PARAMETER : hPort is NULL");
    if (!pEntries)
        return KORTO_REFUSE_LE("GCReadPortStacked() pEntries is invalid",
                               "GC_ERR_INVALID_PARAMETER : pEntries is NULL.");
    if (!piNumEntries)
        return KORTO_REFUSE_LE("GCReadPortStacked() piNumEntries is invalid",
                               "GC_ERR_INVALID_PARAMETER : piNumEntries is NULL.");
    // The handle is checked once, up front, so an invalid port gives a single refusal instead of
    // one per entry.
    if (!isPort(hPort))
        return KORTO_REFUSE_LE("GCReadPortStacked() hPort is invalid",
                               "GC_ERR_INVALID_PARAMETER : PORT handle is invalid.");
    // Entries run in order, and the loop stops at the first failure. Earlier reads stay done, and
    // *piNumEntries is not changed to say how many succeeded. Zero entries means success with no
    // access.
    for (size_t i = 0; i < *piNumEntries; ++i) {
        PORT_REGISTER_STACK_ENTRY &entry = pEntries[i];
        // Each entry goes through the GCReadPort export. Its Size is updated in place, and a null
        // entry buffer is refused there with its own record.
        const GC_ERROR r = GCReadPort(hPort, entry.Address, entry.pBuffer, &entry.Size);
        if (r != GC_ERR_SUCCESS) {
            KORTO_RECORD(kError, "GC_ERR_ERROR(%d) : GCReadPort() is failed.", r);
            // The failing entry's code is returned, and the last error is replaced by the stacked
            // text.
            return setLastGCError(r, "GCReadPortStacked() GCReadPort is invalid");
        }
    }
    return GC_ERR_SUCCESS;
}
KORTO_CATCH

GC_ERROR GCWritePortStacked(PORT_HANDLE hPort, PORT_REGISTER_STACK_ENTRY *pEntries,
                            size_t *piNumEntries) try {
    if (!hPort)
        return KORTO_REFUSE_LE("GCWritePortStacked() hPort is invalid",
                               "GC_ERR_INVALID_PARAMETER : hPort is NULL");
    if (!pEntries)
        return KORTO_REFUSE_LE("GCWritePortStacked() pEntries is invalid",
                               "GC_ERR_INVALID_PARAMETER : pEntries is NULL.");
    if (!piNumEntries)
        return KORTO_REFUSE_LE("GCWritePortStacked() piNumEntries is invalid",
                               "GC_ERR_INVALID_PARAMETER : piNumEntries is NULL.");
    if (!isPort(hPort))
        return KORTO_REFUSE_LE("GCWritePortStacked() hPort is invalid",
                               "GC_ERR_INVALID_PARAMETER : PORT handle is invalid.");
    // Same order and stop-at-first-failure rule as the stacked read. Writes before the failing
    // entry are not undone.
    for (size_t i = 0; i < *piNumEntries; ++i) {
        PORT_REGISTER_STACK_ENTRY &entry = pEntries[i];
        // Each entry is checked by GCWritePort. A null pBuffer in one entry ends the loop at that
        // entry.
        const GC_ERROR r = GCWritePort(hPort, entry.Address, entry.pBuffer, &entry.Size);
        if (r != GC_ERR_SUCCESS) {
            KORTO_RECORD(kError, "GC_ERR_ERROR(%d) : GCWritePort() is failed.", r);
            return setLastGCError(r, "GCWritePortStacked() GCWritePort is invalid");
        }
    }
    return GC_ERR_SUCCESS;
}
KORTO_CATCH

GC_ERROR GCGetPortInfo(PORT_HANDLE hPort, PORT_INFO_CMD iInfoCmd, INFO_DATATYPE *piType, void *pBuffer,
                       size_t *piSize) try {
    if (!hPort)
        return KORTO_REFUSE_LE("GCGetPortInfo() hPort is invalid",
                               "GC_ERR_INVALID_PARAMETER : hPort is NULL");
    if (!piType)
        return KORTO_REFUSE_LE("GCGetPortInfo() piType is invalid",
                               "GC_ERR_INVALID_PARAMETER: piType is NULL.");
    if (!piSize)
        return KORTO_REFUSE_LE("GCGetPortInfo() piSize is invalid",
                               "GC_ERR_INVALID_PARAMETER: piSize is NULL.");
    GC_ERROR r;
    if (dispatchPort(
            hPort, [&](auto *port) { return port->GetPortInfo(iInfoCmd, piType, pBuffer, piSize); }, r))
        return r;
    // For a handle that is not a port, the last error is set but no event-log record is written,
    // unlike the KORTO_REFUSE paths.
    return setLastGCError(GC_ERR_INVALID_PARAMETER, "GCGetPortInfo() Internal error,hPort is invalid");
}
KORTO_CATCH

GC_ERROR GCGetPortURLInfo(PORT_HANDLE hPort, uint32_t iURLIndex, URL_INFO_CMD iInfoCmd, INFO_DATATYPE *piType,
                          void *pBuffer, size_t *piSize) try {
    if (!hPort)
        return KORTO_REFUSE_LE("GCGetPortURLInfo() hPort is invalid",
                               "GC_ERR_INVALID_PARAMETER : PORT handle is NULL.");
    if (!piType)
        return KORTO_REFUSE_LE("GCGetPortURLInfo() piType is invalid",
                               "GC_ERR_INVALID_PARAMETER: piType is NULL.");
    if (!piSize)
        return KORTO_REFUSE_LE("GCGetPortURLInfo() piSize is invalid",
                               "GC_ERR_INVALID_PARAMETER: piSize is NULL.");
    GC_ERROR r;
    // URL information is dispatched only for system, interface and device handles. Remote-device
    // ports and streams fall to the last-error path.
    if (dispatch<IKorto, IInterface, IDevice>(
            hPort,
            [&](auto *port) { return port->GetPortURLInfo(iURLIndex, iInfoCmd, piType, pBuffer, piSize); },
            r))
        return r;
    return setLastGCError(GC_ERR_INVALID_PARAMETER, "GCGetPortURLInfo() Internal error,hPort is invalid");
}
KORTO_CATCH

GC_ERROR GCGetNumPortURLs(PORT_HANDLE hPort, uint32_t *piNumURLs) try {
    if (!hPort) return KORTO_REFUSE("GC_ERR_INVALID_PARAMETER : hPort is NULL.");
    if (!piNumURLs) return KORTO_REFUSE("GC_ERR_INVALID_PARAMETER : piNumURLs is NULL.");
    GC_ERROR r;
    // The URL count is served only by device and remote-device port handles. Other port classes
    // are refused.
    if (dispatch<IDevice, IRemoteDevice>(
            hPort, [&](auto *port) { return port->GetNumPortURLs(piNumURLs); }, r))
        return r;
    return KORTO_REFUSE("GC_ERR_INVALID_PARAMETER : PORT handle is invalid.");
}
KORTO_CATCH

GC_ERROR GCGetPortURL(PORT_HANDLE hPort, char *sURL, size_t *piSize) try {
    if (!hPort) return KORTO_REFUSE_LE("GCGetPortURL() hPort is invalid", "hPort is NULL.");
    // sURL is not checked. A null one reaches the module with piSize, as a size query would.
    if (!piSize) return KORTO_REFUSE_LE("GCGetPortURL() piSize is invalid", "piSize is NULL.");
    GC_ERROR r;
    // Unlike URL info and URL count, the URL itself is dispatched over every port class.
    if (dispatchPort(
            hPort, [&](auto *port) { return port->GetPortURL(sURL, piSize); }, r))
        return r;
    return KORTO_REFUSE_LE("GCGetPortURL() hPort is invalid",
                           "GC_ERR_INVALID_PARAMETER : PORT handle is invalid.");
}
KORTO_CATCH
