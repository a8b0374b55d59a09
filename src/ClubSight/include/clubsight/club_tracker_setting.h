// The club tracker's settings: region of interest, motion-detection intervals, axes, the two sensors'
// calibrations and the log callback.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

/// Receives one log line (UTF-8; the callee owns its copy) and the setting's user pointer. Called
/// synchronously on the thread that called the tracker operation, and only when set.
using ClubTrackerLogFunc = void (*)(std::string line, void *userData);

/// A plain record passed by value; the outside host builds it in place, so its layout is fixed.
///
/// Each calibration holds 21 values: the intrinsic matrix K row by row (9), then the extrinsic matrix
/// [R | t] row by row (R11 R12 R13 t1, R21 R22 R23 t2, R31 R32 R33 t3), where R and t map world points
/// (millimetres) to camera coordinates R·X + t.
struct ClubTrackerSetting {
    int32_t roiX = 0;  ///< left edge of the region of interest, image pixels
    int32_t roiY = 0;
    int32_t roiWidth = 0;  ///< 0 (or a 0 height): the whole image
    int32_t roiHeight = 0;
    /// Smallest time-stamp distance (microseconds) between an image and the references of its motion
    /// mask when both are before the impact, and when either is after it.
    int32_t timeStampIntervalBeforeImpact = 2000;
    int32_t timeStampIntervalAfterImpact = 2000;
    int32_t verticalAxisIndex = 1;         ///< world coordinate (0, 1 or 2) that points up
    int32_t axisDirectionIndex = 2;        ///< world coordinate the swing axis must dominate
    double masterCalibration[21] = {};     ///< sensor 1
    double slaveCalibration[21] = {};      ///< sensor 2
    ClubTrackerLogFunc logFunc = nullptr;  ///< null: no log lines are produced
    void *logUserData = nullptr;           ///< second argument of every logFunc call
};

static_assert(offsetof(ClubTrackerSetting, roiX) == 0);
static_assert(offsetof(ClubTrackerSetting, roiHeight) == 12);
static_assert(offsetof(ClubTrackerSetting, timeStampIntervalBeforeImpact) == 16);
static_assert(offsetof(ClubTrackerSetting, timeStampIntervalAfterImpact) == 20);
static_assert(offsetof(ClubTrackerSetting, verticalAxisIndex) == 24);
static_assert(offsetof(ClubTrackerSetting, axisDirectionIndex) == 28);
static_assert(offsetof(ClubTrackerSetting, masterCalibration) == 32);
static_assert(offsetof(ClubTrackerSetting, slaveCalibration) == 200);
static_assert(offsetof(ClubTrackerSetting, logFunc) == 368);
static_assert(offsetof(ClubTrackerSetting, logUserData) == 376);
static_assert(sizeof(ClubTrackerSetting) == 384);
