// UnitCore: registration with the holder, open with its address check and initial programming, close,
// the disconnection, discovery and the hand-type probe.
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <thread>

#include "feature_io.h"
#include "ktgige/kt_gige.h"
#include "ktgige/kt_interface.h"
#include "ktr8cam/kt_gige_system_holder.h"
#include "log_category.h"
#include "shared/kt_file_log.h"
#include "unit_core.h"
#include "unit_text.h"

namespace ktr8cam {

namespace {
// Passed to OpenCamera as the stream buffer count, and logged with it.
constexpr unsigned kStreamBuffers = 60;
// Image count of each of the four rings open creates: a search ring and a shot ring for each of
// the two sensors.
constexpr unsigned kRingImages = 60;
}  // namespace

// Maps an SDK callback record back to its unit. The pointer is read with an atomic_ref because
// open publishes it with an atomic store only after the camera can already call back. A callback
// arriving before that finds null, and disconnectCallback then only logs a warning.
UnitCore *UnitCore::unitOf(KTSDK::OBJECT_INFO *record) {
    if (!record) return nullptr;
    return static_cast<UnitCore *>(std::atomic_ref<void *>(record->pObject).load());
}

// Never returns null, so the result can go straight into a %s of writeLog.
const char *resultText(int result) {
    const char *text = KTSDK::GetResultText(result);
    return text ? text : "(null)";
}

UnitCore::UnitCore(CKtR8Cam &self, const UnitModel &model, TR8CAM_INIT_PARAM *param,
                   const TDEVICE_IP_RANGE &range, KtFileLog *log)
    : self_(self), model_(model), log_(log) {
    // Both shot counters are zeroed before initialize runs. The result of initialize is dropped,
    // so a failed registration shows only in its "KtGigE::Open - Ret" log line.
    shotCounters_[0] = 0;
    shotCounters_[1] = 0;
    (void)initialize(param);
    shotFps_[0] = 1900;
    // Kept for addressAllowed, which checks each opened camera's current address against it.
    range_ = range;
}

UnitCore::~UnitCore() = default;

// Formats into a 1024-byte buffer, so vsnprintf cuts longer text at 1023 characters. The line is
// prefixed with model_.tag. With no log attached, nothing is formatted at all.
void UnitCore::writeLog(const char *format, ...) {
    KtFileLog *log = log_.load();
    if (!log) return;
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    log->AddLine(std::string(model_.tag) + text);
}

// Follows the convention used across UnitCore: 1 means success, 0 failure. Register returns 0 on
// success, so r == 0 maps to 1. The record is created only when none exists, so a second call
// keeps the address the SDK already holds for callbacks.
int UnitCore::initialize(TR8CAM_INIT_PARAM *param) {
    param_ = param;
    holder_ = &CKtGigESystemHolder::Instance();
    if (kiosk()) {
        // Set before the first registration opens the system: cameras opened later take it over.
        std::lock_guard lock(holder_->Lock());
        (void)holder_->System().UseQueueManager(1);
    }
    const int r = holder_->Register(&self_);
    writeLog("KtGigE::Open - Ret(%d)[%s]", r, resultText(r));
    // The record outlives every camera that calls back through it: it goes with the unit object.
    if (!record_) record_ = std::make_unique<KTSDK::OBJECT_INFO>();
    status_ = CAM_STATUS_INIT;
    return r == 0 ? 1 : 0;
}

int UnitCore::deinitialize() {
    // Without a holder, initialize never ran and there is nothing to unregister, so this counts as
    // success.
    if (!holder_) return 1;
    int r;
    {
        // Unregister runs under the unit lock, so it cannot overlap an open, close or feature
        // access of this unit.
        std::lock_guard unit(unitLock_);
        r = holder_->Unregister(&self_);
    }
    writeLog("KtGigE::Close - Ret(%d)", r);
    return r == 0 ? 1 : 0;
}

// Closes first and only then unregisters, so the camera goes back to the SDK while the holder
// registration it came through still exists.
void UnitCore::destroy() {
    writeLog("%s destructor - Start", model_.className);
    // The SDK would go on calling a unit that no longer exists.
    if (opened_.load() && camera_.load()) {
        writeLog("destructor : the camera is still open, closing it");
        (void)close();
    }
    (void)deinitialize();
    writeLog("%s destructor - End", model_.className);
}

// ---- Open ----

int UnitCore::open(const char *deviceName) {
    // The unit lock is held for the whole open, while the holder lock is taken only around each
    // SDK call. Other units therefore reach the shared system between these steps.
    std::lock_guard unit(unitLock_);
    if (!holder_ || !param_) return 0;
    KTSDK::KtGigE &sdk = holder_->System();
    std::string name;
    KTSDK::KtCamera *camera = nullptr;
    KTSDK::RESULT r;
    {
        std::lock_guard lock(holder_->Lock());
        (void)sdk.SetGVCPTimeout(1000);
        // With no name given, the camera at discovery index 0 is opened.
        if (deviceName) {
            name = deviceName;
        } else {
            KTSDK::KTCAMERA_INFO first;
            (void)sdk.GetCameraInfo(0u, &first);
            name = first.deviceId;
        }
        // record_ goes in as the callback context. Its pObject is still unset, so callbacks that
        // arrive now are dropped by unitOf.
        r = sdk.OpenCamera(name.c_str(), &camera, kStreamBuffers, param_->nSensorWidth, param_->nSensorHeight,
                           0, record_.get(), &UnitCore::imageCallback, &UnitCore::disconnectCallback);
    }
    writeLog("KtGigE::OpenCamera::NumBuf(%d), Width(%d), Height(%d) - Ret(%d)[%s]", int(kStreamBuffers),
             int(param_->nSensorWidth), int(param_->nSensorHeight), int(r), resultText(r));
    if (r != KTSDK::RESULT_SUCCESS) {
        // A camera handed out without its node map cannot be driven: it goes back at once.
        if (camera) (void)holder_->CloseCamera(camera);
        return 0;
    }
    // readIdentity, findAdapterName and addressAllowed all read camera_, so it must be set before
    // they run.
    camera_ = camera;
    readIdentity(name.c_str());
    findAdapterName(name.c_str());
    // The identity is read and logged first, so even a refused camera leaves its model, MAC and
    // versions in the log.
    if (!addressAllowed(name.c_str())) {
        writeLog("ERROR : Invalid IPAddress.");
        (void)holder_->CloseCamera(camera);
        camera_ = nullptr;
        return 0;
    }
    // Only a unit that passed the check gets its unit code: a camera outside the range stays as it is.
    if (kiosk() && deviceUserId_.find("R8_R") == std::string::npos &&
        deviceUserId_.find("R8_L") == std::string::npos) {
        // The code written is taken from the device's own LeftHanded value. saveUserSet then
        // stores it in UserSet1.
        setHandTypeToDeviceUserID();
        saveUserSet();
    }
    // Index 0 and 1 are the two sensors. Search rings take full sensor frames, shot rings the
    // smaller shot window.
    for (int s = 0; s < 2; ++s) {
        searchRings_[s].CreateBuffer(kRingImages, param_->nSensorWidth, param_->nSensorHeight, 1);
        shotRings_[s].CreateBuffer(kRingImages, param_->nShotWidth, param_->nShotHeight, 1);
    }
    // Both flags are set before the unit is published, because setIdle and setSearch refuse to run
    // without them.
    opened_ = 1;
    connected_ = 1;
    record_->pCamera = camera;
    // Publishing this pointer is what lets disconnectCallback reach the unit.
    std::atomic_ref<void *>(record_->pObject).store(this);
    programInitialFeatures();
    if (model_.kind == UnitModel::Kind::Standard) standardOpenSteps();
    // The kiosk unit is programmed for IDLE already here, not at the first Grab.
    if (kiosk()) (void)setIdle();
    return 1;
}

// Every feature that cannot be read becomes an empty string. swingMotion_ later chooses the
// MultiBallWidth that setIdle writes: a standard unit whose MCU major version is 2 or more gets 1,
// and with it nShotWidth. earlyMcu_ is set only for the standard kind, from "M:0" in
// DeviceVersion.
void UnitCore::readIdentity(const char *deviceName) {
    KTSDK::KtCamera *camera = camera_.load();
    const std::string model = readFeature(camera, "DeviceModelName", 1024).value_or("");
    const std::string user = readFeature(camera, "DeviceUserID", 1024).value_or("");
    deviceUserId_ = user;
    const std::string mcp = readFeature(camera, "GevMCPHostPort", 1024).value_or("");
    messageHostPort_ = uint32_t(decimalValue(mcp));
    const std::string mcda =
        dottedAddress(uint32_t(decimalValue(readFeature(camera, "GevMCDA", 1024).value_or(""))));
    macText_ = macText(uint64_t(decimalValue(readFeature(camera, "GevMACAddress", 1024).value_or(""))));
    const std::string version = readFeature(camera, "DeviceVersion", 1024).value_or("");
    mcuVersion_ = TVERSION_INFO{};
    fpgaVersion_ = TVERSION_INFO{};
    splitFirmwareVersion(version, mcuVersion_, fpgaVersion_);
    if (model_.kind == UnitModel::Kind::Standard) {
        earlyMcu_ = version.find("M:0") != std::string::npos;
        swingMotion_ = mcuVersion_.nMajor >= 2 ? 1 : 0;
    } else {
        swingMotion_ = 1;
    }
    writeLog(
        "OpenCamera Info : DeviceModelName[%s] UserID[%s] MCDA[%s] MCP[%s] MAC[%s] MCU Ver.[%d.%d.%d] FPGA "
        "Ver.[%d.%d.%d]",
        model.c_str(), user.c_str(), mcda.c_str(), mcp.c_str(), macText_.c_str(), mcuVersion_.nMajor,
        mcuVersion_.nMinor, mcuVersion_.nRevision, fpgaVersion_.nMajor, fpgaVersion_.nMinor,
        fpgaVersion_.nRevision);
    (void)deviceName;
}

// Used only for the log. It finds the interface whose camera list contains this deviceId and stops
// searching interfaces after the first match. Only the text after the first blank of the adapter
// name is logged: "A B" logs "B", and a name with no blank logs nothing.
void UnitCore::findAdapterName(const char *deviceName) {
    KTSDK::KtGigE &sdk = holder_->System();
    std::lock_guard lock(holder_->Lock());
    KTSDK::KTCAMERA_INFO target;
    if (sdk.GetCameraInfo(deviceName, &target) != KTSDK::RESULT_SUCCESS) return;
    unsigned interfaces = 0;
    (void)sdk.GetNumInterfaces(&interfaces);
    std::string adapter;
    for (unsigned i = 0; i < interfaces && adapter.empty(); ++i) {
        KTSDK::KTINTERFACE_INFO info;
        if (sdk.GetInterfaceInfo(i, &info) != KTSDK::RESULT_SUCCESS) continue;
        for (const KTSDK::KTCAMERA_INFO *camera : info.cameras)
            if (camera && std::strcmp(camera->deviceId, target.deviceId) == 0) adapter = info.name;
    }
    const size_t blank = adapter.find(' ');
    if (blank != std::string::npos) writeLog("PCap : NICName(%s)", adapter.c_str() + blank + 1);
}

// If the interface cannot be found, host and mask stay empty strings. Each size leaves one byte
// spare, so both buffers stay terminated. The verdict itself comes from isValidIp with range_.
bool UnitCore::addressAllowed(const char *deviceName) {
    char host[256] = {}, mask[256] = {};
    KTSDK::KtInterface *iface = nullptr;
    if (camera_.load()->GetKtInterface(&iface) == KTSDK::RESULT_SUCCESS && iface) {
        size_t size = sizeof host - 1;
        (void)iface->GetIPAddress(host, &size);
        size = sizeof mask - 1;
        (void)iface->GetSubnet(mask, &size);
    }
    KTSDK::KTCAMERA_INFO device;
    {
        std::lock_guard lock(holder_->Lock());
        (void)holder_->System().GetCameraInfo(deviceName, &device);
    }
    return isValidIp(mask, host, device.currentIp, range_);
}

// Leaves the sequence in INIT with streaming unheld. It then enables the TraceEnd event and
// registers traceEndCallback with this unit as its user data, under the event id read back from
// EventTraceEnd. A device without a tick frequency reads as 0 and is only logged.
void UnitCore::programInitialFeatures() {
    KTSDK::KtCamera *camera = camera_.load();
    (void)write("SequenceState", "INIT");
    (void)write("StreamHold", "0");
    (void)write("GevGVCPHeartbeatDisable", "0");
    tickFrequency_ = uint64_t(readNumber("GevTimestampTickFrequency", 1024));
    if (tickFrequency_ == 0) writeLog("GevTimestampTickFrequency is 0 : images carry no time stamps");
    (void)read("SequenceMode", 1024);
    (void)write("EventSelector", "TraceEnd");
    (void)write("EventNotification", "On");
    const unsigned eventId = unsigned(readNumber("EventTraceEnd", 1024));
    (void)camera->SetEventControlCallback(eventId, "TraceEnd", 8, &UnitCore::traceEndCallback, this);
    (void)camera->SetAcquisitionTimeOut(0);
    KTSDK::KtInterface *iface = nullptr;
    if (camera->GetKtInterface(&iface) == KTSDK::RESULT_SUCCESS && iface) (void)iface->UsePacketResend(0);
    // Each source must be selected before TransferEnable, so both sensors get it.
    for (const char *source : {"Slave", "Master"}) {
        (void)write("SourceSelector", source);
        (void)write("TransferEnable", "1");
    }
    if (kiosk()) {
        // A left-handed kiosk unit has its sensors mirrored.
        ECAM_HAND_TYPE hand = HAND_TYPE_DEFAULT;
        self_.GetHandType(hand);
        (void)write("ReverseX", hand == HAND_TYPE_LEFT ? "1" : "0");
        // The kiosk unit returns before TraceHeadMode is written, so it keeps the trace-head mode
        // stored on the device.
        return;
    }
    (void)write("TraceHeadMode", "Off");
}

// Runs inside open while open still holds the unit lock, so the 1 s wait delays the open itself.
void UnitCore::standardOpenSteps() {
    // Early MCU firmware needs one search start before it settles in IDLE.
    if (earlyMcu_) {
        (void)setIdle();
        (void)setSearch();
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    }
    (void)setIdle();
}

// ---- Close and disconnection ----

int UnitCore::close() {
    writeLog("Camera close - Start");
    // Set before waiting for the unit lock. An onDisconnect spinning on try_lock sees it and
    // leaves this close to finish the job.
    closing_ = true;
    int code;
    bool failed = false;
    {
        std::lock_guard unit(unitLock_);
        KTSDK::KtCamera *camera = camera_.load();
        // The two error codes are only logged. Since failed stays false, closing a unit that was
        // never opened still returns 1.
        if (!opened_.load()) {
            code = KTSDK::RESULT_ERROR_KTGIGE_INITIALIZATION;
        } else if (!camera || !holder_) {
            code = KTSDK::RESULT_ERROR_NO_CAMERAS;
        } else {
            code = holder_->CloseCamera(camera);
            failed = code != 0;
            // The SDK deletes the camera also when its close reports a failure (a lost device's
            // transport cannot be closed cleanly): the reference goes in every case.
            camera_ = nullptr;
            opened_ = 0;
            connected_ = 0;
        }
    }
    // Cleared only after the lock is released, so a disconnection thread still polling cannot take
    // the lock and close again while the close is in flight.
    closing_ = false;
    writeLog("Camera close - End, Ret (%d)", code);
    return failed ? 0 : 1;
}

// Static entry point for the SDK. The record passed to OpenCamera leads back to the unit.
void UnitCore::disconnectCallback(KTSDK::OBJECT_INFO *record, KTSDK::DISCONNECT_INFO) {
    UnitCore *unit = unitOf(record);
    if (!unit) {
        LOG(KtR8Cam, Warning) << "DisconnectCallback - pCam is NULL.";
        return;
    }
    unit->onDisconnect();
}

void UnitCore::onDisconnect() {
    // Cleared first, so setIdle, setSearch and cameraReady refuse this camera from here on.
    connected_ = 0;
    writeLog("Disconnect Camera");
    // The user callback runs before the unit closes, with the user pointer it was registered with.
    if (DisconnectionCallbackFn callback = disconnectionCallback_.load()) {
        writeLog("Disconnect Callback - Start");
        callback(disconnectionUser_.load());
        writeLog("Disconnect Callback - End");
    }
    // The unit closes itself on this thread. A close already under way elsewhere finishes the job (it
    // waits for this thread), so this one does not wait for its lock.
    while (true) {
        if (unitLock_.try_lock()) {
            (void)self_.Close();
            unitLock_.unlock();
            return;
        }
        if (closing_.load()) return;
        // Polls every 5 ms until either the lock is won or another thread is closing.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// ---- Discovery ----

int UnitCore::discovery(std::list<KTR8CAM_INFO> &units) {
    // Appends to units without clearing them. It returns 1 even when no camera is found, and 0
    // only without a holder, with an unopened holder or when Discovery fails.
    if (!holder_) return 0;
    KTSDK::KtGigE &sdk = holder_->System();
    unsigned count = 0;
    {
        std::lock_guard lock(holder_->Lock());
        // The holder lock is held only for the discovery and the count, and then per camera.
        // probeHandType takes that lock for its own OpenCamera.
        if (!holder_->IsOpened() || sdk.Discovery() != KTSDK::RESULT_SUCCESS) return 0;
        (void)sdk.GetNumCameras(&count);
    }
    for (unsigned i = 0; i < count; ++i) {
        KTSDK::KTCAMERA_INFO info;
        {
            std::lock_guard lock(holder_->Lock());
            if (sdk.GetCameraInfo(i, &info) != KTSDK::RESULT_SUCCESS) continue;
        }
        ECAM_HAND_TYPE hand = HAND_TYPE_DEFAULT;
        KTR8CAM_INFO unit;
        unit.strIPAddress = info.currentIp;
        unit.strDeviceName = info.deviceId;
        // A camera whose info cannot be read is skipped, but the index keeps counting, so nIndex
        // stays the SDK's index for probeHandType and later opens.
        unit.nIndex = i;
        unit.eHandType = probeHandType(i, hand) ? hand : HAND_TYPE_UNKNOWN;
        // The kiosk unit's name is its unit code, which the hand type already tells.
        if (!kiosk()) unit.strUserID = info.userDefinedName;
        units.push_back(unit);
        writeLog("Discovered Device Name[%s] IPAddress[%s] HandType[%d]", unit.strDeviceName.c_str(),
                 unit.strIPAddress.c_str(), int(unit.eHandType));
    }
    return 1;
}

// Opens the camera by index for a moment: 2 buffers, zero sizes and no callbacks. On a failed
// open, type is left untouched. When the hand is not stored on the device, the result is this
// unit's own leftHanded_ and not the probed camera's.
int UnitCore::probeHandType(unsigned index, ECAM_HAND_TYPE &type) {
    if (!holder_) return 0;
    KTSDK::KtCamera *probe = nullptr;
    // No callbacks: the record only has to exist while the probe is open.
    KTSDK::OBJECT_INFO record;
    KTSDK::RESULT r;
    {
        std::lock_guard lock(holder_->Lock());
        r = holder_->System().OpenCamera(index, &probe, 2, 0, 0, 0, &record, nullptr, nullptr);
    }
    if (r != KTSDK::RESULT_SUCCESS)
        writeLog("GetHandType : camera %u did not open - Ret(%d)[%s]", index, int(r), resultText(r));
    if (r == KTSDK::RESULT_SUCCESS) {
        if (handOnDevice()) {
            const std::optional<std::string> left = readFeature(probe, "LeftHanded", 1024);
            // Worked mapping: "1" gives left, "0" right, an unreadable feature DEFAULT, and any
            // other text UNKNOWN.
            type = !left          ? HAND_TYPE_DEFAULT
                   : *left == "1" ? HAND_TYPE_LEFT
                   : *left == "0" ? HAND_TYPE_RIGHT
                                  : HAND_TYPE_UNKNOWN;
        } else {
            type = leftHanded_ ? HAND_TYPE_LEFT : HAND_TYPE_RIGHT;
        }
    }
    // Closes whatever camera came back, also after a failed open.
    if (probe) (void)holder_->CloseCamera(probe);
    return r == KTSDK::RESULT_SUCCESS ? 1 : 0;
}

}  // namespace ktr8cam
