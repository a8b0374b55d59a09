// UnitCore: the state and the operations of a camera unit driver over one camera of the camera SDK.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "ktgige/kt_camera.h"
#include "ktgige/kt_types.h"
#include "ktr8cam/kt_r8cam.h"
#include "picto/kt_buffer.h"
#include "picto/kt_event.h"

class CKtGigESystemHolder;

namespace ktr8cam {

/// What tells the unit models apart.
struct UnitModel {
    enum class Kind { Fixed, Standard, Kiosk };
    Kind kind = Kind::Fixed;
    const char *className = "CKtR8CamHDFixed";  ///< in the destructor's lines
    const char *tag = "[CKtR8CamHDFixed]";      ///< before every log line
};

/// A window origin on a sensor.
struct Origin {
    uint32_t x = 0, y = 0;
};

/// Thread contract: the user-thread operations that reach the camera hold `unitLock_` (recursive); Close
/// takes it on whichever thread closes; the SDK's grab thread (onImage) and device-event thread
/// (onTraceEnd) never take it: they read the camera, rings, counters and flags, which are set before
/// the stream starts or are atomics. The holder's lock is taken inside the unit lock.
class UnitCore {
public:
    UnitCore(CKtR8Cam &self, const UnitModel &model, TR8CAM_INIT_PARAM *param, const TDEVICE_IP_RANGE &range,
             KtFileLog *log);
    ~UnitCore();

    // Lifetime, open, close, discovery.
    int initialize(TR8CAM_INIT_PARAM *param);
    int deinitialize();
    /// The driver's destructor: logs, closes a camera left open, deinitializes.
    void destroy();
    int open(const char *deviceName);
    int close();
    int discovery(std::list<KTR8CAM_INFO> &units);
    int probeHandType(unsigned index, ECAM_HAND_TYPE &type);
    std::recursive_mutex &unitLock() { return unitLock_; }

    // Sequence states and windows.
    int grab();
    int setIdle();
    int setSearch();
    int abort();
    int setReady(CPoint *ballPos, unsigned *radius, unsigned shotFps);
    /// SequenceState read now; `status` untouched without a camera.
    void camStatus(ECAM_STATUS &status);
    void readyBallInfo(unsigned &x, unsigned &y, ECAM_POS sensor) const;
    void shotOffsetInfo(unsigned &x, unsigned &y, ECAM_POS sensor, int index) const;
    int multiBallInfo(unsigned &x, unsigned &y) const;
    int clubHeadInfo(unsigned &x, unsigned &y) const;
    int clubPathHeight(unsigned &first, unsigned &second) const;
    void setNumShotImage(unsigned count) { shotImageCount_ = count; }
    void setMultiballFps(unsigned fps) { multiBallFps_ = fps; }
    unsigned multiballFps() const { return multiBallFps_; }
    unsigned shotFps() const { return shotFps_[0]; }
    void setTriggerThresholds(unsigned first, unsigned second);

    // Images and events.
    KtImage *latestPreviewFrame(ECAM_POS sensor);
    KtImage *shotFrame(ECAM_POS sensor, unsigned index);
    int isShotTriggerOn() const { return shotTrigger_.load(); }
    int isConnected() const { return connected_.load(); }
    unsigned lostImageCount();
    unsigned corruptedImageCount();
    void setShotEventCallback(ShotEventCallbackFn callback, void *user);
    void setDisconnectionCallback(DisconnectionCallbackFn callback, void *user);
    void capturedEvent(const SNIFF_TRIGGER::PACKET_HEADER *header, const SNIFF_TRIGGER::EVENT_CMD *command);

    // Device settings and data.
    int width(unsigned &value);
    int height(unsigned &value);
    int setCalData(const TCAL_RESULT *record);
    int getCalData(TCAL_RESULT *record);
    void deviceVersion(wchar_t *out);
    void serialNumber(wchar_t *out);
    int macAddress(wchar_t *out);
    int connectionInfo(TCONNECTION_INFO &info);
    void setDevMode(int mode);
    void setLogHandle(KtFileLog *log) { log_.store(log); }
    void setExposureTime(unsigned exposure);
    void exposureTime(unsigned &exposure);
    void setStrobeOutWidth(unsigned width);
    void strobeOutWidth(unsigned &width);
    void setLed(ECAM_POS sensor, int on);
    void led(ECAM_POS sensor, int &on);
    void setGain(ECAM_POS sensor, double gain);
    void gain(ECAM_POS sensor, double &gain);
    void setHandType(ECAM_HAND_TYPE type);
    void handType(ECAM_HAND_TYPE &type);
    void saveHandTypeToDeviceUserID();
    /// The kiosk unit's code from the device's LeftHanded: "R8_L" for 1, else "R8_R"; not saved.
    void setHandTypeToDeviceUserID();
    void setMemberDeviceId(const wchar_t *id);
    int shotCount(uint64_t &count);
    int setShotCount(uint64_t count);
    void forceTrigger();
    void downloadFfc(const wchar_t *path);
    void uploadFfc(const wchar_t *path);
    int isSwingMotionAvailable() const { return swingMotion_; }

    /// printf-style line for the lent logger, prefixed with the model's tag; nothing without a logger.
    void writeLog(const char *format, ...) __attribute__((format(printf, 2, 3)));

private:
    // SDK callbacks.
    static void imageCallback(KTSDK::OBJECT_INFO *record, KTSDK::IMAGE_INFO *frame);
    static void disconnectCallback(KTSDK::OBJECT_INFO *record, KTSDK::DISCONNECT_INFO info);
    static void traceEndCallback(char *name, KtGenICam::EVENT_DATA *data);
    void onImage(const KTSDK::IMAGE_INFO &frame);
    void onSearchFrame(const KTSDK::IMAGE_INFO &frame, uint64_t stampUs);
    void onMultiBallFrame(const KTSDK::IMAGE_INFO &frame, unsigned sensor, uint64_t stampUs);
    void onShotFrame(const KTSDK::IMAGE_INFO &frame, unsigned sensor, uint64_t stampUs);
    void fillMissingShot(unsigned sensor, uint32_t blockId, uint32_t width, uint32_t height);
    void reportShotImage(unsigned sensor, uint32_t index);
    void onDisconnect();
    void onTraceEnd(uint16_t eventId);
    uint64_t timestampUs(uint64_t ticks) const;
    /// The sensor of a search frame: the parity of a frame count that runs on where the 16-bit block id
    /// wraps from 65535 to 1.
    unsigned searchSensor(uint32_t blockId);

    // Open steps.
    bool openable();
    void readIdentity(const char *deviceName);
    void findAdapterName(const char *deviceName);
    bool addressAllowed(const char *deviceName);
    void programInitialFeatures();
    void standardOpenSteps();
    /// Whether the hand type lives on the device (LeftHanded) rather than in the driver.
    bool handOnDevice() const { return model_.kind != UnitModel::Kind::Fixed; }
    bool kiosk() const { return model_.kind == UnitModel::Kind::Kiosk; }
    /// The kiosk unit's lost-image line and its damaged frames; false when the frame is dropped.
    bool kioskFrameChecks(const KTSDK::IMAGE_INFO &frame);
    /// SequenceState read now (without the unit lock: the device-event thread reads it too).
    ECAM_STATUS readSequenceState(KTSDK::KtCamera *camera);
    bool cameraReady() const;

    // Feature access on the open camera.
    KTSDK::RESULT write(const char *name, const char *value, bool verify = true);
    KTSDK::RESULT write(const char *name, int64_t value, bool verify = true);
    std::optional<std::string> read(const char *name, size_t capacity);
    int64_t readNumber(const char *name, size_t capacity);
    /// Writes a feature for "Slave" and then "Master" and keeps the value in `member`.
    void setForBothSensors(const char *feature, unsigned value, unsigned &member);
    /// Reads a feature of the sensor selected now; `value` untouched without a camera.
    void readOfSelectedSensor(const char *feature, unsigned &value);
    /// The unit behind an SDK callback record; null before Open has finished.
    static UnitCore *unitOf(KTSDK::OBJECT_INFO *record);
    /// UserSetSelector "UserSet1", UserSetSave, UserSetDefault "UserSet1".
    void saveUserSet();
    /// KtUpdateDevice of the maintenance library beside this one; only logged when it is missing.
    void transferFlatField(int kind, const wchar_t *path);

    CKtR8Cam &self_;
    const UnitModel model_;

    CKtGigESystemHolder *holder_ = nullptr;
    std::atomic<KTSDK::KtCamera *> camera_{nullptr};
    std::unique_ptr<KTSDK::OBJECT_INFO> record_;  // the SDK callbacks' user pointer
    KtBuffer searchRings_[2];
    KtBuffer shotRings_[2];
    KtEvent searchEvents_[2];
    // The newest search image of each sensor once it is whole: the ring hands its write image out as
    // the read image before the grab thread has filled it.
    std::atomic<KtImage *> latestSearch_[2] = {nullptr, nullptr};
    std::atomic<uint32_t> shotImageCount_{20};
    uint32_t shotFps_[2] = {1900, 0};
    uint64_t tickFrequency_ = 0;  // device ticks per second, read at Open
    std::atomic<ShotEventCallbackFn> shotCallback_{nullptr};
    std::atomic<void *> shotUser_{nullptr};
    std::atomic<DisconnectionCallbackFn> disconnectionCallback_{nullptr};
    std::atomic<void *> disconnectionUser_{nullptr};
    int leftHanded_ = 0;
    std::atomic<int> shotTrigger_{0};
    std::atomic<int> status_{0};  // ECAM_STATUS last read or set
    std::atomic<int> opened_{0};
    std::atomic<int> connected_{0};
    Origin readyOrigin_[2];
    Origin multiBallOrigin_;
    std::atomic<unsigned> multiBallFps_{0};
    Origin clubHeadOrigin_;
    std::atomic<KtFileLog *> log_{nullptr};
    unsigned exposure_ = 60;
    unsigned strobe_ = 120;
    double gain_ = 1.0;
    unsigned thresholds_[2] = {0, 0};
    uint32_t messageHostPort_ = 0;
    std::string macText_;
    std::string deviceUserId_;  // as read at Open
    int swingMotion_ = 0;
    std::atomic<uint32_t> shotCounters_[2];
    TDEVICE_IP_RANGE range_;
    TR8CAM_INIT_PARAM *param_ = nullptr;
    std::recursive_mutex unitLock_;  // guards the camera's close and every user-thread use of it
    std::string memberDeviceId_;
    TVERSION_INFO mcuVersion_, fpgaVersion_;
    bool earlyMcu_ = false;  // standard units: "M:0" in the version text
    // Grab thread only (reset by SetSearch before the stream starts).
    std::atomic<uint32_t> searchLastBlockId_{0};
    std::atomic<uint32_t> searchWraps_{0};
    uint64_t lastLostImages_ = 0;  // kiosk: the SDK's lost-image count at the last frame
    // Set while a close runs, so the connection-check thread does not wait for it.
    std::atomic<bool> closing_{false};
};

/// A camera-SDK RESULT's text, "(null)" for values without one.
const char *resultText(int result);

}  // namespace ktr8cam
