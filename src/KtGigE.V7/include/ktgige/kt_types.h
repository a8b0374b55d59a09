// Records of the camera SDK: discovery records, callback records and callback types.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "ktgige/result.h"
#include "shared/export.h"

namespace KTSDK {

class KtCamera;

/// One discovered camera (604 bytes).
struct QS_EXPORT KTCAMERA_INFO {
    int32_t errorFlag = 0;
    RESULT result = RESULT(55);  // no value: discovery does not set it
    uint32_t index = 0;          // device index within its interface
    char deviceId[256] = {};     // the name by which cameras are opened
    char manufacturer[128] = {};
    char modelName[128] = {};
    char currentIp[32] = {};
    char macAddress[32] = {};
    char userDefinedName[16] = {};
};
static_assert(sizeof(KTCAMERA_INFO) == 604);

/// One discovered network interface with its cameras, which it owns.
class QS_EXPORT KTINTERFACE_INFO {
public:
    KTINTERFACE_INFO();
    ~KTINTERFACE_INFO();
    KTINTERFACE_INFO(const KTINTERFACE_INFO &other);
    KTINTERFACE_INFO &operator=(const KTINTERFACE_INFO &other);

    /// Appends a record, which this object then owns.
    void AddCameraInfo(KTCAMERA_INFO *camera);

    int32_t errorFlag = 0;
    RESULT result = RESULT_SUCCESS;  // the failed step when errorFlag is 1
    uint32_t index = 0;
    char name[256] = {};
    std::vector<KTCAMERA_INFO *> cameras;
};

/// The discovery list: the system object's own records, valid until the next
/// discovery, Close or destruction.
using DISCOVERY_INFO = std::vector<KTINTERFACE_INFO *>;

/// Control-channel privilege requested when a camera is opened.
enum CCP_PRIVILEGE : int32_t {
    CCP_PRIVILEGE_NONE = 0,
    CCP_PRIVILEGE_EXCLUSIVE = 1,
    CCP_PRIVILEGE_CONTROL = 2,
    CCP_PRIVILEGE_READONLY = 3,
};

/// Caller-owned record whose address is the user pointer of OpenCamera.
struct OBJECT_INFO {
    void *pObject = nullptr;
    KtCamera *pCamera = nullptr;
};
static_assert(sizeof(OBJECT_INFO) == 16);

/// One frame, valid only during the image callback.
struct IMAGE_INFO {
    uint32_t status = 0;
    uint32_t blockId = 0;
    uint32_t pixelFormat = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t reserved0 = 0;
    uint64_t timestamp = 0;
    uint32_t imageStatus = 0;  // 0 complete, 1 insufficient size, 2 missing packets
    uint8_t frameInfo = 0;
    uint8_t reserved1[3] = {};
    uint8_t *pImage = nullptr;
};
static_assert(sizeof(IMAGE_INFO) == 48);
static_assert(offsetof(IMAGE_INFO, timestamp) == 24 && offsetof(IMAGE_INFO, pImage) == 40);

/// Passed by value to the disconnect callback.
struct DISCONNECT_INFO {
    uint32_t heartBeatTimeout = 0xFFFFFFFF;
    uint32_t heartBeatTimeoutCheckCount = 0xFFFFFFFF;
};
static_assert(sizeof(DISCONNECT_INFO) == 8);

/// General events: 1 lost frame, 2 to 5 the device's result bits.
enum EventType : int32_t {
    EVENT_TYPE_LOST_FRAME = 1,
};

using ImageCallbackFn = void (*)(OBJECT_INFO *object, IMAGE_INFO *image);
using DisconnectCallbackFn = void (*)(OBJECT_INFO *object, DISCONNECT_INFO info);
using GeneralEventCallbackFn = void (*)(EventType type);

}  // namespace KTSDK

namespace KtGenICam {

/// A device event (40 bytes). As delivered: block id (64-bit form, else 0),
/// timestamp in device ticks, event id, 16-bit block id, the receiving
/// KtCamera and the registered user pointer. As a camera's registration entry:
/// event id, callback (at the camera's offset) and user pointer. Valid only
/// during the callback.
struct EVENT_DATA {
    uint64_t blockId = 0;
    uint64_t timestamp = 0;
    uint16_t eventId = 0;
    uint16_t reserved0 = 0;
    uint16_t blockId16 = 0;
    uint16_t reserved1 = 0;
    void *camera = nullptr;  // the callback in a registration entry
    void *user = nullptr;
};
static_assert(sizeof(EVENT_DATA) == 40 && offsetof(EVENT_DATA, eventId) == 16 &&
              offsetof(EVENT_DATA, blockId16) == 20 && offsetof(EVENT_DATA, camera) == 24 &&
              offsetof(EVENT_DATA, user) == 32);

}  // namespace KtGenICam

namespace KTSDK {

/// A device-event callback: the event's name and its record.
using EventControlCallbackFn = void (*)(char *name, KtGenICam::EVENT_DATA *data);

}  // namespace KTSDK
