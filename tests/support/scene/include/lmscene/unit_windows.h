// The capture windows a fixed unit programs when it is armed for a resting ball.
#pragma once

#include <cstdint>

namespace lmscene {

/// A rectangle of sensor pixels.
struct Window {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

/// The twelve fields of the unit's initialisation record (TR8CAM_INIT_PARAM), with the launch-monitor
/// SDK's values as defaults.
struct UnitWindowParams {
    uint32_t multiBallWidth = 400;
    uint32_t multiBallHeight = 300;
    uint32_t shotReferenceWidth = 416;
    uint32_t shotWidth = 416;
    uint32_t shotHeight = 300;
    uint32_t sensorWidth = 1280;
    uint32_t sensorHeight = 1024;
    uint32_t shotMarginX = 40;
    uint32_t multiBallMarginX = 40;
    uint32_t traceHeadMode = 0;
    uint32_t traceHeadFrameCount = 0;
    uint32_t traceHeadOffsetXDiff = 0;

    /// The extended swing-motion region: multi-ball and shot windows of 448 × 276.
    static UnitWindowParams extended();
};

/// What the SDK hands to the unit when it arms: a ball's pixel centre and radius per sensor.
struct ReadyBall {
    int x = 0;
    int y = 0;
    unsigned radius = 0;
};

/// The windows of both sensors (index 0 primary, 1 secondary).
struct UnitWindows {
    Window shot[2];
    Window multiBall[2];
    Window clubHead[2];
    int traceHeadFrames = 0;  ///< secondary shot images shifted left, from index 0
    int traceHeadShift = 0;   ///< their shift in pixels

    /// The shot window of one shot image: the sensor's window, shifted left for the secondary sensor's
    /// trace-head images.
    Window shotWindow(int sensor, int index) const;
};

/// The club-head window as the unit takes it (HeadRoiWidth) and as the SDK keeps it.
constexpr int kClubHeadWidthInput = 424;
constexpr int kClubHeadWidth = 416;
constexpr int kClubHeadHeight = 220;

/// The arming arithmetic of the fixed unit: the shot window from the ball minus the margins, the
/// multi-ball window reaching back along the club's path and the club-head window around the primary
/// ball, each rounded to the device's steps (x to multiples of 8, y even) and kept on the sensor.
/// The unit programs its club-head window from the primary ball only; the secondary's is the same rule
/// applied to the secondary ball. With the swing-motion flag the multi-ball window is shot-window wide.
/// `clubHeadWidth` is the width taken (424, or 416 as the SDK keeps the images); the origin is the same.
/// In trace-head mode the first six secondary shot images move left by the device's shift, the
/// initialisation record's X difference rounded up to a multiple of 16.
UnitWindows computeUnitWindows(const UnitWindowParams &p, const ReadyBall balls[2], bool swingMotion = false,
                               int clubHeadWidth = kClubHeadWidthInput);

}  // namespace lmscene
