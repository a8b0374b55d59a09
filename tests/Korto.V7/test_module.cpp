// The test transport module: one object of each class, every operation counted and steered by ModuleControl.
#include <cstring>

#include "korto/korto_interfaces.h"
#include "test_module.h"

namespace {

// Every object in this module counts and answers through this one ModuleControl. Each module file
// built from this source is loaded separately and has its own instance, which is why the tests
// fetch one per file name.
ModuleControl gControl;

// Bumps the shared call count and returns the configured result, so setting gControl.result makes
// every plain operation fail at once.
GC_ERROR counted() {
    ++gControl.calls;
    return gControl.result;
}

// Records each port address in order. The nth access returns portResults[n-1] while such an entry
// exists, then falls back to result. For example, with portResults {SUCCESS, ERROR}, the first
// access succeeds, the second fails, and the third returns result. n is at least 1 after the push,
// so n-1 never underflows.
GC_ERROR portAccess(uint64_t address) {
    ++gControl.calls;
    gControl.portAddresses.push_back(address);
    const size_t n = gControl.portAddresses.size();
    return n <= gControl.portResults.size() ? gControl.portResults[n - 1] : gControl.result;
}

// Size protocol for text answers. A null size is rejected. A null buffer gets the length plus
// terminator, so "cam" reports 4. A buffer that is too small is rejected without being written and
// without updating *size.
GC_ERROR answerText(const std::string &text, INFO_DATATYPE *type, void *buffer, size_t *size) {
    if (!size) return GC_ERR_INVALID_PARAMETER;
    if (type) *type = INFO_DATATYPE_STRING;
    if (!buffer) {
        *size = text.size() + 1;
        return GC_ERR_SUCCESS;
    }
    if (*size < text.size() + 1) return GC_ERR_INVALID_PARAMETER;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return GC_ERR_SUCCESS;
}

// Every event operation is only counted; GetData also keeps the timeout so tests can check what
// the front passed on.
class TestEvent final : public IEvent {
public:
    GC_ERROR GetInfo(EVENT_INFO_CMD, INFO_DATATYPE *, void *, size_t *) override { return counted(); }
    GC_ERROR GetData(void *, size_t *, uint64_t timeoutMs) override {
        gControl.lastTimeout = timeoutMs;
        return counted();
    }
    GC_ERROR Flush() override { return counted(); }
    GC_ERROR Kill() override { return counted(); }
    GC_ERROR Init() override { return counted(); }
    GC_ERROR GetDataInfo(const void *, size_t, EVENT_DATA_INFO_CMD, INFO_DATATYPE *, void *,
                         size_t *) override {
        return counted();
    }
    GC_ERROR Signal() override { return counted(); }
    GC_ERROR GetNumInQueue(uint64_t *) override { return counted(); }
    GC_ERROR Unregister() override { return counted(); }
};

class TestStream final : public IDataStream {
public:
    explicit TestStream(TestEvent *event) : event_(event) {}
    GC_ERROR AnnounceBuffer(void *, size_t, void *, BUFFER_HANDLE *) override { return counted(); }
    GC_ERROR QueueBuffer(BUFFER_HANDLE) override { return counted(); }
    GC_ERROR StopAcquisition(ACQ_STOP_FLAGS) override { return counted(); }
    GC_ERROR StartAcquisition(ACQ_START_FLAGS, uint64_t) override { return counted(); }
    GC_ERROR StartBufferGrabbing() override { return counted(); }
    GC_ERROR StopBufferGrabbing() override { return counted(); }
    GC_ERROR SetForceQueueBuffer(bool) override { return counted(); }
    // The handle points at the stream's shared event and is written before the counted result.
    // Callers therefore get it even when result is forced to fail.
    GC_ERROR RegisterEvent(EVENT_TYPE, void **handle) override {
        *handle = korto::toHandle(event_);
        return counted();
    }
    GC_ERROR UnregisterEvent(EVENT_TYPE) override { return counted(); }
    GC_ERROR ReadPort(uint64_t address, void *, size_t *) override { return portAccess(address); }
    GC_ERROR WritePort(uint64_t address, const void *, size_t *) override { return portAccess(address); }
    GC_ERROR GetPortURL(char *, size_t *) override { return counted(); }
    GC_ERROR GetPortInfo(PORT_INFO_CMD, INFO_DATATYPE *, void *, size_t *) override { return counted(); }
    GC_ERROR GetInfo(STREAM_INFO_CMD, INFO_DATATYPE *, void *, size_t *) override { return counted(); }
    GC_ERROR GetBufferID(uint32_t, BUFFER_HANDLE *) override { return counted(); }
    GC_ERROR GetBufferInfo(BUFFER_HANDLE, BUFFER_INFO_CMD, INFO_DATATYPE *, void *, size_t *) override {
        return counted();
    }
    GC_ERROR AllocAndAnnounceBuffer(size_t, void *, BUFFER_HANDLE *) override { return counted(); }
    GC_ERROR RevokeBuffer(BUFFER_HANDLE, void **, void **) override { return counted(); }
    GC_ERROR FlushQueue(ACQ_QUEUE_TYPE) override { return counted(); }
    GC_ERROR Close() override { return counted(); }
    GC_ERROR RecoverQueueBuffer() override { return counted(); }
    GC_ERROR SetBufferClearOpt(bool) override { return counted(); }

private:
    TestEvent *event_;
};

class TestDevice;

// Port object of a device. GetDevice hands back the device that created it, and its port accesses
// share the address log with all other objects.
class TestRemote final : public IRemoteDevice {
public:
    explicit TestRemote(IDevice *device) : device_(device) {}
    GC_ERROR Close() override { return counted(); }
    GC_ERROR GetInfo(DEVICE_INFO_CMD, INFO_DATATYPE *, void *, size_t *) override { return counted(); }
    GC_ERROR ReadPort(uint64_t address, void *, size_t *) override { return portAccess(address); }
    GC_ERROR WritePort(uint64_t address, const void *, size_t *) override { return portAccess(address); }
    GC_ERROR GetNumPortURLs(uint32_t *) override { return counted(); }
    GC_ERROR GetPortURL(char *, size_t *) override { return counted(); }
    GC_ERROR GetPortInfo(PORT_INFO_CMD, INFO_DATATYPE *, void *, size_t *) override { return counted(); }
    GC_ERROR GetDevice(IDevice **device) override {
        *device = device_;
        return counted();
    }
    GC_ERROR ReadCCP(uint32_t *) override { return counted(); }
    GC_ERROR WriteCCP(uint32_t) override { return counted(); }
    GC_ERROR RegisterEvent(EVENT_TYPE, void **) override { return counted(); }

private:
    IDevice *device_;
};

class TestDevice final : public IDevice {
public:
    // remote_ only stores the device pointer, so passing this while the device is still being
    // built is enough for GetDevice.
    TestDevice(TestStream *stream, TestEvent *event) : stream_(stream), event_(event), remote_(this) {}
    GC_ERROR Close() override { return counted(); }
    GC_ERROR GetInfo(DEVICE_INFO_CMD, INFO_DATATYPE *, void *, size_t *) override { return counted(); }
    GC_ERROR ReadPort(uint64_t address, void *, size_t *) override { return portAccess(address); }
    GC_ERROR WritePort(uint64_t address, const void *, size_t *) override { return portAccess(address); }
    GC_ERROR GetNumPortURLs(uint32_t *) override { return counted(); }
    GC_ERROR GetPortURL(char *, size_t *) override { return counted(); }
    GC_ERROR GetStreamNum(uint32_t *) override { return counted(); }
    GC_ERROR GetStreamID(uint32_t, char *, size_t *) override { return counted(); }
    GC_ERROR OpenDataStream(const char *, void **handle) override {
        *handle = korto::toHandle(stream_);
        return counted();
    }
    GC_ERROR ReadCCP(uint32_t *) override { return counted(); }
    GC_ERROR WriteCCP(uint32_t) override { return counted(); }
    // The int-returning heartbeat calls answer with deviceStatus instead of result, so tests steer
    // them separately from the GC_ERROR calls.
    int SetHeartBeatTimeoutCheckCount(uint32_t) override { return ++gControl.calls, gControl.deviceStatus; }
    int GetHeartBeatTimeoutCheckCount(uint32_t *) override { return ++gControl.calls, gControl.deviceStatus; }
    GC_ERROR RegisterEvent(EVENT_TYPE, void **handle) override {
        *handle = korto::toHandle(event_);
        return counted();
    }
    GC_ERROR UnregisterEvent(EVENT_TYPE) override { return counted(); }
    GC_ERROR GetPortInfo(PORT_INFO_CMD, INFO_DATATYPE *, void *, size_t *) override { return counted(); }
    GC_ERROR GetPortURLInfo(uint32_t, URL_INFO_CMD, INFO_DATATYPE *, void *, size_t *) override {
        return counted();
    }
    GC_ERROR SetEventControl(uint32_t, const char *, size_t, EVENT_CONTROL_CALLBACK, void *) override {
        return counted();
    }
    GC_ERROR GetPort(void **handle) override {
        *handle = korto::toHandle(&remote_);
        return counted();
    }
    GC_ERROR SetHeartBeatTimeout(uint32_t) override { return counted(); }
    GC_ERROR GetHeartBeatTimeout(uint32_t *) override { return counted(); }
    int SetHeartBeatUse(bool) override { return ++gControl.calls, gControl.deviceStatus; }
    GC_ERROR UseQueueManager(bool) override { return counted(); }
    GC_ERROR SetMultiCastMode(bool) override { return counted(); }
    GC_ERROR GetMultiCastMode(bool *) override { return counted(); }
    GC_ERROR SetMultiCastAddress(uint32_t) override { return counted(); }

private:
    TestStream *stream_;
    TestEvent *event_;
    TestRemote remote_;
};

class TestInterface final : public IInterface {
public:
    TestInterface(IKorto *parent, TestDevice *device) : parent_(parent), device_(device) {}
    GC_ERROR Close() override { return counted(); }
    GC_ERROR GetDeviceId(uint32_t index, std::string *id) override {
        // An index past deviceIds leaves *id untouched but still returns the counted result.
        if (index < gControl.deviceIds.size()) *id = gControl.deviceIds[index];
        return counted();
    }
    GC_ERROR GetDeviceNum(uint32_t *) override { return counted(); }
    GC_ERROR UpdateDeviceList(bool *, uint64_t) override { return counted(); }
    GC_ERROR GetDeviceInfo(const char *, DEVICE_INFO_CMD command, INFO_DATATYPE *type, void *buffer,
                           size_t *size) override {
        // A forced failure returns before anything is written. The display name comes from
        // displayName, other commands from the deviceInfo map, and unknown commands succeed
        // without setting type, buffer or size.
        const GC_ERROR r = counted();
        if (r != GC_ERR_SUCCESS) return r;
        if (command == DEVICE_INFO_DISPLAYNAME) return answerText(gControl.displayName, type, buffer, size);
        auto it = gControl.deviceInfo.find(command);
        if (it == gControl.deviceInfo.end()) return GC_ERR_SUCCESS; // unknown commands write nothing
        return answerText(it->second, type, buffer, size);
    }
    GC_ERROR OpenDevice(std::string deviceId, void **handle, uint16_t privilege) override {
        // Keeps the requested id and privilege so tests can check what the front forwarded.
        gControl.lastDeviceId = deviceId;
        gControl.lastPrivilege = privilege;
        *handle = korto::toHandle(device_);
        return counted();
    }
    GC_ERROR GetInfo(INTERFACE_INFO_CMD, INFO_DATATYPE *, void *, size_t *) override { return counted(); }
    GC_ERROR SetForceIP(const unsigned char *, uint32_t, uint32_t, uint32_t, uint32_t) override {
        return counted();
    }
    GC_ERROR GetPortURL(char *, size_t *) override { return counted(); }
    GC_ERROR ReadPort(uint64_t address, void *, size_t *) override { return portAccess(address); }
    GC_ERROR WritePort(uint64_t address, const void *, size_t *) override { return portAccess(address); }
    GC_ERROR GetPortInfo(PORT_INFO_CMD, INFO_DATATYPE *, void *, size_t *) override { return counted(); }
    GC_ERROR GetPortURLInfo(uint32_t, URL_INFO_CMD, INFO_DATATYPE *, void *, size_t *) override {
        return counted();
    }
    GC_ERROR SetIgnoreSubnetDiscover(bool) override { return counted(); }
    GC_ERROR GetIgnoreSubnetDiscover(bool *) override { return counted(); }
    GC_ERROR GetParent(IKorto **parent) override {
        *parent = parent_;
        return counted();
    }

private:
    IKorto *parent_;
    TestDevice *device_;
};

// One system owns a single event, stream, device and interface as members. Every handle it gives
// out points into it and stays valid until the system is deleted, and the destructor counts that
// deletion for the close tests.
class TestSystem final : public IKorto {
public:
    TestSystem() : device_(&stream_, &event_), interface_(this, &device_) {}
    ~TestSystem() override { ++gControl.systemsDeleted; }

    // TLOpen treats 0 as failure and accepted 2, while TLOpenMultiIF did not accept 2, so tests
    // set this value to exercise each path.
    int InitObject() override { return ++gControl.calls, gControl.initObjectResult; }
    // Counted apart from other calls so tests can prove that closing never calls it; it returns
    // the new total call count.
    int ExitObject() override {
        ++gControl.exitObjectCalls;
        return ++gControl.calls;
    }
    // Always reports one interface; the status comes from kortoTruth.
    int GetInterfacesNum(uint32_t *count) override {
        *count = 1;
        return ++gControl.calls, gControl.kortoTruth;
    }
    int UpdateInterfaceList(bool *, int64_t) override { return ++gControl.calls, gControl.kortoTruth; }
    GC_ERROR GetInterfaceID(uint32_t, std::string *id) override {
        *id = gControl.interfaceId;
        return counted();
    }
    GC_ERROR GetInterfaceInfo(std::string, INTERFACE_INFO_CMD, INFO_DATATYPE *, void *, size_t *) override {
        return counted();
    }
    GC_ERROR GetPortInfo(PORT_INFO_CMD, INFO_DATATYPE *, void *, size_t *) override { return counted(); }
    GC_ERROR GetPortURLInfo(uint32_t, URL_INFO_CMD, INFO_DATATYPE *, void *, size_t *) override {
        return counted();
    }
    GC_ERROR OpenInterface(std::string, void **handle) override {
        *handle = korto::toHandle(&interface_);
        return counted();
    }
    GC_ERROR GetInfo(TL_INFO_CMD, INFO_DATATYPE *, void *, size_t *) override { return counted(); }
    GC_ERROR GetPortURL(char *, size_t *) override { return counted(); }
    GC_ERROR ReadPort(uint64_t address, void *, size_t *) override { return portAccess(address); }
    GC_ERROR WritePort(uint64_t address, const void *, size_t *) override { return portAccess(address); }
    GC_ERROR GCGetInfo(TL_INFO_CMD, INFO_DATATYPE *, void *, size_t *) override { return counted(); }
    GC_ERROR CloseInterface(void *handle) override {
        // Keeps the handle so tests can check which interface the front closed.
        gControl.closedInterface = handle;
        return counted();
    }

private:
    TestEvent event_;
    TestStream stream_{&event_};
    // Members are built in declaration order: event_, stream_, device_, interface_. The device and
    // interface therefore receive addresses of members that are already constructed.
    TestDevice device_;
    TestInterface interface_;
};

} // namespace

// The exported hook through which the test harness reaches this module's gControl.
QS_EXTERN_C ModuleControl *KortoTestControl() {
    return &gControl;
}

#if KORTO_TEST_ENTRY == 1
// Records how often it is called and its arguments, then returns a new system that its caller must
// delete.
QS_EXTERN_C IKorto *AllocateKortoFunc(platform::EventSourceHandle eventLog, const char *descriptionFilePath) {
    ++gControl.entryCalls;
    gControl.entryEventLog = eventLog;
    gControl.entryPathWasNull = descriptionFilePath == nullptr;
    // A null path is stored as empty, so only entryPathWasNull tells null from an empty string.
    gControl.entryPath = descriptionFilePath ? descriptionFilePath : "";
    return new TestSystem;
}
#elif KORTO_TEST_ENTRY == 2
// This build's entry is counted but yields no system. When KORTO_TEST_ENTRY is neither 1 nor 2, no
// entry function is compiled at all.
QS_EXTERN_C IKorto *AllocateKortoFunc(platform::EventSourceHandle, const char *) {
    ++gControl.entryCalls;
    return nullptr;
}
#endif
