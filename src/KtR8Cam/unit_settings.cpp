// UnitCore: exposure, strobe, LED lines, gain, hand type, identity, the shot counter, the calibration
// record, flat-field transfers and the forced trigger.
#include <cstdio>
#include <cstring>

#include "feature_io.h"
#include "ktr8cam/device_maintenance.h"
#include "platform/key_store.h"
#include "platform/module.h"
#include "unit_core.h"
#include "unit_text.h"

namespace ktr8cam {

namespace {

// Device address of the 8-byte shot counter that shotCount and setShotCount transfer.
constexpr int64_t kShotCounterAddress = 0x100003F7;
// The calibration record crosses to the device byte for byte, at its full in-memory size.
constexpr size_t kCalRecordBytes = sizeof(TCAL_RESULT);
// 300000 ms, that is five minutes, given to the update function as its timeout.
constexpr unsigned kFlatFieldTimeoutMs = 300000;
constexpr size_t kTextChars = 1023;

const char *sourceOf(ECAM_POS sensor) {
    // Any other position gives null, and setGain and gain then log "Unexpected case."
    return sensor == CAM_POS_PRIMARY ? "Master" : sensor == CAM_POS_SECONDARY ? "Slave" : nullptr;
}

/// The LED line of a sensor: LineOut1 drives the primary's strobe, LineOut0 the secondary's.
const char *lineOf(ECAM_POS sensor) {
    return sensor == CAM_POS_SECONDARY ? "LineOut0" : "LineOut1";
}

}  // namespace

int UnitCore::width(unsigned &value) {
    std::lock_guard unit(unitLock_);
    KTSDK::KtCamera *camera = camera_.load();
    // Returns 1 only when a camera is present and the SDK call succeeds.
    return camera && camera->GetWidth(&value) == KTSDK::RESULT_SUCCESS ? 1 : 0;
}

int UnitCore::height(unsigned &value) {
    std::lock_guard unit(unitLock_);
    KTSDK::KtCamera *camera = camera_.load();
    return camera && camera->GetHeight(&value) == KTSDK::RESULT_SUCCESS ? 1 : 0;
}

// Copies the record into a local buffer first and sends all kCalRecordBytes bytes as
// DeviceUserInfo. Without a camera or a record, nothing is sent.
int UnitCore::setCalData(const TCAL_RESULT *record) {
    std::lock_guard unit(unitLock_);
    KTSDK::KtCamera *camera = camera_.load();
    if (!camera || !record) return 0;
    char bytes[kCalRecordBytes] = {};
    std::memcpy(bytes, record, kCalRecordBytes);
    return camera->SetCustomCommand("DeviceUserInfo", bytes, kCalRecordBytes, true, true) ==
                   KTSDK::RESULT_SUCCESS
               ? 1
               : 0;
}

int UnitCore::getCalData(TCAL_RESULT *record) {
    std::lock_guard unit(unitLock_);
    KTSDK::KtCamera *camera = camera_.load();
    if (!camera || !record) return 0;
    char bytes[kCalRecordBytes] = {};
    uint64_t size = kCalRecordBytes;
    const KTSDK::RESULT r =
        camera->GetCustomCommand("DeviceUserInfo", bytes, &size, KTSDK::GET_CUSTOM_COMMAND_VALUE);
    // The record takes what came, zeros elsewhere: a failed read leaves no older version behind.
    std::memcpy(record, bytes, kCalRecordBytes);
    return r == KTSDK::RESULT_SUCCESS ? 1 : 0;
}

void UnitCore::deviceVersion(wchar_t *out) {
    std::lock_guard unit(unitLock_);
    // A feature that cannot be read becomes empty text.
    toWide(read("DeviceVersion", 1024).value_or(""), out, kTextChars);
}

void UnitCore::serialNumber(wchar_t *out) {
    std::lock_guard unit(unitLock_);
    toWide(read("DeviceSerialNumber", 1024).value_or(""), out, kTextChars);
}

// Returns 0 until open has read the MAC. Dashes become colons, so "AA-BB" is handed out as
// "AA:BB".
int UnitCore::macAddress(wchar_t *out) {
    std::lock_guard unit(unitLock_);
    if (macText_.empty()) return 0;
    std::string text = macText_;
    for (char &c : text)
        if (c == '-') c = ':';
    toWide(text, out, kTextChars);
    return 1;
}

// Only nLinkSpeed is filled in; the other fields of info keep what the caller gave them.
int UnitCore::connectionInfo(TCONNECTION_INFO &info) {
    std::lock_guard unit(unitLock_);
    const std::optional<std::string> speed = read("DeviceLinkSpeed", 1024);
    if (!speed) return 0;
    info.nLinkSpeed = uint32_t(decimalValue(*speed));
    return 1;
}

void UnitCore::setDevMode(int mode) {
    std::lock_guard unit(unitLock_);
    (void)write("GevGVCPHeartbeatDisable", mode != 0 ? "1" : "0");
}

// Writes Slave and then Master, so Master stays selected afterwards. member changes only when a
// camera exists.
void UnitCore::setForBothSensors(const char *feature, unsigned value, unsigned &member) {
    std::lock_guard unit(unitLock_);
    if (!camera_.load()) return;
    for (const char *source : {"Slave", "Master"}) {
        (void)write("SourceSelector", source);
        (void)write(feature, int64_t(value));
    }
    // The next Grab writes it again.
    member = value;
}

// Reads from whichever source is selected, which after setForBothSensors is Master. Without a
// camera, value keeps what the caller put in it.
void UnitCore::readOfSelectedSensor(const char *feature, unsigned &value) {
    std::lock_guard unit(unitLock_);
    if (!camera_.load()) return;
    value = unsigned(readNumber(feature, 512));
}

void UnitCore::setExposureTime(unsigned exposure) {
    setForBothSensors("ExposureTime", exposure, exposure_);
}

void UnitCore::exposureTime(unsigned &exposure) {
    readOfSelectedSensor("ExposureTime", exposure);
}

void UnitCore::setStrobeOutWidth(unsigned width) {
    setForBothSensors("StrobeOutWidth", width, strobe_);
}

void UnitCore::strobeOutWidth(unsigned &width) {
    readOfSelectedSensor("StrobeOutWidth", width);
}

void UnitCore::setLed(ECAM_POS sensor, int on) {
    std::lock_guard unit(unitLock_);
    if (!camera_.load()) return;
    (void)write("LineSelector", lineOf(sensor));
    (void)write("LineSource", on == 1 ? "StrobeOut" : "Off");
}

void UnitCore::led(ECAM_POS sensor, int &on) {
    std::lock_guard unit(unitLock_);
    if (!camera_.load()) return;
    // The caller's LineSelector is saved and restored, so reading one sensor's LED leaves the
    // selection unchanged.
    const std::string kept = read("LineSelector", 512).value_or("");
    (void)write("LineSelector", lineOf(sensor));
    on = read("LineSource", 512).value_or("") == "StrobeOut" ? 1 : 0;
    (void)write("LineSelector", kept.c_str());
}

void UnitCore::setGain(ECAM_POS sensor, double gain) {
    std::lock_guard unit(unitLock_);
    if (!camera_.load()) return;
    const std::string kept = read("SourceSelector", 512).value_or("");
    if (const char *source = sourceOf(sensor)) {
        (void)write("SourceSelector", source);
        char text[64];
        // %lf writes six decimals: 1.5 goes out as "1.500000".
        std::snprintf(text, sizeof text, "%lf", gain);
        (void)write("Gain", text);
    } else {
        writeLog("Unexpected case.");
    }
    (void)write("SourceSelector", kept.c_str());
    // Stored even when the position is unexpected and no gain was written.
    gain_ = gain;
}

void UnitCore::gain(ECAM_POS sensor, double &gain) {
    std::lock_guard unit(unitLock_);
    if (!camera_.load()) return;
    const std::string kept = read("SourceSelector", 512).value_or("");
    // Preset to 0, so an unexpected position or an unreadable Gain both give 0.
    gain = 0.0;
    if (const char *source = sourceOf(sensor)) {
        (void)write("SourceSelector", source);
        gain = std::strtod(read("Gain", 512).value_or("0").c_str(), nullptr);
    } else {
        writeLog("Unexpected case.");
    }
    (void)write("SourceSelector", kept.c_str());
}

// The kiosk unit writes LeftHanded, then the unit code derived from it, then the mirroring, and
// saves all three. The standard unit keeps only LeftHanded. Any other kind records the hand in
// memory, where types other than LEFT and RIGHT change nothing.
void UnitCore::setHandType(ECAM_HAND_TYPE type) {
    std::lock_guard unit(unitLock_);
    if (!camera_.load()) return;
    if (kiosk()) {
        const char *left = type == HAND_TYPE_LEFT ? "1" : "0";
        (void)write("LeftHanded", left);
        setHandTypeToDeviceUserID();
        (void)write("ReverseX", left);
        saveUserSet();
        return;
    }
    if (model_.kind == UnitModel::Kind::Standard) {
        // The standard unit keeps its hand on the device, across power cycles.
        (void)write("LeftHanded", type == HAND_TYPE_LEFT ? "1" : "0");
        saveUserSet();
        return;
    }
    if (type == HAND_TYPE_RIGHT) leftHanded_ = 0;
    if (type == HAND_TYPE_LEFT) leftHanded_ = 1;
}

void UnitCore::handType(ECAM_HAND_TYPE &type) {
    if (handOnDevice()) {
        std::lock_guard unit(unitLock_);
        if (!camera_.load()) return;
        const std::optional<std::string> left = read("LeftHanded", 1024);
        // Only a value of 1 reads as left; any other number reads as right.
        type = !left ? HAND_TYPE_DEFAULT : decimalValue(*left) == 1 ? HAND_TYPE_LEFT : HAND_TYPE_RIGHT;
        return;
    }
    type = leftHanded_ ? HAND_TYPE_LEFT : HAND_TYPE_RIGHT;
}

// Takes the hand from the in-memory leftHanded_, not from the device.
void UnitCore::saveHandTypeToDeviceUserID() {
    std::lock_guard unit(unitLock_);
    if (!camera_.load()) return;
    (void)write("DeviceUserID", leftHanded_ ? "R8F_L" : "R8F_R");
    saveUserSet();
}

void UnitCore::setHandTypeToDeviceUserID() {
    std::lock_guard unit(unitLock_);
    if (!camera_.load()) return;
    const std::string left = read("LeftHanded", 512).value_or("");
    // Unlike the other writers, this one does not save the user set; its callers run saveUserSet
    // after it.
    writeLog("SetHandTypeToDeviceUserID %s", left.c_str());
    // The code follows the device's hand, so a left-handed unit keeps "R8_L".
    (void)write("DeviceUserID", decimalValue(left) == 1 ? "R8_L" : "R8_R");
}

// Selects UserSet1, saves the current features into it and makes it the default set.
void UnitCore::saveUserSet() {
    (void)write("UserSetSelector", "UserSet1");
    (void)write("UserSetSave", "");
    (void)write("UserSetDefault", "UserSet1");
}

void UnitCore::setMemberDeviceId(const wchar_t *id) {
    memberDeviceId_ = fromWide(id);
}

// Assembles the counter little-endian. Bytes 0x10 0x02 followed by six zeros give 0x0210, which is
// 528. A failed read leaves count at 0.
int UnitCore::shotCount(uint64_t &count) {
    std::lock_guard unit(unitLock_);
    KTSDK::KtCamera *camera = camera_.load();
    if (!camera) return 0;
    uint8_t bytes[8] = {};
    int64_t size = sizeof bytes;
    const KTSDK::RESULT r = camera->ReadData(bytes, kShotCounterAddress, &size);
    count = 0;
    if (r == KTSDK::RESULT_SUCCESS)
        for (int i = 7; i >= 0; --i)
            count = count << 8 | bytes[i];
    return r == KTSDK::RESULT_SUCCESS ? 1 : 0;
}

int UnitCore::setShotCount(uint64_t count) {
    std::lock_guard unit(unitLock_);
    KTSDK::KtCamera *camera = camera_.load();
    if (!camera) return 0;
    uint8_t bytes[8];
    // The same little-endian order as shotCount: 528 goes out as 0x10 0x02 followed by six zeros.
    for (int i = 0; i < 8; ++i)
        bytes[i] = uint8_t(count >> (8 * i));
    uint64_t size = sizeof bytes;
    return camera->WriteData(bytes, kShotCounterAddress, &size) == KTSDK::RESULT_SUCCESS ? 1 : 0;
}

void UnitCore::forceTrigger() {
    std::lock_guard unit(unitLock_);
    KTSDK::KtCamera *camera = camera_.load();
    if (!camera) return;
    // Without a stored word, or with an empty one, the trigger is only logged and nothing reaches
    // the UART.
    auto word = platform::KeyStore::readString(kKtR8CamSettingsKey, kSerialAccessWordValue);
    if (!word || word->empty()) {
        writeLog("ForceTrigger : no serial access word is set (%s), nothing sent", kSerialAccessWordValue);
        return;
    }
    std::string unlock = "aar " + *word;
    (void)camera->SetUARTCustomCommand(unlock.c_str());
    // The word stays nowhere behind.
    std::fill(unlock.begin(), unlock.end(), '\0');
    // Both copies are overwritten right after the send; the optional itself is kept.
    std::fill(word->begin(), word->end(), '\0');
    (void)camera->SetUARTCustomCommand("wfpga 0x3600 1");
    writeLog("Force Trigger!!");
}

// The device handle is taken under the unit lock, which is released before the library loads.
// Other calls to the unit are therefore not held up for the whole transfer, which may run up to
// the timeout.
void UnitCore::transferFlatField(int kind, const wchar_t *path) {
    DEV_HANDLE device = nullptr;
    {
        std::lock_guard unit(unitLock_);
        KTSDK::KtCamera *camera = camera_.load();
        if (!camera || camera->GetDeviceHandle(&device) != KTSDK::RESULT_SUCCESS) return;
    }
    // The outside library lives beside this one and is loaded only for the transfer.
    const std::filesystem::path folder =
        platform::Module::folderOf(reinterpret_cast<const void *>(&resultText));
    auto module = platform::Module::load(folder, kDeviceMaintenanceFile);
    if (!module) {
        writeLog("%s : %s not loaded (%s)", kUpdateDeviceExport, kDeviceMaintenanceFile,
                 module.error().text.c_str());
        return;
    }
    auto update = module->function<KtUpdateDeviceFn>(kUpdateDeviceExport);
    if (!update) {
        writeLog("%s : not in %s", kUpdateDeviceExport, kDeviceMaintenanceFile);
        return;
    }
    (void)(*update)(kind, device, fromWide(path).c_str(), 0, kFlatFieldTimeoutMs);
}

void UnitCore::downloadFfc(const wchar_t *path) {
    // Direction: from the file at path to the device.
    transferFlatField(kUpdateKindFlatFieldToDevice, path);
}

void UnitCore::uploadFfc(const wchar_t *path) {
    // Direction: from the device to the file at path.
    transferFlatField(kUpdateKindFlatFieldFromDevice, path);
}

}  // namespace ktr8cam
