// Writes a shot to a folder: the image-file unit's files, the kit's other windows, the truth and the
// calibration records.
#pragma once

#include <filesystem>

#include "lmscene/scene.h"
#include "shared/result.h"

namespace lmscene {

/// Into `dir` (created when missing):
/// - the files the image-file unit reads: "Ready_MASTER_0.tif" and "Ready_SLAVE_0.tif" (full 8-bit
///   frames of the resting ball), "AdjustBrightness_Shot_PRIMARY_%02d.bmp" and
///   "AdjustBrightness_Shot_SECONDARY_%02d.bmp" for the shot images 0 to 11 (fewer when the capture
///   takes fewer);
/// - the multi-ball and club-head windows of both sensors, "MultiBall_PRIMARY_%02d.bmp",
///   "ClubHead_SECONDARY_%02d.bmp" and so on;
/// - with the swing mode, the swing frames "Swing_PRIMARY_%02d.bmp" and "Swing_SECONDARY_%02d.bmp";
/// - "truth.json" with the truth of every image written;
/// - the calibration records of the rig (see calibration_records.h).
/// The bytes depend only on the scene's spec and seed.
shared::Status writeShotFolder(const Scene &scene, const std::filesystem::path &dir);

}  // namespace lmscene
