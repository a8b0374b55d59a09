// State of a KtCamera, shared by the files that implement its members.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "korto/gentl_types.h"
#include "ktgige/kt_camera.h"
#include "ktgige/kt_serial.h"
#include "my_port.h"
#include "nodemap/node_map.h"
#include "platform/sync.h"

namespace KTSDK {

/// A thread the camera owns, with the signal it gives when its function ends,
/// so that the owner can wait with a bound (and log) before it joins.
struct OwnedThread {
    std::thread thread;
    std::shared_ptr<platform::SyncEvent> exited;

    bool running() const { return thread.joinable(); }
    template <class Fn> void start(Fn fn) {
        exited = std::make_shared<platform::SyncEvent>(true, false);
        auto done = exited;
        thread = std::thread([fn = std::move(fn), done]() mutable {
            fn();
            done->set();
        });
    }
    /// Waits up to `bound`; returns false when the thread had not ended by
    /// then. Joins in any case (a thread joining itself detaches instead).
    bool stop(std::chrono::milliseconds bound);
};

struct KtCamera::Impl {
    KtInterface *iface = nullptr;
    DEV_HANDLE device = nullptr;
    DS_HANDLE stream = nullptr;
    std::unique_ptr<nodemap::NodeMap> nodeMap;
    std::unique_ptr<MyPort> port;
    nodemap::Port *mapPort = nullptr;  // the port the node map reads through: port, or a caller's
    std::atomic<uint32_t> grabCondition{0};

    std::unique_ptr<platform::SyncEvent> stopEvent;
    std::unique_ptr<platform::SyncEvent> grabDataReady;
    std::unique_ptr<platform::SyncEvent> grabDataRequest;
    std::unique_ptr<platform::SyncEvent> callbackEvent;
    EVENT_HANDLE newBufferEvent = nullptr;

    std::vector<uint8_t *> buffers;  // numBuffers entries, each null or a frame buffer
    bool haveBufferArray = false;
    std::vector<uint8_t> callbackCopy;
    std::list<BUFFER_HANDLE> bufferHandles;  // announce order
    uint32_t numBuffers = 0;
    size_t bufferBytes = 0;

    OBJECT_INFO handOffObject{};
    IMAGE_INFO handOffImage{};
    // Replaced by the application (SetImageCallback, SetGeneralEventCallback)
    // while the grab and general-event threads read them.
    std::atomic<ImageCallbackFn> imageCallback{nullptr};
    DisconnectCallbackFn disconnectCallback = nullptr;
    std::atomic<GeneralEventCallbackFn> generalEventCallback{nullptr};
    OBJECT_INFO *userPointer = nullptr;

    // Acquisition threads (grab, callback), started by Snap and Grab.
    OwnedThread grabThread;
    OwnedThread callbackThread;
    // Watchers started by OpenCamera.
    OwnedThread disconnectThread;
    OwnedThread generalEventThread;

    int qzDevice = 1;
    uint32_t acquisitionTimeoutMs = 5000;
    uint32_t filterType = 1;
    std::atomic<int> stopThreads{0};
    EVENT_HANDLE errorEvent = nullptr;
    int64_t framesToGrab = 4294967295LL;
    std::vector<_PROPERTY> properties;
    int acquisitionModeOpt = 0;
    int independentCallback = 0;
    int monitorMode = 0;
    uint64_t lastMissingPackets = 0, lastResendPackets = 0;
    uint32_t lastLostFrames = 0;
    int useQueueManager = 0;
    int opened = 0;
    CCP_PRIVILEGE privilege = CCP_PRIVILEGE_CONTROL;

    // Frame hand-over to the callback thread. The grab thread copies each frame
    // into handOffData before it queues the buffer back, so the copy never races
    // a refill; the callback thread swaps it with callbackCopy, so the frame it
    // hands to the callback stays untouched until the callback returns.
    std::mutex handOffLock;  // guards handOffObject, handOffImage, handOffData, handOffFresh
    std::vector<uint8_t> handOffData;
    bool handOffFresh = false;
    // Pixel format read once when the grab thread starts; frames that carry
    // their own format use that, so no frame waits on a control round trip.
    uint32_t grabPixelFormat = 0x01080001;
    uint32_t grabPixelFormatStatus = 0;
    // Passes of a Snap on a device without a frame-count feature: the grab
    // thread counts the frames itself and stops the device (0: not used).
    int64_t snapFrames = 0;
    // Serialises starting and stopping the acquisition threads (Snap, Grab,
    // Abort, CloseCamera), which may come from the application and from the
    // disconnect callback. Not taken on the acquisition threads themselves
    // (they may call Abort from a callback), which record their ids here.
    std::mutex acquisitionLock;  // guards grabThread, callbackThread
    std::atomic<std::thread::id> grabThreadId{}, callbackThreadId{};
    std::unique_lock<std::mutex> lockAcquisition() {
        const std::thread::id self = std::this_thread::get_id();
        if (self == grabThreadId.load() || self == callbackThreadId.load()) return {};
        return std::unique_lock<std::mutex>(acquisitionLock);
    }
    KtSerial serial;
    // Device events: registration entries in registration order. Registrations
    // may come while events arrive on the message-channel thread.
    std::mutex deviceEventLock;  // guards deviceEvents
    std::list<KtGenICam::EVENT_DATA> deviceEvents;
    bool eventControlReady = false;

    void destroyNodeMap();
    void freeBuffers();
};

}  // namespace KTSDK
