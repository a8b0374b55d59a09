// CKiv: the unit's calibration record (version conversion, search parameters and regions, engine set-up,
// exposure and gains), the position correction, the object's own triangulation and the working buffers.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <thread>

#include <opencv2/core.hpp>

#include "kiv/kiv.h"
#include "kiv_calibration.h"
#include "kiv_state.h"
#include "log_category.h"
#include "picto/picto_core.h"
#include "shared/ini.h"

namespace {

namespace fs = std::filesystem;

// Looked up through findNoCase, so any spelling differing only in case is found.
constexpr const char *kCalOptionsName = "Calibration_option.ini";
// Pixels trimmed from each sensor edge by searchRegionFromReady.
constexpr int kRegionMargin = 80;

/// The entry of folder whose name equals name without regard to case: the calibration tool and the SDK
/// spell the options file differently. The exact spelling wins; absent, the exact path.
fs::path findNoCase(const fs::path &folder, const std::string &name) {
    std::error_code ec;
    const fs::path exact = folder / name;
    // The exact name is checked first, so a sibling that differs only in case never wins over it.
    if (fs::exists(exact, ec)) return exact;
    auto lower = [](std::string v) {
        for (char &c : v) c = char(std::tolower(static_cast<unsigned char>(c)));
        return v;
    };
    const std::string wanted = lower(name);
    // An error while opening or advancing the listing ends the scan; the exact path is then
    // returned even though it does not exist, and the reader sees a missing file.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (lower(it->path().filename().string()) == wanted) return it->path();
    }
    return exact;
}

cv::Mat cameraMatrix(const float focal[2], const float principal[2]) {
    // Row-major 3×3 intrinsic matrix with zero skew.
    return (cv::Mat_<float>(3, 3) << focal[0], 0.0f, principal[0], 0.0f, focal[1], principal[1], 0.0f, 0.0f, 1.0f);
}

/// Which field makes a sensor block unusable for geometry, or null.
const char *unusableField(const TCAMERA_INFO &block) {
    float focal[2];
    // Only the focal lengths are checked: a zero, negative, NaN or infinite value refuses the
    // block. The principal point and rotation are not inspected.
    CalCopyOut(&block, offsetof(TCAMERA_INFO, focalLength), focal);
    if (!std::isfinite(focal[0]) || focal[0] <= 0.0f) return "focal length x";
    if (!std::isfinite(focal[1]) || focal[1] <= 0.0f) return "focal length y";
    return nullptr;
}

}  // namespace

std::optional<CRect> kiv::searchRegionFromReady(const int32_t rect[4], unsigned width, unsigned height) {
    CRect r;
    // Each edge is pulled inward to the margin. For example, rect (50, 100, 1300, 900) on a
    // 1280×1024 sensor gives (80, 100, 1200, 900). An all-zero rect gives left 80 but right 0, so
    // nullopt is returned.
    r.left = std::max(rect[0], kRegionMargin);
    r.top = std::max(rect[1], kRegionMargin);
    r.right = std::min(rect[2], int(width) - kRegionMargin);
    r.bottom = std::min(rect[3], int(height) - kRegionMargin);
    if (r.left >= r.right || r.top >= r.bottom) return std::nullopt;
    return r;
}

int CKiv::ConvertCalData() {
    State &s = *s_;
    if (!s.unit) return 0;
    TCAL_RESULT read;
    // A failed read returns before versionChecked is touched, so that field keeps its previous
    // record.
    if (!s.unit->GetCalData(&read)) return 0;
    // Gains start at 1.0; the converted record takes whatever values GetGain leaves here.
    double gain[2] = {1.0, 1.0};
    s.unit->GetGain(CAM_POS_PRIMARY, gain[0]);
    s.unit->GetGain(CAM_POS_SECONDARY, gain[1]);

    const auto *old = reinterpret_cast<const uint8_t *>(&read);
    TCAL_RESULT converted;
    auto *out = reinterpret_cast<uint8_t *>(&converted);
    // An untagged leading word counts as version 0, which ends in the "Unknown" branch.
    const uint8_t version = HasCalRecordTag(read.tagVersion) ? CalRecordVersion(read.tagVersion) : 0;
    // A record already in the current layout is kept exactly as read.
    if (version == 7) {
        WriteLog("There is not need to convert the cal data.");
        s.versionChecked = read;
        return 1;
    }
    if (version != 5 && version != 6) {
        WriteLog("Unknown Cal Data.");
        return 0;
    }
    WriteLog("ConvertCalData()");
    WriteLog(version == 5 ? "The structure type is TCAL_RESULT_v05." : "The structure type is TCAL_RESULT_v06.");
    // The target is zeroed first, so every byte the old layout lacks starts at 0 before the gains
    // are set.
    std::memset(out, 0, kCalRecordSize);
    if (version == 5) {
        // The old blocks end at the correction angle: no distortion, no gain.
        std::memcpy(out + 4, old + 4, 95);
        // The v05 blocks are shorter, so each sensor block and the trailing 36 bytes move to
        // shifted offsets in the current layout. The v06 branch keeps the same offsets and copies
        // longer blocks.
        std::memcpy(out + 147, old + 107, 95);
        std::memcpy(out + 290, old + 210, 36);
    } else {
        std::memcpy(out + 4, old + 4, 135);
        std::memcpy(out + 147, old + 147, 135);
        std::memcpy(out + 290, old + 290, 36);
    }
    // Neither old layout carries a gain, so the unit's current gains are written in.
    converted.master.gain = gain[0];
    converted.slave.gain = gain[1];
    // The leading word stays 0: that is what marks the record as converted here.
    s.versionChecked = converted;
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    return 1;
}

int CKiv::UpdateCalData() {
    State &s = *s_;
    if (!ConvertCalData()) return 0;
    TCAL_RESULT record = s.versionChecked;
    // A record tagged with the current version is read again from the unit. A converted record,
    // whose leading word is 0, is used as converted.
    if (record.tagVersion == CalRecordTagWord(kCalRecordVersion)) {
        if (!s.unit->GetCalData(&record)) return 0;
    }

    // A default or zero record has no camera model and an empty ready rectangle: refuse it before the
    // engine or the search sees it.
    const TCAMERA_INFO *blocks[2] = {&record.master, &record.slave};
    CRect regions[2];
    // Both blocks are checked before any state changes, so a refusal leaves calibration, calParam,
    // correctionFactor and the search rectangles as they were.
    for (int k = 0; k < 2; ++k) {
        const char *prefix = k == 0 ? "primary " : "secondary ";
        if (const char *field = unusableField(*blocks[k])) {
            WriteLog(std::string("UpdateCalData: unusable calibration, ") + prefix + field);
            return 0;
        }
        int32_t rect[4];
        CalCopyOut(blocks[k], offsetof(TCAMERA_INFO, readyRect), rect);
        const std::optional<CRect> region =
            kiv::searchRegionFromReady(rect, s.unitParam.nSensorWidth, s.unitParam.nSensorHeight);
        if (!region) {
            WriteLog(std::string("UpdateCalData: unusable calibration, ") + prefix + "ready rectangle");
            return 0;
        }
        regions[k] = *region;
    }

    s.calibration = record;
    for (int k = 0; k < 2; ++k) {
        // The first sizeof(TCAL_SENSOR_PARAM) bytes of each block are copied byte for byte into
        // the engine's sensor parameters.
        std::memcpy(&s.calParam.sensor[k], blocks[k], sizeof(TCAL_SENSOR_PARAM));
        float factor[3];
        CalCopyOut(blocks[k], offsetof(TCAMERA_INFO, correctionFactor), factor);
        s.correctionFactor.sensor[k] = {factor[0], factor[1], factor[2]};
    }

    int ballType = 0;
    if (s.engine) {
        char folder[260] = {};
        s.engine->GetPreDefinedPath(folder, 1);
        // Forced termination, so a path that fills all 260 characters still ends.
        folder[sizeof folder - 1] = '\0';
        const fs::path options = findNoCase(folder, kCalOptionsName);
        const CIni ini(options.string().c_str());
        // Left-handed records read BALL_TYPE_LEFT, others BALL_TYPE; a missing key yields "0".
        const char *key = record.gpData.handType == HAND_TYPE_LEFT ? "BALL_TYPE_LEFT" : "BALL_TYPE";
        std::string value = ini.ReadString("BallType", key, "0");
        if (value.size() > 260) value.resize(260);
        // The value is cut to 260 characters before atoi; text that is not a number gives 0, and
        // only 1 selects the other ball type.
        ballType = std::atoi(value.c_str());
    }
    WriteLog(std::string("Ball Type : ") + (ballType == 1 ? "Pelk" : "Sorv"));

    TR8_PROCESS_INIT_PARAM init;
    init.pCalParam = &s.calParam;
    init.pCorrectionFactor = &s.correctionFactor;
    init.nSensorCount = 2;
    // Club type 0 gives 330 and any other type 1900, the same pair GetClubType checks against.
    init.nShotFps = s.clubType.load() == 0 ? 330 : 1900;
    init.nBallType = ballType == 1 ? 1 : 0;
    init.nClubDataMode = s.clubDataSwitch;
    init.nFixedUnit = s.sensorType == SENSOR_TYPE_FIXED ? 1 : 0;
    init.nTimeoutMs = 1000;
    if (s.engine) {
        LOG(Kiv, Debug) << " _pR8Process->Initialize(processInitParam) Start";
        s.engine->Initialize(&init);
        LOG(Kiv, Debug) << " _pR8Process->Initialize(processInitParam) End";
        std::lock_guard<std::mutex> lock(s.shotRecordLock);
        // The club record is allocated once, and only while clubImageSwitch is 0. The lock is held
        // because GetClubInfo copies it under the same lock.
        if (!s.clubRecord && s.clubImageSwitch == 0) s.clubRecord = s.engine->AllocateClubInfoStructure();
        LOG(Kiv, Debug) << "AllocateClubInfoStructure End";
    }

    for (int k = 0; k < 2; ++k) {
        // Image-file mode uses fixed search values instead of the calibrated diameters and
        // threshold.
        if (s.imageFileMode) {
            s.searchBallParam[k][0] = 60;
            s.searchBallParam[k][1] = 40;
            s.searchBallParam[k][2] = 35;
        } else {
            s.searchBallParam[k][0] = blocks[k]->maxBallDiameter;
            s.searchBallParam[k][1] = blocks[k]->minBallDiameter;
            s.searchBallParam[k][2] = blocks[k]->intensityThreshold;
        }
        // These are the regions computed and validated in the check loop above.
        s.searchRect[k] = regions[k];
    }
    return 1;
}

int CKiv::SetExposureAndStrobeTimeWithUpdateCalData() {
    State &s = *s_;
    // If the update fails, neither exposure nor gain is sent to the unit.
    if (UpdateCalData() != 1) return 0;
    const uint32_t exposure = s.calibration.gpData.exposureTime;
    // Exposure is applied only from 5 to 60 inclusive; outside that range the unit keeps its
    // current setting.
    if (exposure >= 5 && exposure <= 60) s.unit->SetExposureAndStrobe(exposure);
    const double gains[2] = {s.calibration.master.gain, s.calibration.slave.gain};
    for (int k = 0; k < 2; ++k) {
        // Gains are applied only strictly between 0.9 and 1.4: 1.0 is applied, 1.4 is not.
        if (gains[k] > 0.9 && gains[k] < 1.4) s.unit->SetGain(ECAM_POS(k), gains[k]);
    }
    return 1;
}

int CKiv::IsCorrectionFactorAvailable(const TCAL_RESULT *record) {
    if (!record) return 0;
    for (const TCAMERA_INFO *block : {&record->master, &record->slave}) {
        float factor[3];
        CalCopyOut(block, offsetof(TCAMERA_INFO, correctionFactor), factor);
        for (float v : factor) {
            // Each of the six factors, three per block, must lie outside ±0.001; a single
            // near-zero value makes the whole record unavailable.
            if (v >= -0.001f && v <= 0.001f) return 0;
        }
    }
    return 1;
}

void CKiv::CorrectBallPosition(const TCAL_RESULT &record, int sensor, float x, float y, float &correctedX,
                               float &correctedY) {
    // The outputs are left unchanged for an invalid sensor, unavailable factors or a failed
    // correction, so callers should preset them to the input position.
    if (sensor != 0 && sensor != 1) return;
    if (!IsCorrectionFactorAvailable(&record)) return;
    const TCAMERA_INFO &block = sensor == 0 ? record.master : record.slave;
    float focal[2], principal[2], factor[3];
    CalCopyOut(&block, offsetof(TCAMERA_INFO, focalLength), focal);
    CalCopyOut(&block, offsetof(TCAMERA_INFO, principalPoint), principal);
    CalCopyOut(&block, offsetof(TCAMERA_INFO, correctionFactor), factor);
    double outX = 0.0, outY = 0.0;
    // The factors are passed in the order third, first, second.
    if (!PictoCore::CoordinateCorrection(factor[2], factor[0], factor[1], cameraMatrix(focal, principal), x, y,
                                         outX, outY))
        return;
    correctedX = float(outX);
    correctedY = float(outY);
}

void CKiv::Trans2DTo3D(const CPoint *points, const TCAL_PARAM *parameters, double *xyz) {
    if (!points || !parameters || !xyz) return;
    cv::Mat K[2], cameraToWorld[2], centre[2], pixel[2];
    for (int k = 0; k < 2; ++k) {
        const TCAL_SENSOR_PARAM &p = parameters->sensor[k];
        K[k] = cameraMatrix(p.fFocalLength, p.fPrincipalPoint);
        // The nine floats read row by row are the camera-to-world rotation R; the stored position is the
        // world-to-camera translation t, so the camera centre is -R * t.
        cameraToWorld[k] = cv::Mat(3, 3, CV_32F, const_cast<float *>(p.fRotation)).clone();
        const cv::Mat worldToCameraTranslation = cv::Mat(3, 1, CV_32F, const_cast<float *>(p.fPosition)).clone();
        // For example, R as the identity with t = (0, 0, -100) puts the camera centre at (0, 0,
        // 100).
        centre[k] = -cameraToWorld[k] * worldToCameraTranslation;
        // Homogeneous pixel coordinate (x, y, 1) for this sensor's point.
        pixel[k] = (cv::Mat_<float>(3, 1) << float(points[k].x), float(points[k].y), 1.0f);
    }
    cv::Mat result;
    float gap = 0.0f;
    // On failure xyz is left untouched.
    if (!PictoCore::Coordinate2DTO3D(K[0], cameraToWorld[0], centre[0], pixel[0], K[1], cameraToWorld[1], centre[1],
                                     pixel[1], result, gap))
        return;
    cv::Mat asDouble;
    // The result is widened to double, and its first three elements are written out.
    result.convertTo(asDouble, CV_64F);
    for (int i = 0; i < 3; ++i) xyz[i] = asDouble.at<double>(i);
}

void CKiv::InitCalcVariables() {
    State &s = *s_;
    const TR8CAM_INIT_PARAM &u = s.unitParam;
    // The debug record is allocated on the first call only and reset on every call.
    if (!s.shotDebug) s.shotDebug = std::make_unique<TSHOT_DEBUG_INFO>();
    *s.shotDebug = TSHOT_DEBUG_INFO{};
    std::memset(s.readyPos, 0, sizeof s.readyPos);
    std::memset(s.readyRadius, 0, sizeof s.readyRadius);
    std::memset(s.markerFlag, 0, sizeof s.markerFlag);
    std::memset(s.searchBallParam, 0, sizeof s.searchBallParam);
    std::memset(s.shotBallParam, 0, sizeof s.shotBallParam);
    s.movingThreshold[0] = s.movingThreshold[1] = 0.0;
    for (int k = 0; k < 2; ++k) {
        s.currentPos[k] = CPoint{};
        s.previousPos[k] = CPoint{};
        s.searchRect[k] = CRect{};
    }

    // Ring count comes from the process-wide value that ReadOptionFromKivIniFile stores from
    // MULTIBALL_NUM.
    const unsigned rings = kiv::processWide().multiBallCount.load();
    auto images = [](std::vector<KtImage> &v, size_t count, unsigned w, unsigned h) {
        v = std::vector<KtImage>(count);
        for (KtImage &img : v) img.CreateImage(w, h, 1);
    };
    images(s.readyImages, 2, u.nSensorWidth, u.nSensorHeight);
    images(s.multiBallImages, rings, u.nMultiBallWidth, u.nMultiBallHeight);
    images(s.multiBallRaw, rings, u.nMultiBallWidth, u.nMultiBallHeight);
    // Reference images are always 220 rows high, whatever the options say.
    images(s.primaryImages, rings, u.nShotReferenceWidth, 220);

    // Handedness comes from the leftHanded flag, because the calibration record is cleared at the
    // end of this method.
    const ECAM_HAND_TYPE hand = s.leftHanded ? HAND_TYPE_LEFT : HAND_TYPE_RIGHT;
    const char *handText = hand == HAND_TYPE_LEFT ? "LEFT" : "RIGHT";
    WriteLog(std::string("HandType : ") + handText);
    const unsigned pixels = u.nSensorWidth * u.nSensorHeight;
    char line[160];
    for (int k = 0; k < 2; ++k) {
        s.brightness[k].reset();
        // Brightness data is loaded only when the engine reports that the file exists; background
        // images below are attempted whenever an engine is present.
        if (!s.engine || !s.engine->IsBrightnessDataFileExist(ECAM_POS(k), hand)) continue;
        auto data = std::make_unique<double[]>(pixels);
        double *buffer = data.get();
        // A load counts only if it succeeded and left the pointer on this buffer. Otherwise the
        // buffer is freed and the slot stays empty.
        const bool loaded = s.engine->LoadBrightnessData(&buffer, pixels, ECAM_POS(k), hand) && buffer == data.get();
        std::snprintf(line, sizeof line, loaded ? "BRIGHTNESS_DATA:: Load Brightness Data (%d). HandType[%s]"
                                                : "BRIGHTNESS_DATA:: Fail to Load Brightness Data (%d). HandType[%s]",
                      k, handText);
        WriteLog(line);
        if (loaded) s.brightness[k] = std::move(data);
    }
    for (int k = 0; k < 2; ++k) {
        s.background[k].reset();
        if (!s.engine) continue;
        auto data = std::make_unique<uint8_t[]>(pixels);
        uint8_t *buffer = data.get();
        const bool loaded = s.engine->LoadBackgroundImage(&buffer, pixels, ECAM_POS(k), hand) && buffer == data.get();
        std::snprintf(line, sizeof line, loaded ? "IA_DATA:: Load Brightness Data (%d). HandType[%s]"
                                                : "IA_DATA:: Fail to Load Brightness Data (%d). HandType[%s]",
                      k, handText);
        WriteLog(line);
        if (loaded) s.background[k] = std::move(data);
    }
    // The calibration record is zeroed, so UpdateCalData must run again before it is used.
    std::memset(static_cast<void *>(&s.calibration), 0, sizeof s.calibration);
}
