// CKiv: construction, initialisation, the choice of unit driver, start and stop, re-initialisation for
// larger shot-image counts, and destruction.
#include "kiv/kiv.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "kiv_state.h"
#include "log_category.h"
#include "unit_factory.h"

namespace kiv {
// Defined with the factory seam. Each call asks the factory installed at that moment for a new
// engine, which may be null.
IKtR8Process *createEngine();

// Starts from the parameter defaults. The extended swing-motion region only changes the multi-ball
// and shot image sizes, both to 448 x 276.
TR8CAM_INIT_PARAM defaultUnitParam(bool extendedSwingMotionRoi) {
    TR8CAM_INIT_PARAM p;
    if (extendedSwingMotionRoi) {
        p.nMultiBallWidth = 448;
        p.nMultiBallHeight = 276;
        p.nShotWidth = 448;
        p.nShotHeight = 276;
    }
    return p;
}

// A function-local static, built on first use and shared by every object of the process. It holds
// the start/stop lock and the ball-find counter.
ProcessWide &processWide() {
    static ProcessWide wide;
    return wide;
}

}  // namespace kiv

namespace {

// Both names are matched as substrings of the device name. Both models get 80 shot images in
// Initialize, but only the fixed model sets the hand type.
constexpr const char *kFixedModel = "R8F-2400K-Q731";
constexpr const char *kRacingModel = "R8R-2400K-Q731";

bool contains(const std::string &text, const char *part) {
    return text.find(part) != std::string::npos;
}

// snprintf cuts the text off after 1023 characters and always terminates it, so longer log lines
// lose their end.
std::string format(const char *fmt, auto... args) {
    char text[1024];
    std::snprintf(text, sizeof text, fmt, args...);
    return text;
}

}  // namespace

// The base class has already started the command worker by the time this body runs. Process
// services are installed with the crash filter.
CKiv::CKiv() : s_(std::make_unique<State>()) {
    InstallProcessServices(true);
}

// Hosts that make their objects this way keep the program's own crash handling.
CKiv::CKiv(ESensorType) : s_(std::make_unique<State>()) {
    // Same as the default constructor, except that the crash filter is not installed.
    InstallProcessServices(false);
}

CKiv::~CKiv() {
    State &s = *s_;
    WriteLog("CKiv destructor - Start");
    // This flag is set first, so Stop below skips Abort and Start refuses for the rest of the
    // teardown.
    s.disconnected.store(1);
    SaveLogIndexToKivIniFile();
    // The count is written back only when UpdateShotCount reconciled it. A unit without a serial
    // keeps its own counter.
    if (s.unit && s.shotCountRead) s.unit->SetShotCount(s.totalShotCount);
    s.triggerCheckStop.store(1);
    DeleteTemporaryFlatFieldFile();
    // The sequence threads are joined before the unit is closed and before the buffers they use
    // are released.
    StopSequenceThreads();
    if (s.unit) {
        Stop();
        s.unit->Close();
        s.unit.reset();
    }
    // The engine goes only after the unit and the threads are gone.
    s.engine.reset();
    ReleaseSequenceBuffers();
    {
        std::lock_guard lock(s.swingImageLock);
        s.swingImages.clear();
    }
    WriteLog("CKiv destructor - End");
    // The logger is moved out under the lock and destroyed outside it. A concurrent WriteLog then
    // finds null and drops its line instead of waiting for the destruction.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the writer drains meanwhile
    std::unique_ptr<KtFileLog> log;
    {
        std::lock_guard lock(s.logLock);
        log = std::move(s.log);
    }
    log.reset();
    // Last: a command still being handled finishes while every member exists.
    StopWorker();
}

// logLock orders this call against the logger swaps in Initialize and the destructor. Lines are
// dropped before the first Initialize.
void CKiv::WriteLog(const std::string &text) {
    std::lock_guard lock(s_->logLock);
    if (s_->log) s_->log->AddLine("[CKiv]" + text);
}

// Fixed and racing models are re-initialised from the 40 shot images that ChangeSensorType sets to
// 80. A failure of Reinitialize is not reported.
int CKiv::Initialize(TKIV_INIT_PARAM param) {
    s_->kioskFlag = param.nKioskFlag;
    s_->clubDataSwitch = param.nClubDataMode;
    s_->reserved = param.nReserved;
    if (!Initialize(ESensorType(param.eSensorType), param.strCameraName, param.strImagePath[0],
                    param.strImagePath[1], param.strImagePath[2], param.strImagePath[3]))
        return 0;
    if (contains(param.strCameraName, kFixedModel) || contains(param.strCameraName, kRacingModel)) Reinitialize(80);
    return 1;
}

int CKiv::Initialize(ESensorType type, const std::string &cameraName, const std::string &path1,
                     const std::string &path2, const std::string &path3, const std::string &path4) {
    State &s = *s_;
    // The options and the stored index are read before their values are used below (maxLogNum,
    // fixLogDirIndex).
    ReadOptionFromKivIniFile();
    ReadClubSpeedOffsetFromKivIniFile();
    ReadMultiBallFPSFromKivIniFile();
    ReadLogMaxCountFromKivIniFile();
    ReadLogIndexFromRegistry();

    int position = 0;
    ECAM_HAND_TYPE hand = HAND_TYPE_UNKNOWN;
    // An unknown name fails, except for image-file units. Those keep the previous
    // discoveryPosition and an unknown hand.
    if (GetCameraIndexAndHandTypebyCameraName(position, hand, cameraName)) {
        s.discoveryPosition = position;
    } else if (type != SENSOR_TYPE_IMAGE) {
        return 0;
    }
    LOG(Kiv, Debug) << "Initialize: camera " << cameraName;

    int folder = s.discoveryPosition;
    // With the fixed index, the folder follows the hand: values 0 to 2 are used as they are, and
    // anything else becomes 3. For example, hand 2 gives ShotLog/2/ and SDKLog/2.
    if (s.fixLogDirIndex == 1) folder = (hand >= 0 && hand <= 2) ? int(hand) : 3;
    s.shotLogSubfolder = format("ShotLog/%d/", folder);
    s.sdkLogSubfolder = format("SDKLog/%d", folder);
    BackupFlatFieldFile();

    s.versionText = GetVersionInfo();
    // The old logger stays until the old unit that writes into it is gone.
    std::unique_ptr<KtFileLog> retiredLog;
    {
        // The new logger is built outside the lock. Only the pointer swap happens under logLock,
        // so WriteLog switches to it in one step.
        auto log = std::make_unique<KtFileLog>(s.logRoot, s.sdkLogSubfolder, "",
                                               format("Version info - DLL(%s)", s.versionText.c_str()),
                                               s.maxLogNum);
        std::lock_guard lock(s.logLock);
        retiredLog = std::move(s.log);
        s.log = std::move(log);
    }
    ReadThresholdFromKivIniFile();
    ReadIPRangeFromKivIniFile();
    s.searchStop.store(0);

    // A null engine is allowed, and each engine use below checks for it.
    s.engine.reset(kiv::createEngine());
    // Clears a lost link left by an earlier unit; otherwise the check after the calibration update
    // and Start would refuse.
    s.disconnected.store(0);

    s.shotCountRead = false;  // a new unit: its counter is someone else's until reconciled
    if (!ChangeSensorType(type, cameraName, 40, path1, path2, path3, path4) || !s.unit) return 0;
    // The old unit was closed inside ChangeSensorType, so nothing writes into the retired logger
    // any more.
    retiredLog.reset();

    // Fixed model only: any hand other than left, including an unknown one, runs as right.
    if (contains(cameraName, kFixedModel)) {
        s.leftHanded = hand == HAND_TYPE_LEFT ? 1 : 0;
        s.unit->SetHandType(hand == HAND_TYPE_LEFT ? HAND_TYPE_LEFT : HAND_TYPE_RIGHT);
    }
    if (s.engine) s.engine->m_nErrorRate3DMatching = s.matchingThreshold3D;
    s.unit->SetNumShotImage(s.shotImageCount);
    WriteLog(format("SetNumShotImage(%d)", int(s.shotImageCount)));

    InitCalcVariables();
    CalcSwingMotionInterval();
    InitSwingMotionImg();
    s.shotImagesComplete = std::make_unique<platform::SyncEvent>(true);
    s.allImagesComplete = std::make_unique<platform::SyncEvent>(true);
    // Cleanup clears the unit's shot frames for the current image count, so it comes after
    // SetNumShotImage.
    Cleanup();
    s.unit->SetShotEventCallback(&CKiv::ShotEvent, this);
    s.calConversionResult = SetExposureAndStrobeTimeWithUpdateCalData();
    // A link lost during the calibration update fails the initialisation, and initialised stays
    // unset.
    if (s.disconnected.load() == 1) return 0;
    UpdateShotCount();
    s.initialised.store(1);
    WriteLog("Initialize End");
    return 1;
}

// The current unit is always removed first. After a later failure the object has no unit, or keeps
// one whose Open failed.
int CKiv::ChangeSensorType(ESensorType type, const std::string &cameraName, unsigned imageCount,
                           const std::string &path1, const std::string &path2, const std::string &path3,
                           const std::string &path4) {
    State &s = *s_;
    if (s.unit) {
        // The search works on the unit: it ends before the unit goes.
        {
            // Takes the same process-wide lock as Start and Stop, so neither runs while the search
            // is being ended.
            std::lock_guard lock(kiv::processWide().startStopLock);
            StopSearchBallThread();
        }
        s.unit->Abort();
        s.unit->Close();
        s.unit.reset();
    }
    // Rounds down to an even count, half of it per sensor. For example, 41 becomes 40, which is 20
    // per sensor.
    const unsigned count = imageCount & ~1u;
    kiv::UnitRequest request;
    request.type = type;
    request.param = &s.unitParam;
    request.range = s.ipRange.get();
    {
        std::lock_guard lock(s.logLock);
        request.log = s.log.get();
    }
    switch (type) {
    case SENSOR_TYPE_STANDARD:
        // Club-data mode 1 sets the same trace-head values as the fixed type uses.
        if (s.clubDataSwitch == 1) {
            s.unitParam.nTraceHeadMode = 1;
            s.unitParam.nTraceHeadFrameCount = 6;
            s.unitParam.nTraceHeadOffsetXDiff = 96;
            s.firstClubImageIndex = 6;
        }
        s.unit = kiv::createUnitDriver(request);
        s.shotImageCount = count;
        break;
    case SENSOR_TYPE_IMAGE:
        request.paths[0] = path1;
        request.paths[1] = path2;
        request.paths[2] = path3;
        request.paths[3] = path4;
        s.unit = kiv::createUnitDriver(request);
        // Image-file units always use 24 shot images, whatever imageCount is.
        s.shotImageCount = 24;
        s.imageFileMode = 1;
        if (s.engine) s.engine->Initialize(1900u, 0u);
        break;
    case SENSOR_TYPE_FIXED:
        s.unitParam.nTraceHeadMode = s.useShiftSlaveShotImage == 1 ? 1 : 0;
        s.unitParam.nTraceHeadFrameCount = 6;
        s.unitParam.nTraceHeadOffsetXDiff = 96;
        s.firstClubImageIndex = 6;
        s.unit = kiv::createUnitDriver(request);
        s.shotImageCount = count;
        break;
    default:
        WriteLog(format("ChangeSensorType - no unit driver for sensor type %d", int(type)));
        return 0;
    }
    // A null driver fails here, before sensorType is changed.
    if (!s.unit) return 0;
    s.sensorType = type;
    s.imagesForBall = 24;
    s.unit->SetDisconnectionCallback(&CKiv::CallbackDisconnection, this);
    // When Open fails, the unopened driver stays in unit and sensorType already holds the new
    // type.
    if (!s.unit->Open(cameraName.c_str())) return 0;

    wchar_t version[1024] = {};
    s.unit->GetDeviceVersion(version);
    const std::string deviceVersion = kiv::fromWide(version);
    // The text "M:0" anywhere in the device version turns clubImageSwitch on.
    s.clubImageSwitch = contains(deviceVersion, "M:0") ? 1 : 0;
    if (!deviceVersion.empty()) {
        std::lock_guard lock(s.logLock);
        if (s.log)
            s.log->SetHeader(format("Version info - DLL(%s), Device(%s)", s.versionText.c_str(), deviceVersion.c_str()));
    }
    // With swing-motion firmware, the multi-ball width follows the shot width.
    if (s.unit->IsSwingMotionFWAvailable()) s.unitParam.nMultiBallWidth = s.unitParam.nShotWidth;
    return 1;
}

int CKiv::Start() {
    State &s = *s_;
    // This check comes before the lock, so a missing or lost unit returns at once without waiting
    // for another object's Start or Stop.
    if (!s.unit || s.disconnected.load() == 1) return 0;
    std::lock_guard lock(kiv::processWide().startStopLock);
    WriteLog("Start - Start");
    // While userCallFlag is 1, Start refuses without grabbing.
    if (s.userCallFlag.load() == 1) {
        WriteLog("Start - Already started");
        return 0;
    }
    // The stop request is cleared before the grab and before the search thread starts.
    s.searchStop.store(0);
    if (!s.unit->Grab()) {
        WriteLog("Start - Grab Fail");
        return 0;
    }
    RunSearchBallThread();
    WriteLog("Start - End");
    return 1;
}

int CKiv::Stop() {
    State &s = *s_;
    std::lock_guard lock(kiv::processWide().startStopLock);
    WriteLog("Stop - Start");
    if (!s.unit) {
        WriteLog("Stop - Camera module is NULL");
        return 0;
    }
    StopSearchBallThread();
    // Abort is skipped after a lost link. This includes destruction, which marks the link lost
    // before calling Stop.
    if (s.disconnected.load() == 0) s.unit->Abort();
    WriteLog("Stop - End");
    return 1;
}

// Rebuilds the per-sensor arrays for a new even count. For example, 80 gives 40 shot copies at
// shot size and 40 processed copies at the reference width per sensor.
int CKiv::Reinitialize(unsigned imageCount) {
    State &s = *s_;
    if (!s.unit) {
        WriteLog("_pR8Cam == NULL");
        return 0;
    }
    s.shotImageCount = imageCount & ~1u;
    s.unit->SetNumShotImage(s.shotImageCount);
    WriteLog(format("SetNumShotImage(%d)", int(s.shotImageCount)));
    const unsigned perSensor = s.shotImageCount / 2;
    for (int sensor = 0; sensor < 2; ++sensor) {
        s.shotCopies[sensor] = std::vector<KtImage>(perSensor);
        s.processedCopies[sensor] = std::vector<KtImage>(perSensor);
        for (unsigned i = 0; i < perSensor; ++i) {
            s.shotCopies[sensor][i].CreateImage(s.unitParam.nShotWidth, s.unitParam.nShotHeight, 1);
            s.processedCopies[sensor][i].CreateImage(s.unitParam.nShotReferenceWidth, s.unitParam.nShotHeight, 1);
        }
        // One empty region list per image, matching the copies above.
        s.roiLists[sensor].assign(perSensor, {});
    }
    ReadSwingMotionSizeFromKivIniFile();
    CalcSwingMotionInterval();
    InitSwingMotionImg();
    Cleanup();
    return 1;
}

void CKiv::Cleanup() {
    State &s = *s_;
    // This counter is process-wide, so resetting it here also resets it for every other object.
    kiv::processWide().ballFindCounter.store(0);
    for (int sensor = 0; sensor < 2; ++sensor) {
        s.readyPos[sensor][0] = s.readyPos[sensor][1] = 0;
        s.readyRadius[sensor] = 0;
        s.markerFlag[sensor] = 0;
        s.currentPos[sensor] = {};
        s.previousPos[sensor] = {};
        s.searchRect[sensor] = {};
        s.roiRect[sensor] = {};
    }
    // The unit's shot frames are cleared only outside image-file mode, for both sensors up to half
    // the shot image count.
    if (!s.imageFileMode && s.unit) {
        for (int sensor = 0; sensor < 2; ++sensor)
            for (unsigned i = 0; i < s.shotImageCount / 2; ++i)
                if (KtImage *image = s.unit->GetShotFrame(ECAM_POS(sensor), i)) image->Clear();
    }
    std::lock_guard lock(s.swingImageLock);
    for (KtImage &image : s.swingImages)
        image.Clear();
}

void CKiv::StopSequenceThreads() {
    State &s = *s_;
    StopSearchBallThread();  // also when the unit is gone already
    // Each waits for its thread however long it takes, logging when the usual bound has passed.
    s.collectorThread.join(std::chrono::milliseconds(100));
    s.triggerCheckThread.join(std::chrono::milliseconds(10000));
    s.postProcessThread.join(std::chrono::milliseconds(1000));
    s.clubSpeedThread.join(std::chrono::milliseconds(1000));
}

void CKiv::ReleaseSequenceBuffers() {
    State &s = *s_;
    for (int sensor = 0; sensor < 2; ++sensor) {
        s.shotCopies[sensor].clear();
        s.processedCopies[sensor].clear();
        s.roiLists[sensor].clear();
    }
    {
        // The last shot and the club record are cleared together under shotRecordLock, so a reader
        // holding that lock sees both or neither.
        std::lock_guard lock(s.shotRecordLock);
        s.lastShot.reset();
        s.clubRecord = nullptr;
    }
    ClearShotDebugInfo(s.shotDebug.get());
    s.shotDebug.reset();
    s.shotImagesComplete.reset();
    s.allImagesComplete.reset();
    // The address range given to the unit driver is freed only here, after the unit is gone.
    s.ipRange.reset();
}
