// Calibration records of a rig, in the current layout (version 7) and in the older layouts 6 to 3, as raw
// 512-byte blocks and as scrambled record files.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>

#include "lmscene/rig.h"
#include "lmscene/scene.h"
#include "shared/result.h"
#include "shared/tcal_result.h"

namespace lmscene {

using CalRecordBytes = std::array<uint8_t, kCalRecordSize>;

/// What a calibration run adds to the rig's geometry. The time is fixed, so records are reproducible.
struct CalRunData {
    int64_t calibrationTime = 1704067200;  ///< 2024-01-01 00:00:00 UTC
    uint32_t exposureUs = 30;
    int32_t calibrationFactor[4] = {800, 300, 200, 250};  ///< H, A, C, D
    uint32_t handType = 1;  ///< right
    uint32_t ballType = 0;
    uint8_t maxBallDiameter[2] = {62, 62};
    uint8_t minBallDiameter[2] = {40, 40};
    uint8_t intensityThreshold[2] = {35, 35};
    int32_t readyRect[2][4] = {{80, 80, 1200, 944}, {80, 80, 1200, 944}};
};

/// The run data of a scene: its ball type, ball diameters around the resting ball's disc (±20 %) and
/// ready rectangles around it.
CalRunData calRunDataFor(const Scene &scene);

/// A version-7 record of the rig: per sensor its intrinsics, distortion and [R | t] (world to camera, t =
/// −R·C) stored column by column; the factory data hold the same extrinsics; gains 1.0.
TCAL_RESULT makeCalRecord(const Rig &rig, const CalRunData &run);

/// The record laid out in an older version's format (7 returns it as it is):
/// - 6: bytes 0 to 325 of version 7, no factory data;
/// - 5: 103-byte sensor blocks without distortion (primary at 4 with its gain at 99, secondary at 107
///   with its gain at 202), calibration time at 210, exposure 218, calibration factor 222, hand type 238,
///   ball type 242;
/// - 4: 95-byte sensor blocks without distortion and gain (primary at 4, secondary at 99); the
///   calibration-run data stay at their version-7 offsets 290 to 325, where the image-file unit's
///   conversion, which moves only the sensor blocks, leaves them;
/// - 3: the same sensor blocks, calibration time at 194, exposure 202, calibration factor 206, no hand
///   and ball type.
/// The leading word carries the version; other versions fail.
shared::Result<CalRecordBytes> calRecordBytes(const TCAL_RESULT &record, int version);

/// Writes versions 7, 6, 5, 4 and 3 of the record into `dir`: "CalRecord_v07.bin" and so on as raw
/// blocks (what a unit's DeviceUserInfo holds) and "CalRecord_v07.dat" and so on scrambled with the
/// record files' mask.
shared::Status writeCalRecordFiles(const std::filesystem::path &dir, const TCAL_RESULT &record);

/// The file names of one version: raw and scrambled.
std::filesystem::path calRecordRawName(int version);
std::filesystem::path calRecordFileName(int version);

}  // namespace lmscene
