// Device exports: information, ports, data streams, events, heartbeat, multicast and control channel
// privilege.
#include "front_common.h"
#include "korto/korto.h"

using namespace korto;

namespace {

/// The device behind a device handle, or behind a remote-device port.
IDevice *deviceOf(DEV_HANDLE hDevice, GC_ERROR &failure) {
    // failure is preset to GC_ERR_INVALID_PARAMETER, so a null return carrying that code means the
    // handle is neither a device nor a remote-device port. Callers refuse that case with a record;
    // any other code is the port's own GetDevice failure and is returned to them unchanged.
    failure = GC_ERR_INVALID_PARAMETER;
    if (IDevice *device = as<IDevice>(hDevice)) return device;
    // A remote-device port resolves to its device through the module. This lets the stream exports
    // accept either kind of handle.
    if (IRemoteDevice *remote = as<IRemoteDevice>(hDevice)) {
        IDevice *device = nullptr;
        failure = remote->GetDevice(&device);
        if (failure != GC_ERR_SUCCESS) return nullptr;
        // Reset after a successful GetDevice. If the module reports success but leaves device
        // null, the caller sees the invalid-handle refusal rather than a silent success.
        failure = GC_ERR_INVALID_PARAMETER;
        return device;
    }
    return nullptr;
}

} // namespace

GC_ERROR DevGetInfo(DEV_HANDLE hDevice, DEVICE_INFO_CMD iInfoCmd, INFO_DATATYPE *piType, void *pBuffer,
                    size_t *piSize) try {
    IDevice *device = as<IDevice>(hDevice);
    if (!device) return KORTO_REFUSE("GC_ERR_INVALID_PARAMETER : DEV handle is invalid.");
    // Only piSize is required here. piType and pBuffer go to the module unchecked.
    if (!piSize) return KORTO_REFUSE("GC_ERR_INVALID_PARAMETER : piSize is NULL.");
    return device->GetInfo(iInfoCmd, piType, pBuffer, piSize);
}
KORTO_CATCH

GC_ERROR DevClose(DEV_HANDLE hDevice) try {
    IDevice *device = as<IDevice>(hDevice);
    if (!device) return KORTO_REFUSE("DEV handle is invalid.");
    // Pruning depends on the Close result. When Close fails, the device and its children stay
    // registered, and as<> still finds them.
    const GC_ERROR r = device->Close();
    // The device is gone with its streams, port and events.
    if (r == GC_ERR_SUCCESS) HandleRegistry::removeTree(hDevice);
    return r;
}
KORTO_CATCH

GC_ERROR DevGetPort(DEV_HANDLE hDevice, PORT_HANDLE *phRemoteDevice) try {
    if (!hDevice) return KORTO_REFUSE("GC_ERR_INVALID_PARAMETER : hDevice is NULL.");
    if (!phRemoteDevice) return KORTO_REFUSE("GC_ERR_INVALID_PARAMETER : phRemoteDevice is NULL");
    // For a device handle the answer is its remote-device port. That port is registered under
    // hDevice, so the removeTree in DevClose drops it with the device.
    if (IDevice *device = as<IDevice>(hDevice)) {
        const GC_ERROR r = device->GetPort(phRemoteDevice);
        if (r == GC_ERR_SUCCESS) HandleRegistry::add(*phRemoteDevice, hDevice);
        return r;
    }
    // For a remote-device port the answer is the device's own handle, registered under the port
    // handle that was passed in.
    if (IRemoteDevice *remote = as<IRemoteDevice>(hDevice)) {
        IDevice *device = nullptr;
        const GC_ERROR r = remote->GetDevice(&device);
        if (r == GC_ERR_SUCCESS) {
            *phRemoteDevice = device ? toHandle(device) : nullptr;
            HandleRegistry::add(*phRemoteDevice, hDevice);
        }
        return r;
    }
    return KORTO_REFUSE("GC_ERR_INVALID_PARAMETER : hDevice is invalid.");
}
KORTO_CATCH

GC_ERROR DevGetNumDataStreams(DEV_HANDLE hDevice, uint32_t *piNumDataStreams) try {
    if (!hDevice) return KORTO_REFUSE("GC_ERR_INVALID_PARAMETER : hDevice is NULL.");
    if (!piNumDataStreams) return KORTO_REFUSE("GC_ERR_INVALID_PARAMETER : piNumDataStreams is NULL.");
    // deviceOf writes failure on every path, so it needs no initial value here.
    GC_ERROR failure;
    IDevice *device = deviceOf(hDevice, failure);
    // Only the "not a device" case is refused, which records it and stores the last error. A
    // failing GetDevice code comes back without a record of its own.
    if (!device)
        return failure == GC_ERR_INVALID_PARAMETER
                   ? KORTO_REFUSE("GC_ERR_INVALID_PARAMETER : hDevice is invalid.")
                   : failure;
    return device->GetStreamNum(piNumDataStreams);
}
KORTO_CATCH

GC_ERROR DevGetDataStreamID(DEV_HANDLE hDevice, uint32_t iIndex, char *sDataStreamID, size_t *piSize) try {
    // The first text becomes the thread's last error; the formatted second text goes only to the
    // event log.
    if (!hDevice)
        return KORTO_REFUSE_LE("DevGetDataStreamID() hDevice is invalid",
                               "GC_ERR_INVALID_PARAMETER : hDevice is NULL.");
    if (!piSize)
        return KORTO_REFUSE_LE("DevGetDataStreamID() piSize is invalid",
                               "GC_ERR_INVALID_PARAMETER : piSize is NULL.");
    GC_ERROR failure;
    IDevice *device = deviceOf(hDevice, failure);
    if (!device)
        return failure == GC_ERR_INVALID_PARAMETER
                   ? KORTO_REFUSE_LE("DevGetDataStreamID() internal error",
                                     "GC_ERR_INVALID_PARAMETER : DEV handle is invalid.")
                   : failure;
    // sDataStreamID is not checked. It and piSize reach the module as given, so a null buffer is
    // the module's concern.
    return device->GetStreamID(iIndex, sDataStreamID, piSize);
}
KORTO_CATCH

GC_ERROR DevOpenDataStream(DEV_HANDLE hDevice, const char *sDataStreamID, DS_HANDLE *phDataStream) try {
    if (!hDevice) return KORTO_REFUSE("GC_ERR_INVALID_PARAMETER : hDevice is NULL.");
    if (!sDataStreamID) return KORTO_REFUSE("GC_ERR_INVALID_PARAMETER : sDataStreamID is NULL.");
    if (!phDataStream) return KORTO_REFUSE("GC_ERR_INVALID_PARAMETER : phDataStream is NULL.");
    GC_ERROR failure;
    IDevice *device = deviceOf(hDevice, failure);
    if (!device)
        return failure == GC_ERR_INVALID_PARAMETER
                   ? KORTO_REFUSE("GC_ERR_INVALID_PARAMETER : DEV handle is invalid.")
                   : failure;
    const GC_ERROR r = device->OpenDataStream(sDataStreamID, phDataStream);
    // The new stream is registered under hDevice exactly as passed, which may be a device or a
    // remote-device port. removeTree on that handle then covers the stream.
    if (r == GC_ERR_SUCCESS) HandleRegistry::add(*phDataStream, hDevice);
    return r;
}
KORTO_CATCH

GC_ERROR DevSetEventControl(DEV_HANDLE hDevice, uint32_t eventId, const char *sEventName, size_t nameLength,
                            EVENT_CONTROL_CALLBACK callback, void *user) try {
    IDevice *device = as<IDevice>(hDevice);
    if (!device) return KORTO_REFUSE("GC_ERR_INVALID_PARAMETER : DEV handle is invalid.");
    if (!sEventName) return KORTO_REFUSE("GC_ERR_INVALID_PARAMETER : sEventName is NULL.");
    // nameLength is passed on as given. The name is not measured or compared with it here.
    return device->SetEventControl(eventId, sEventName, nameLength, callback, user);
}
KORTO_CATCH

GC_ERROR DevSetHeartBeatTimeout(DEV_HANDLE hDevice, uint32_t timeoutMs) try {
    IDevice *device = as<IDevice>(hDevice);
    if (!device) return KORTO_REFUSE("GC_ERR_INVALID_PARAMETER : DEV handle is invalid.");
    (void)device->SetHeartBeatTimeout(timeoutMs);
    return GC_ERR_SUCCESS;
}
KORTO_CATCH

GC_ERROR DevGetHeartBeatTimeout(DEV_HANDLE hDevice, uint32_t *timeoutMs) try {
    IDevice *device = as<IDevice>(hDevice);
    if (!device) return KORTO_REFUSE("GC_ERR_INVALID_PARAMETER : DEV handle is invalid.");
    if (!timeoutMs) return KORTO_REFUSE("GC_ERR_INVALID_PARAMETER : pBuffer is NULL.");
    (void)device->GetHeartBeatTimeout(timeoutMs);
    return GC_ERR_SUCCESS;
}
KORTO_CATCH

GC_ERROR DevSetHeartBeatTimeoutCheckCount(DEV_HANDLE hDevice, uint32_t count) try {
    IDevice *device = as<IDevice>(hDevice);
    if (!device) return KORTO_REFUSE("GC_ERR_INVALID_PARAMETER : DEV handle is invalid.");
    // Zero from the module maps to success, and any non-zero value becomes GC_ERR_ERROR. The
    // module's specific code is lost.
    return device->SetHeartBeatTimeoutCheckCount(count) == 0 ? GC_ERR_SUCCESS : GC_ERR_ERROR;
}
KORTO_CATCH

GC_ERROR DevGetHeartBeatTimeoutCheckCount(DEV_HANDLE hDevice, uint32_t *count) try {
    IDevice *device = as<IDevice>(hDevice);
    if (!device) return KORTO_REFUSE("GC_ERR_INVALID_PARAMETER : DEV handle is invalid.");
    if (!count) return KORTO_REFUSE("GC_ERR_INVALID_PARAMETER : pBuffer is NULL.");
    return device->GetHeartBeatTimeoutCheckCount(count) == 0 ? GC_ERR_SUCCESS : GC_ERR_ERROR;
}
KORTO_CATCH

GC_ERROR DevSetHeartBeatUse(DEV_HANDLE hDevice, bool8_t use) try {
    IDevice *device = as<IDevice>(hDevice);
    if (!device) return KORTO_REFUSE("GC_ERR_INVALID_PARAMETER : DEV handle is invalid.");
    // bool8_t is folded to bool: any non-zero byte means on.
    return device->SetHeartBeatUse(use != 0) == 0 ? GC_ERR_SUCCESS : GC_ERR_ERROR;
}
KORTO_CATCH

GC_ERROR DevUseQueueManager(DEV_HANDLE hDevice, bool8_t use) try {
    IDevice *device = as<IDevice>(hDevice);
    if (!device) return KORTO_REFUSE("GC_ERR_INVALID_PARAMETER : DEV handle is invalid.");
    (void)device->UseQueueManager(use != 0);
    return GC_ERR_SUCCESS;
}
KORTO_CATCH

GC_ERROR DevSetMultiCastMode(DEV_HANDLE hDevice, bool8_t on, uint32_t address) try {
    IDevice *device = as<IDevice>(hDevice);
    if (!device) return KORTO_REFUSE("GC_ERR_INVALID_PARAMETER : DEV handle is invalid.");
    (void)device->SetMultiCastMode(on != 0);
    (void)device->SetMultiCastAddress(address);
    return GC_ERR_SUCCESS;
}
KORTO_CATCH

GC_ERROR ReadCCP(DEV_HANDLE hDevice, uint32_t *value) try {
    // ReadCCP accepts only device handles. WriteCCP also accepts a remote-device port.
    if (!hDevice) return KORTO_REFUSE("GC_ERR_INVALID_PARAMETER : hDevice is NULL.");
    // The separate null check gives a null handle its own log text, distinct from an unregistered
    // one.
    IDevice *device = as<IDevice>(hDevice);
    if (!device) return KORTO_REFUSE("GC_ERR_INVALID_PARAMETER : hDevice is invalid.");
    if (!value) return KORTO_REFUSE("GC_ERR_INVALID_PARAMETER : pBuffer is NULL.");
    return device->ReadCCP(value);
}
KORTO_CATCH

GC_ERROR WriteCCP(DEV_HANDLE hDevice, uint32_t value) try {
    if (!hDevice) return KORTO_REFUSE("GC_ERR_INVALID_PARAMETER : hDevice is NULL.");
    // A device is tried before a remote-device port. Whichever class matches receives the write.
    if (IDevice *device = as<IDevice>(hDevice)) return device->WriteCCP(value);
    if (IRemoteDevice *remote = as<IRemoteDevice>(hDevice)) return remote->WriteCCP(value);
    return KORTO_REFUSE("GC_ERR_INVALID_PARAMETER : hDevice is invalid.");
}
KORTO_CATCH

GC_ERROR CloseCCP(DEV_HANDLE hDevice) try {
    if (!hDevice)
        return KORTO_REFUSE_LE("CloseCCP is invalid", "GC_ERR_INVALID_PARAMETER : hDevice is NULL.");
    IDevice *device = as<IDevice>(hDevice);
    if (!device)
        return KORTO_REFUSE_LE("CloseCCP is invalid", "GC_ERR_INVALID_PARAMETER : hDevice is invalid.");
    // Closing the channel is a write of 0 through the device's WriteCCP. A remote-device port
    // handle is refused here, even though WriteCCP accepts it.
    return device->WriteCCP(0);
}
KORTO_CATCH
