// UnitDriver: every operation of a camera unit driver, forwarded to its core; no exception leaves one.
#include "ktr8cam/unit_driver.h"

#include <exception>

#include "log_category.h"
#include "unit_core.h"

namespace ktr8cam {

namespace {

// Runs fn and returns its result. An exception of any type is logged under the operation's name
// and becomes fallback, so nothing crosses the driver's interface. R is deduced from fallback,
// which is why callers cast 0 to int, unsigned or KtImage*.
template <class R, class Fn> R guarded(const char *operation, R fallback, Fn &&fn) noexcept {
    try {
        return fn();
    } catch (const std::exception &e) {
        LOG(KtR8Cam, Error) << operation << ": " << e.what();
    } catch (...) {
        LOG(KtR8Cam, Error) << operation << ": unknown exception";
    }
    return fallback;
}

// Lets a void operation use guarded. The lambda yields a dummy 0 that is discarded, so a throwing
// void call is logged the same way and just returns.
template <class Fn> void guardedVoid(const char *operation, Fn &&fn) noexcept {
    (void)guarded(operation, 0, [&] {
        fn();
        return 0;
    });
}

}  // namespace

// The core gets this driver as its CKtR8Cam so it can call back into it, for example LockCamStatus
// around the TraceEnd status update. The model fixes the core's kind and log tag for the driver's
// lifetime.
UnitDriver::UnitDriver(const UnitModel &model, TR8CAM_INIT_PARAM *param, const TDEVICE_IP_RANGE &range,
                       KtFileLog *log)
    : core_(std::make_unique<UnitCore>(*this, model, param, range, log)) {}

// Only frees the core. The model drivers call core().destroy() in their own destructors, which run
// first, so the camera is closed while the derived driver still exists.
UnitDriver::~UnitDriver() = default;

// Takes the core's recursive unit lock, the same one that user-thread camera operations and Close
// take. A caller may hold it across several driver calls on one thread. Each LockCamCS needs an
// UnlockCamCS on the same thread, and while it is held a Close on another thread waits.
void UnitDriver::LockCamCS() {
    core().unitLock().lock();
}

void UnitDriver::UnlockCamCS() {
    core().unitLock().unlock();
}

// Asks the core to probe the unit at a discovery index for its hand type, apart from the overload
// below that goes through handType. Returns 0 on exception.
int UnitDriver::GetHandType(unsigned index, ECAM_HAND_TYPE &type) {
    return guarded("GetHandType", 0, [&] { return core().probeHandType(index, type); });
}

int UnitDriver::Initialize(TR8CAM_INIT_PARAM *param) {
    return guarded("Initialize", static_cast<int>(0), [&] { return core().initialize(param); });
}

int UnitDriver::Discovery(std::list<KTR8CAM_INFO> &units) {
    return guarded("Discovery", static_cast<int>(0), [&] { return core().discovery(units); });
}

int UnitDriver::Open(const char *deviceName) {
    return guarded("Open", static_cast<int>(0), [&] { return core().open(deviceName); });
}

int UnitDriver::Deinitialize() {
    return guarded("Deinitialize", static_cast<int>(0), [&] { return core().deinitialize(); });
}

int UnitDriver::Close() {
    return guarded("Close", static_cast<int>(0), [&] { return core().close(); });
}

int UnitDriver::Grab() {
    return guarded("Grab", static_cast<int>(0), [&] { return core().grab(); });
}

int UnitDriver::Abort() {
    return guarded("Abort", static_cast<int>(0), [&] { return core().abort(); });
}

int UnitDriver::SetReady(CPoint *ballPos, unsigned *radius, unsigned shotFps) {
    return guarded("SetReady", static_cast<int>(0),
                   [&] { return core().setReady(ballPos, radius, shotFps); });
}

// Reads the flag that the device-event thread sets to 1 on a TraceEnd trigger, without the unit
// lock.
int UnitDriver::IsShotTriggerOn() {
    return guarded("IsShotTriggerOn", static_cast<int>(0), [&] { return core().isShotTriggerOn(); });
}

int UnitDriver::IsConnected() {
    return guarded("IsConnected", static_cast<int>(0), [&] { return core().isConnected(); });
}

int UnitDriver::GetWidth(unsigned &width) {
    return guarded("GetWidth", static_cast<int>(0), [&] { return core().width(width); });
}

int UnitDriver::GetHeight(unsigned &height) {
    return guarded("GetHeight", static_cast<int>(0), [&] { return core().height(height); });
}

// Makes no core call: depth is always 1, one byte per pixel, matching the width × height bytes the
// grab thread copies for each image. Returns 1.
int UnitDriver::GetDepth(unsigned &depth) {
    return guarded("GetDepth", static_cast<int>(0), [&] {
        depth = 1;
        return 1;
    });
}

int UnitDriver::SetCalData(TCAL_RESULT *record) {
    return guarded("SetCalData", static_cast<int>(0), [&] { return core().setCalData(record); });
}

int UnitDriver::GetCalData(TCAL_RESULT *record) {
    return guarded("GetCalData", static_cast<int>(0), [&] { return core().getCalData(record); });
}

void UnitDriver::GetDeviceVersion(wchar_t *out) {
    guardedVoid("GetDeviceVersion", [&] { core().deviceVersion(out); });
}

// Waits on the sensor's search event with a timeout of 100 and returns the ring's image itself,
// not a copy. Returns null on timeout or exception.
KtImage *UnitDriver::GetLastestPreviewFrame(ECAM_POS sensor) {
    return guarded("GetLastestPreviewFrame", static_cast<KtImage *>(nullptr),
                   [&] { return core().latestPreviewFrame(sensor); });
}

// Returns the image at index in the sensor's shot ring (secondary uses ring 1, any other value
// ring 0). The grab thread fills indices in order and fills gaps with blank images.
KtImage *UnitDriver::GetShotFrame(ECAM_POS sensor, unsigned index) {
    return guarded("GetShotFrame", static_cast<KtImage *>(nullptr),
                   [&] { return core().shotFrame(sensor, index); });
}

// The core stores the user pointer before the function, so a grab thread that loads the new
// function also passes its user pointer.
void UnitDriver::SetShotEventCallback(ShotEventCallbackFn callback, void *user) {
    guardedVoid("SetShotEventCallback", [&] { core().setShotEventCallback(callback, user); });
}

void UnitDriver::GetReadyBallInfo(unsigned &x, unsigned &y, ECAM_POS sensor) {
    guardedVoid("GetReadyBallInfo", [&] { core().readyBallInfo(x, y, sensor); });
}

void UnitDriver::GetShotOffsetInfo(unsigned &x, unsigned &y, ECAM_POS sensor, int index) {
    guardedVoid("GetShotOffsetInfo", [&] { core().shotOffsetInfo(x, y, sensor, index); });
}

int UnitDriver::GetClubPathHeight(unsigned &first, unsigned &second) {
    return guarded("GetClubPathHeight", static_cast<int>(0),
                   [&] { return core().clubPathHeight(first, second); });
}

void UnitDriver::SetDisconnectionCallback(DisconnectionCallbackFn callback, void *user) {
    guardedVoid("SetDisconnectionCallback", [&] { core().setDisconnectionCallback(callback, user); });
}

// The count caps the block ids a shot accepts, and half of it sets which images are reported. With
// the default 20, indices 0..9 of each sensor reach the shot callback, and later ones are only
// logged.
void UnitDriver::SetNumShotImage(unsigned count) {
    guardedVoid("SetNumShotImage", [&] { core().setNumShotImage(count); });
}

void UnitDriver::SetLogHandle(KtFileLog *log) {
    guardedVoid("SetLogHandle", [&] { core().setLogHandle(log); });
}

void UnitDriver::GetCamStatus(ECAM_STATUS &status) {
    guardedVoid("GetCamStatus", [&] { core().camStatus(status); });
}

void UnitDriver::SetDevMode(int mode) {
    guardedVoid("SetDevMode", [&] { core().setDevMode(mode); });
}

int UnitDriver::GetDevMACAddress(wchar_t *out) {
    return guarded("GetDevMACAddress", static_cast<int>(0), [&] { return core().macAddress(out); });
}

int UnitDriver::GetConnectionInfo(TCONNECTION_INFO &info) {
    return guarded("GetConnectionInfo", static_cast<int>(0), [&] { return core().connectionInfo(info); });
}

// Sets the strobe width to twice the exposure, for example 60 gives 120. Each step has its own
// guard, so a throwing exposure write is logged under SetExposureTime and the strobe is still set.
void UnitDriver::SetExposureAndStrobe(unsigned exposure) {
    guardedVoid("SetExposureAndStrobe", [&] {
        SetExposureTime(exposure);
        SetStrobeOutWidth(2 * exposure);
    });
}

void UnitDriver::SetExposureTime(unsigned exposure) {
    guardedVoid("SetExposureTime", [&] { core().setExposureTime(exposure); });
}

void UnitDriver::GetExposureTime(unsigned &exposure) {
    guardedVoid("GetExposureTime", [&] { core().exposureTime(exposure); });
}

void UnitDriver::SetStrobeOutWidth(unsigned width) {
    guardedVoid("SetStrobeOutWidth", [&] { core().setStrobeOutWidth(width); });
}

void UnitDriver::GetStrobeOutWidth(unsigned &width) {
    guardedVoid("GetStrobeOutWidth", [&] { core().strobeOutWidth(width); });
}

void UnitDriver::SetLedOnOff(ECAM_POS sensor, int on) {
    guardedVoid("SetLedOnOff", [&] { core().setLed(sensor, on); });
}

void UnitDriver::GetLedOnOff(ECAM_POS sensor, int &on) {
    guardedVoid("GetLedOnOff", [&] { core().led(sensor, on); });
}

void UnitDriver::SetGain(ECAM_POS sensor, double gain) {
    guardedVoid("SetGain", [&] { core().setGain(sensor, gain); });
}

void UnitDriver::GetGain(ECAM_POS sensor, double &gain) {
    guardedVoid("GetGain", [&] { core().gain(sensor, gain); });
}

void UnitDriver::SetHandType(ECAM_HAND_TYPE type) {
    guardedVoid("SetHandType", [&] { core().setHandType(type); });
}

void UnitDriver::GetHandType(ECAM_HAND_TYPE &type) {
    guardedVoid("GetHandType", [&] { core().handType(type); });
}

void UnitDriver::SetCamTriggerThreshold(unsigned first, unsigned second) {
    guardedVoid("SetCamTriggerThreshold", [&] { core().setTriggerThresholds(first, second); });
}

void UnitDriver::ForceTrigger() {
    guardedVoid("ForceTrigger", [&] { core().forceTrigger(); });
}

void UnitDriver::DownloadFFC(const wchar_t *path) {
    guardedVoid("DownloadFFC", [&] { core().downloadFfc(path); });
}

void UnitDriver::UploadFFC(const wchar_t *path) {
    guardedVoid("UploadFFC", [&] { core().uploadFfc(path); });
}

int UnitDriver::IsSwingMotionFWAvailable() {
    return guarded("IsSwingMotionFWAvailable", static_cast<int>(0),
                   [&] { return core().isSwingMotionAvailable(); });
}

// Both are empty, so the bracket that onTraceEnd puts around its status update takes no lock and
// the device-event thread never waits here.
void UnitDriver::LockCamStatus() {}

void UnitDriver::UnlockCamStatus() {}

int UnitDriver::GetMultiBallInfo(unsigned &x, unsigned &y) {
    return guarded("GetMultiBallInfo", static_cast<int>(0), [&] { return core().multiBallInfo(x, y); });
}

int UnitDriver::GetClubHeadInfo(unsigned &x, unsigned &y) {
    return guarded("GetClubHeadInfo", static_cast<int>(0), [&] { return core().clubHeadInfo(x, y); });
}

void UnitDriver::GetMultiballFPS(unsigned &fps) {
    guardedVoid("GetMultiballFPS", [&] { fps = core().multiballFps(); });
}

void UnitDriver::SetMultiballFPS(unsigned fps) {
    guardedVoid("SetMultiballFPS", [&] { core().setMultiballFps(fps); });
}

void UnitDriver::GetShotFPS(unsigned &fps) {
    guardedVoid("GetShotFPS", [&] { fps = core().shotFps(); });
}

// Returns the SDK's count, read under the unit lock and narrowed to unsigned. Returns 0 when the
// core finds no ready camera, or on exception.
unsigned UnitDriver::GetLostImageCount() {
    return guarded("GetLostImageCount", static_cast<unsigned>(0u), [&] { return core().lostImageCount(); });
}

unsigned UnitDriver::GetCorruptedImageCount() {
    return guarded("GetCorruptedImageCount", static_cast<unsigned>(0u),
                   [&] { return core().corruptedImageCount(); });
}

int UnitDriver::GetShotCount(uint64_t &count) {
    return guarded("GetShotCount", static_cast<int>(0), [&] { return core().shotCount(count); });
}

int UnitDriver::SetShotCount(uint64_t count) {
    return guarded("SetShotCount", static_cast<int>(0), [&] { return core().setShotCount(count); });
}

void UnitDriver::GetSerialNumber(wchar_t *out) {
    guardedVoid("GetSerialNumber", [&] { core().serialNumber(out); });
}

// The core resets the grab thread's search block-id tracking here, before the stream starts, since
// searchSensor derives each search frame's sensor from it.
int UnitDriver::SetSearch() {
    return guarded("SetSearch", static_cast<int>(0), [&] { return core().setSearch(); });
}

}  // namespace ktr8cam
