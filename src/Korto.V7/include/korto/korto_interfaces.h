// The abstract classes shared by the transport front and every transport module, and the module entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "korto/gentl_types.h"
#include "platform/event_log.h"
#include "shared/export.h"

// This header is a contract between separately built shared libraries: the
// front and each transport module. Keep the order of the virtual operations,
// their argument lists and their result conventions as they stand; add new
// operations only at the end of a class.
//
// Handles: a handle is the address of a module object as its CObject base
// (korto::toHandle). The front recovers the class with a dynamic_cast from
// CObject, so a handle of another class, or null, is refused rather than
// misused. Every class is inline-only and exported, so that its run-time type
// information is the same in every library that uses it.
//
// Texts that cross as std::string are UTF-8. Texts that cross as char* are
// copied with the usual GenTL size rules: buffer pointer and size pointer, the
// size in bytes including the terminator.
//
// Results: GC_ERROR (0 success, a negative code otherwise) unless an
// operation says otherwise. Ownership: a module creates every object it hands
// out and deletes it itself when closed, except the system object returned by
// AllocateKortoFunc, which the front deletes through its virtual destructor
// when the library closes (without ExitObject first).
//
// Threads: the front takes no lock; operations may be called from any thread,
// concurrently. Each module guards its own objects.

/// Base of every object handed out as a handle.
class QS_EXPORT CObject {
public:
    virtual ~CObject() = default;
};

class IInterface;
class IDevice;

/// Interface kinds: the index of a module in the front's table.
enum Korto_INTERFACE : int32_t {
    Korto_GIGE = 0,
    Korto_CL = 1,
    Korto_CXP = 2,
    Korto_USB = 3,
};

/// A transport module's system object.
class QS_EXPORT IKorto : public CObject {
public:
    /// 1 when the module is ready for use, 0 otherwise. May run more than once.
    virtual int InitObject() = 0;
    /// Result ignored.
    virtual int ExitObject() = 0;
    /// Nonzero success, 0 failure.
    virtual int GetInterfacesNum(uint32_t *count) = 0;
    /// Nonzero success, 0 failure.
    virtual int UpdateInterfaceList(bool *changed, int64_t timeoutMs) = 0;
    virtual GC_ERROR GetInterfaceID(uint32_t index, std::string *id) = 0;
    virtual GC_ERROR GetInterfaceInfo(std::string interfaceId, INTERFACE_INFO_CMD infoCmd,
                                      INFO_DATATYPE *dataType, void *buffer, size_t *size) = 0;
    /// Information about the system port.
    virtual GC_ERROR GetPortInfo(PORT_INFO_CMD infoCmd, INFO_DATATYPE *dataType, void *buffer,
                                 size_t *size) = 0;
    virtual GC_ERROR GetPortURLInfo(uint32_t urlIndex, URL_INFO_CMD infoCmd, INFO_DATATYPE *dataType,
                                    void *buffer, size_t *size) = 0;
    /// *interfaceHandle: an IInterface owned by the module.
    virtual GC_ERROR OpenInterface(std::string interfaceId, void **interfaceHandle) = 0;
    /// System information.
    virtual GC_ERROR GetInfo(TL_INFO_CMD infoCmd, INFO_DATATYPE *dataType, void *buffer, size_t *size) = 0;
    /// The description-file URL of the system port.
    virtual GC_ERROR GetPortURL(char *url, size_t *size) = 0;
    /// *size: in bytes wanted, out bytes read.
    virtual GC_ERROR ReadPort(uint64_t address, void *buffer, size_t *size) = 0;
    virtual GC_ERROR WritePort(uint64_t address, const void *buffer, size_t *size) = 0;
    /// Not called by the front, which answers library information itself.
    virtual GC_ERROR GCGetInfo(TL_INFO_CMD infoCmd, INFO_DATATYPE *dataType, void *buffer, size_t *size) = 0;
    /// Tells the system object that one of its interfaces was closed.
    virtual GC_ERROR CloseInterface(void *interfaceHandle) = 0;
};

/// A transport interface (for GigE Vision a network adapter).
class QS_EXPORT IInterface : public CObject {
public:
    virtual GC_ERROR Close() = 0;
    virtual GC_ERROR GetDeviceId(uint32_t index, std::string *id) = 0;
    virtual GC_ERROR GetDeviceNum(uint32_t *count) = 0;
    /// The front treats GC_ERR_TIMEOUT as success.
    virtual GC_ERROR UpdateDeviceList(bool *changed, uint64_t timeoutMs) = 0;
    virtual GC_ERROR GetDeviceInfo(const char *deviceId, DEVICE_INFO_CMD infoCmd, INFO_DATATYPE *dataType,
                                   void *buffer, size_t *size) = 0;
    /// *deviceHandle: an IDevice owned by the module. privilege: KortoPrivilege.
    virtual GC_ERROR OpenDevice(std::string deviceId, void **deviceHandle, uint16_t privilege) = 0;
    virtual GC_ERROR GetInfo(INTERFACE_INFO_CMD infoCmd, INFO_DATATYPE *dataType, void *buffer,
                             size_t *size) = 0;
    /// mac: 6 bytes. Addresses in host order.
    virtual GC_ERROR SetForceIP(const unsigned char *mac, uint32_t ip, uint32_t subnetMask, uint32_t gateway,
                                uint32_t timeoutMs) = 0;
    virtual GC_ERROR GetPortURL(char *url, size_t *size) = 0;
    virtual GC_ERROR ReadPort(uint64_t address, void *buffer, size_t *size) = 0;
    virtual GC_ERROR WritePort(uint64_t address, const void *buffer, size_t *size) = 0;
    virtual GC_ERROR GetPortInfo(PORT_INFO_CMD infoCmd, INFO_DATATYPE *dataType, void *buffer,
                                 size_t *size) = 0;
    virtual GC_ERROR GetPortURLInfo(uint32_t urlIndex, URL_INFO_CMD infoCmd, INFO_DATATYPE *dataType,
                                    void *buffer, size_t *size) = 0;
    /// Whether discovery accepts devices outside the interface's subnet. Result ignored.
    virtual GC_ERROR SetIgnoreSubnetDiscover(bool ignore) = 0;
    /// Not called by the front.
    virtual GC_ERROR GetIgnoreSubnetDiscover(bool *ignore) = 0;
    /// The system object that opened the interface.
    virtual GC_ERROR GetParent(IKorto **parent) = 0;
};

/// An opened device.
class QS_EXPORT IDevice : public CObject {
public:
    /// Releases the device and its streams.
    virtual GC_ERROR Close() = 0;
    virtual GC_ERROR GetInfo(DEVICE_INFO_CMD infoCmd, INFO_DATATYPE *dataType, void *buffer,
                             size_t *size) = 0;
    /// The remote device's registers and memory.
    virtual GC_ERROR ReadPort(uint64_t address, void *buffer, size_t *size) = 0;
    virtual GC_ERROR WritePort(uint64_t address, const void *buffer, size_t *size) = 0;
    virtual GC_ERROR GetNumPortURLs(uint32_t *count) = 0;
    virtual GC_ERROR GetPortURL(char *url, size_t *size) = 0;
    virtual GC_ERROR GetStreamNum(uint32_t *count) = 0;
    virtual GC_ERROR GetStreamID(uint32_t index, char *id, size_t *size) = 0;
    /// *streamHandle: an IDataStream owned by the device.
    virtual GC_ERROR OpenDataStream(const char *streamId, void **streamHandle) = 0;
    /// The control channel privilege register.
    virtual GC_ERROR ReadCCP(uint32_t *value) = 0;
    virtual GC_ERROR WriteCCP(uint32_t value) = 0;
    /// 0 success, anything else failure.
    virtual int SetHeartBeatTimeoutCheckCount(uint32_t count) = 0;
    /// 0 success, anything else failure.
    virtual int GetHeartBeatTimeoutCheckCount(uint32_t *count) = 0;
    /// *eventHandle: an IEvent owned by the device.
    virtual GC_ERROR RegisterEvent(EVENT_TYPE eventType, void **eventHandle) = 0;
    virtual GC_ERROR UnregisterEvent(EVENT_TYPE eventType) = 0;
    virtual GC_ERROR GetPortInfo(PORT_INFO_CMD infoCmd, INFO_DATATYPE *dataType, void *buffer,
                                 size_t *size) = 0;
    virtual GC_ERROR GetPortURLInfo(uint32_t urlIndex, URL_INFO_CMD infoCmd, INFO_DATATYPE *dataType,
                                    void *buffer, size_t *size) = 0;
    /// Registers a device event with the device's message channel.
    virtual GC_ERROR SetEventControl(uint32_t eventId, const char *eventName, size_t nameLength,
                                     EVENT_CONTROL_CALLBACK callback, void *user) = 0;
    /// *portHandle: the remote-device port of the device.
    virtual GC_ERROR GetPort(void **portHandle) = 0;
    /// Result ignored.
    virtual GC_ERROR SetHeartBeatTimeout(uint32_t timeoutMs) = 0;
    /// Result ignored.
    virtual GC_ERROR GetHeartBeatTimeout(uint32_t *timeoutMs) = 0;
    /// 0 success, anything else failure.
    virtual int SetHeartBeatUse(bool use) = 0;
    /// Result ignored.
    virtual GC_ERROR UseQueueManager(bool use) = 0;
    /// Result ignored.
    virtual GC_ERROR SetMultiCastMode(bool on) = 0;
    /// Not called by the front.
    virtual GC_ERROR GetMultiCastMode(bool *on) = 0;
    /// Result ignored. Host order.
    virtual GC_ERROR SetMultiCastAddress(uint32_t address) = 0;
};

/// A remote-device port. No module of this system implements it; the front
/// dispatches to it all the same.
class QS_EXPORT IRemoteDevice : public CObject {
public:
    /// Not called by the front.
    virtual GC_ERROR Close() = 0;
    /// Not called by the front.
    virtual GC_ERROR GetInfo(DEVICE_INFO_CMD infoCmd, INFO_DATATYPE *dataType, void *buffer,
                             size_t *size) = 0;
    virtual GC_ERROR ReadPort(uint64_t address, void *buffer, size_t *size) = 0;
    virtual GC_ERROR WritePort(uint64_t address, const void *buffer, size_t *size) = 0;
    virtual GC_ERROR GetNumPortURLs(uint32_t *count) = 0;
    virtual GC_ERROR GetPortURL(char *url, size_t *size) = 0;
    virtual GC_ERROR GetPortInfo(PORT_INFO_CMD infoCmd, INFO_DATATYPE *dataType, void *buffer,
                                 size_t *size) = 0;
    /// The device that owns the port; the front uses it for stream operations.
    virtual GC_ERROR GetDevice(IDevice **device) = 0;
    /// Not called by the front.
    virtual GC_ERROR ReadCCP(uint32_t *value) = 0;
    virtual GC_ERROR WriteCCP(uint32_t value) = 0;
    virtual GC_ERROR RegisterEvent(EVENT_TYPE eventType, void **eventHandle) = 0;
};

/// A data stream.
class QS_EXPORT IDataStream : public CObject {
public:
    /// The buffer stays the caller's.
    virtual GC_ERROR AnnounceBuffer(void *buffer, size_t size, void *privateData,
                                    BUFFER_HANDLE *bufferHandle) = 0;
    virtual GC_ERROR QueueBuffer(BUFFER_HANDLE bufferHandle) = 0;
    virtual GC_ERROR StopAcquisition(ACQ_STOP_FLAGS flags) = 0;
    virtual GC_ERROR StartAcquisition(ACQ_START_FLAGS flags, uint64_t numToAcquire) = 0;
    /// Resumes delivery of filled buffers.
    virtual GC_ERROR StartBufferGrabbing() = 0;
    /// Suspends delivery.
    virtual GC_ERROR StopBufferGrabbing() = 0;
    virtual GC_ERROR SetForceQueueBuffer(bool force) = 0;
    /// *eventHandle: an IEvent owned by the stream.
    virtual GC_ERROR RegisterEvent(EVENT_TYPE eventType, void **eventHandle) = 0;
    virtual GC_ERROR UnregisterEvent(EVENT_TYPE eventType) = 0;
    virtual GC_ERROR ReadPort(uint64_t address, void *buffer, size_t *size) = 0;
    virtual GC_ERROR WritePort(uint64_t address, const void *buffer, size_t *size) = 0;
    virtual GC_ERROR GetPortURL(char *url, size_t *size) = 0;
    virtual GC_ERROR GetPortInfo(PORT_INFO_CMD infoCmd, INFO_DATATYPE *dataType, void *buffer,
                                 size_t *size) = 0;
    virtual GC_ERROR GetInfo(STREAM_INFO_CMD infoCmd, INFO_DATATYPE *dataType, void *buffer,
                             size_t *size) = 0;
    virtual GC_ERROR GetBufferID(uint32_t index, BUFFER_HANDLE *bufferHandle) = 0;
    virtual GC_ERROR GetBufferInfo(BUFFER_HANDLE bufferHandle, BUFFER_INFO_CMD infoCmd,
                                   INFO_DATATYPE *dataType, void *buffer, size_t *size) = 0;
    virtual GC_ERROR AllocAndAnnounceBuffer(size_t size, void *privateData, BUFFER_HANDLE *bufferHandle) = 0;
    /// Hands the buffer back to its owner.
    virtual GC_ERROR RevokeBuffer(BUFFER_HANDLE bufferHandle, void **buffer, void **privateData) = 0;
    virtual GC_ERROR FlushQueue(ACQ_QUEUE_TYPE operation) = 0;
    virtual GC_ERROR Close() = 0;
    /// Gives delivered but unconsumed buffers back for filling.
    virtual GC_ERROR RecoverQueueBuffer() = 0;
    /// The buffer-clear option of the open stream.
    virtual GC_ERROR SetBufferClearOpt(bool clear) = 0;
};

/// A registered event.
class QS_EXPORT IEvent : public CObject {
public:
    virtual GC_ERROR GetInfo(EVENT_INFO_CMD infoCmd, INFO_DATATYPE *dataType, void *buffer, size_t *size) = 0;
    /// Takes the next queued record; *size in/out.
    virtual GC_ERROR GetData(void *buffer, size_t *size, uint64_t timeoutMs) = 0;
    /// Discards queued records.
    virtual GC_ERROR Flush() = 0;
    /// Wakes one waiting GetData.
    virtual GC_ERROR Kill() = 0;
    /// Resets the data-ready signal before a wait loop starts.
    virtual GC_ERROR Init() = 0;
    virtual GC_ERROR GetDataInfo(const void *record, size_t recordSize, EVENT_DATA_INFO_CMD infoCmd,
                                 INFO_DATATYPE *dataType, void *buffer, size_t *size) = 0;
    /// Used by the owning module only.
    virtual GC_ERROR Signal() = 0;
    /// Used by the owning module only.
    virtual GC_ERROR GetNumInQueue(uint64_t *count) = 0;
    /// Removes the event from its source.
    virtual GC_ERROR Unregister() = 0;
};

namespace korto {

/// The handle of a module object: its CObject address.
inline void *toHandle(CObject *object) {
    return static_cast<void *>(object);
}

/// The object behind a handle when it is of class T, else null.
template <class T> T *fromHandle(void *handle) {
    return handle ? dynamic_cast<T *>(static_cast<CObject *>(handle)) : nullptr;
}

/// Name of the entry every transport module exports.
constexpr const char kAllocateKortoSymbol[] = "AllocateKortoFunc";

} // namespace korto

/// The module entry, exported by every transport module under this name.
/// eventLog: the front's source "Korto7"; the module keeps it for its own
/// records and never deregisters it. descriptionFilePath: UTF-8 path of a
/// description file for the CoaXPress module, null for the other kinds.
/// Returns a new system object, or null when the module cannot create one.
QS_EXTERN_C IKorto *AllocateKortoFunc(platform::EventSourceHandle eventLog, const char *descriptionFilePath);

/// Pointer to the module entry, as the front resolves it.
typedef IKorto *(*AllocateKortoFuncPtr)(platform::EventSourceHandle eventLog,
                                        const char *descriptionFilePath);
