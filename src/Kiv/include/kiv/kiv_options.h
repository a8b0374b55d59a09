// The SDK's options file and its stored counters: the keys read from "Kiv_Option.ini" with their
// defaults, the allowed-address text, and the key-store key of the log index, shot count and serial.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "ktr8cam/kt_r8cam.h"
#include "shared/export.h"

namespace kiv {

/// Relative to the working folder, as hosts have always placed it.
inline const std::filesystem::path kOptionsFile = "./Kiv_Option.ini";
inline constexpr const char *kCountersKey = "HKEY_CURRENT_USER\\Software\\Kestrana\\Kiv";

/// Every key of the options file with its default; a value that is not a number reads as 0.
struct KivOptions {
    // [DEVEL]
    int multiBallNum = 14;
    int swingMotionImageWidth = 800;
    int swingMotionImageHeight = 210;
    int swingMotionType = 0;
    int swingMotionImageCount = 27;
    int swingMotionExtendedRoi = 0;
    int searchMarkerBallOnly = 0;
    int useShiftSlaveShotImage = 0;  ///< 1 only for the value 1
    float clubSpeedRatio = 1.0f;
    float clubSpeedOffset = 0.0f;
    int multiBallFpsFixed = 500;
    int multiBallFps = 5;
    // [LOG]
    int nextIdx = 0;
    int fixLogDirIndex = 0;       ///< 1 only for the value 1
    int saveReadyImageFirst = 0;  ///< 1 only for the value 1
    int maxLogNum = 3000;
    int maxShotLogNum = 100;
    int dumpFileWrite = 1;        ///< 1 only for the value 1
    // [THRESHOLD]
    int errorRate3DMatching = 0;
};

/// Reads every key; `threshold3D` is the matching threshold's default (the value the object holds).
QS_EXPORT KivOptions readKivOptions(const std::filesystem::path &file, int threshold3D);

/// [NETWORK] IP_RANGE; when it is empty, "*.*.*.*" is written under that key and returned.
QS_EXPORT std::string readIPRangeText(const std::filesystem::path &file);

/// "a.b.c.d", each part "*", "n" or "low-high"; at most four parts, missing ones allow every value. A part
/// whose number lies above 255, or whose low end lies above its high end, allows every value too and is
/// described in `refused` (empty when nothing was refused).
QS_EXPORT TDEVICE_IP_RANGE ConvertStringToIPRange(const std::string &text, std::string *refused);

}  // namespace kiv
