// Event exports: registering on devices and streams, waiting for and reading event records.
#include "front_common.h"
#include "korto/korto.h"

using namespace korto;

GC_ERROR GCRegisterEvent(EVENTSRC_HANDLE hEventSrc, EVENT_TYPE iEventID, EVENT_HANDLE *phEvent) try {
    if (!hEventSrc)
        return KORTO_REFUSE_LE("GCRegisterEvent() hEventSrc is invalid",
                               "GC_ERR_INVALID_PARAMETER: hEventSrc is NULL.");
    if (!phEvent)
        return KORTO_REFUSE_LE("GCRegisterEvent() phEvent is invalid",
                               "GC_ERR_INVALID_PARAMETER : phEvent is invalid (%d)", 0);
    GC_ERROR r;
    // dispatch tries IDevice, then IDataStream, then IRemoteDevice, and the first successful
    // dynamic_cast gets the call. An object that is both a device and a stream is therefore
    // handled as a device.
    if (dispatch<IDevice, IDataStream, IRemoteDevice>(
            hEventSrc, [&](auto *source) { return source->RegisterEvent(iEventID, phEvent); }, r)) {
        // The event handle is registered under its source together with iEventID. This lets
        // GCUnregisterEvent(source, id) drop only the handles of that id through removeEvents.
        if (r == GC_ERR_SUCCESS) HandleRegistry::add(*phEvent, hEventSrc, iEventID);
        return r;
    }
    return KORTO_REFUSE_LE("GCRegisterEvent() hEventSrc is invalid",
                           "GC_ERR_INVALID_PARAMETER : EVENTSRC handle is invalid.");
}
KORTO_CATCH

GC_ERROR GCUnregisterEvent(EVENTSRC_HANDLE hEventSrc, EVENT_TYPE iEventID) try {
    if (!hEventSrc) return KORTO_REFUSE("GC_ERR_INVALID_PARAMETER: hEventSrc is NULL.");
    // An event handle is accepted as well. The event unregisters itself, its registry subtree is
    // removed, and iEventID is ignored.
    if (IEvent *event = as<IEvent>(hEventSrc)) {
        const GC_ERROR r = event->Unregister();
        if (r == GC_ERR_SUCCESS) HandleRegistry::removeTree(hEventSrc);
        return r;
    }
    GC_ERROR r;
    // A remote-device port can register events but is not listed here. Unregistering through a
    // port falls through to the refusal below.
    if (dispatch<IDevice, IDataStream>(
            hEventSrc, [&](auto *source) { return source->UnregisterEvent(iEventID); }, r)) {
        // On success, only the handles registered under this source with this iEventID leave the
        // registry. Events of other ids on the same source stay.
        if (r == GC_ERR_SUCCESS) HandleRegistry::removeEvents(hEventSrc, iEventID);
        return r;
    }
    return KORTO_REFUSE("GC_ERR_INVALID_PARAMETER: EVENTSRC handle is invalid.");
}
KORTO_CATCH

GC_ERROR EventGetData(EVENT_HANDLE hEvent, void *pBuffer, size_t *piSize, uint64_t iTimeout) try {
    // One last-error text is shared by every refusal in this export. Only the logged text tells
    // the cases apart.
    constexpr char kLe[] = "EventGetData() hEvent is invalid";
    if (!hEvent) return KORTO_REFUSE_LE(kLe, "GC_ERR_INVALID_PARAMETER: hEvent is NULL.");
    if (!piSize) return KORTO_REFUSE_LE(kLe, "GC_ERR_INVALID_PARAMETER: piSize is NULL.");
    IEvent *event = as<IEvent>(hEvent);
    if (!event) return KORTO_REFUSE_LE(kLe, "GC_ERR_INVALID_PARAMETER: EVENT handle is invalid.");
    // pBuffer may be null. It goes to the module with piSize and iTimeout, so size queries and the
    // wait itself are handled there.
    return event->GetData(pBuffer, piSize, iTimeout);
}
KORTO_CATCH

GC_ERROR EventGetDataInfo(EVENT_HANDLE hEvent, const void *pInBuffer, size_t iInSize,
                          EVENT_DATA_INFO_CMD iInfoCmd, INFO_DATATYPE *piType, void *pOutBuffer,
                          size_t *piOutSize) try {
    if (!hEvent)
        return KORTO_REFUSE_LE("EventGetDataInfo() hEvent is invalid",
                               "GC_ERR_INVALID_PARAMETER: hEvent is NULL.");
    // pInBuffer is required, but pOutBuffer is not. A null output buffer reaches the module
    // together with piOutSize.
    if (!pInBuffer)
        return KORTO_REFUSE_LE("EventGetDataInfo() pInBuffer is invalid",
                               "GC_ERR_INVALID_PARAMETER: pInBuffer is NULL.");
    if (!piType)
        return KORTO_REFUSE_LE("EventGetDataInfo() piType is invalid",
                               "GC_ERR_INVALID_PARAMETER: piType is NULL.");
    if (!piOutSize)
        return KORTO_REFUSE_LE("EventGetDataInfo() piOutSize is invalid",
                               "GC_ERR_INVALID_PARAMETER: piOutSize is NULL.");
    IEvent *event = as<IEvent>(hEvent);
    if (!event)
        return KORTO_REFUSE_LE("EventGetDataInfo() hEvent is invalid",
                               "GC_ERR_INVALID_PARAMETER: EVENT handle is invalid.");
    return event->GetDataInfo(pInBuffer, iInSize, iInfoCmd, piType, pOutBuffer, piOutSize);
}
KORTO_CATCH

GC_ERROR EventGetInfo(EVENT_HANDLE hEvent, EVENT_INFO_CMD iInfoCmd, INFO_DATATYPE *piType, void *pBuffer,
                      size_t *piSize) try {
    if (!hEvent)
        return KORTO_REFUSE_LE("EventGetInfo() hEvent is invalid",
                               "GC_ERR_INVALID_PARAMETER : hEvent is NULL.");
    // piType and piSize are required, but pBuffer may be null and is forwarded as it is.
    if (!piType)
        return KORTO_REFUSE_LE("EventGetInfo() piType is invalid",
                               "GC_ERR_INVALID_PARAMETER: piType is NULL.");
    if (!piSize)
        return KORTO_REFUSE_LE("EventGetInfo() piSize is invalid",
                               "GC_ERR_INVALID_PARAMETER: piSize is NULL.");
    IEvent *event = as<IEvent>(hEvent);
    if (!event)
        return KORTO_REFUSE_LE("EventGetInfo() hEvent is invalid",
                               "GC_ERR_INVALID_PARAMETER : EVENT handle is invalid.");
    return event->GetInfo(iInfoCmd, piType, pBuffer, piSize);
}
KORTO_CATCH

GC_ERROR EventFlush(EVENT_HANDLE hEvent) try {
    if (!hEvent)
        return KORTO_REFUSE_LE("EventFlush is invalid handle", "GC_ERR_INVALID_PARAMETER : hEvent is NULL.");
    IEvent *event = as<IEvent>(hEvent);
    if (!event)
        return KORTO_REFUSE_LE("EventFlush is invalid handle",
                               "GC_ERR_INVALID_PARAMETER : EVENT handle is invalid.");
    // Flush is forwarded directly. The handle's registry entry is not touched.
    return event->Flush();
}
KORTO_CATCH

GC_ERROR EventKill(EVENT_HANDLE hEvent) try {
    if (!hEvent) return KORTO_REFUSE_LE("EventKill is invalid", "GC_ERR_INVALID_PARAMETER : hEvent is NULL.");
    IEvent *event = as<IEvent>(hEvent);
    if (!event)
        return KORTO_REFUSE_LE("EventKill is invalid", "GC_ERR_INVALID_PARAMETER : EVENT handle is invalid.");
    // Kill does not remove the event from the registry. The handle stays live for later calls such
    // as GCUnregisterEvent.
    return event->Kill();
}
KORTO_CATCH

GC_ERROR InitEvent(EVENT_HANDLE hEvent) try {
    if (!hEvent) return KORTO_REFUSE_LE("InitEvent is invalid", "GC_ERR_INVALID_PARAMETER : hEvent is NULL.");
    IEvent *event = as<IEvent>(hEvent);
    if (!event)
        return KORTO_REFUSE_LE("InitEvent is invalid", "GC_ERR_INVALID_PARAMETER : EVENT handle is invalid.");
    // Init is forwarded with no registry change.
    return event->Init();
}
KORTO_CATCH
