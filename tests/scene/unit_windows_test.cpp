// The fixed unit's arming arithmetic: window origins from the ball, rounded to the device's steps and kept
// on the sensor.
#include <gtest/gtest.h>

#include "lmscene/unit_windows.h"

namespace {

using lmscene::ReadyBall;
using lmscene::UnitWindowParams;

// Checks how `computeUnitWindows` places the shot, multi-ball and club-head windows around a ready
// ball. It also checks how those windows are snapped to the device's steps and clamped to the 1280
// x 1024 sensor. The table drives one loop over the default parameters, with the expected origins
// for the primary sensor. Separate tests cover the swing-motion club-head width, the extended
// parameter set and the trace-head shift. The trace-head shift moves only the secondary sensor's
// first six shot windows.
struct WindowCase {
    const char *name;
    ReadyBall primary;
    int shotX, shotY;      // primary shot window
    int multiX, multiY;    // primary multi-ball window
    int headX, headY;      // club-head window
};
// Case names state the arithmetic where it is not obvious. Balls 500 and 501 both land on 456. The
// bottom-right corner's shot origin 864, 724 equals 1280 - 416 and 1024 - 300, so the window stays
// inside the sensor.
const WindowCase kCases[] = {
    {"middle", {500, 400, 10}, 456, 250, 136, 250, 112, 290},
    {"left of 461 rounds down to 456", {501, 400, 10}, 456, 250, 136, 250, 112, 290},
    {"top of -3 becomes -2, then 0", {500, 147, 10}, 456, 0, 136, 0, 112, 36},
    {"top-left corner", {20, 100, 10}, 0, 0, 0, 0, 0, 0},
    {"bottom-right corner", {1250, 1000, 10}, 864, 724, 888, 850, 856, 804},
    {"club head rounds up: 700 + 30 - 424 = 306 becomes 312", {700, 500, 10}, 656, 350, 336, 350, 312, 390},
};

TEST(UnitWindows, OriginsFollowTheArmingArithmetic) {
    for (const WindowCase &c : kCases) {
        SCOPED_TRACE(c.name);
        // The secondary ball sits 8 pixels to the right of the primary. Only index 0 of each
        // window set is checked here, so the secondary's position only has to be valid.
        const ReadyBall balls[2] = {c.primary, {c.primary.x + 8, c.primary.y, c.primary.radius}};
        const lmscene::UnitWindows w = lmscene::computeUnitWindows(UnitWindowParams{}, balls);
        EXPECT_EQ(w.shot[0].x, c.shotX);
        EXPECT_EQ(w.shot[0].y, c.shotY);
        EXPECT_EQ(w.shot[0].width, 416);
        EXPECT_EQ(w.shot[0].height, 300);
        EXPECT_EQ(w.multiBall[0].x, c.multiX);
        EXPECT_EQ(w.multiBall[0].y, c.multiY);
        EXPECT_EQ(w.multiBall[0].width, 400);
        EXPECT_EQ(w.clubHead[0].x, c.headX);
        EXPECT_EQ(w.clubHead[0].y, c.headY);
        EXPECT_EQ(w.clubHead[0].width, lmscene::kClubHeadWidthInput);
        EXPECT_EQ(w.clubHead[0].height, lmscene::kClubHeadHeight);
        // The default parameters leave the trace-head mode off, so no trace-head frames are
        // planned.
        EXPECT_EQ(w.traceHeadFrames, 0);
    }
}

TEST(UnitWindows, SwingMotionExtendedRegionAndKeptClubHeadWidth) {
    const ReadyBall balls[2] = {{500, 400, 10}, {500, 400, 10}};
    // Passing true and `kClubHeadWidth` widens window set 1 to 416 without moving its origin. This
    // shows that the width and the origin are computed separately.
    const lmscene::UnitWindows swing = lmscene::computeUnitWindows(UnitWindowParams{}, balls, true, lmscene::kClubHeadWidth);
    EXPECT_EQ(swing.multiBall[1].width, 416);
    EXPECT_EQ(swing.multiBall[1].x, 136);  // the origin keeps the multi-ball width's shift
    EXPECT_EQ(swing.clubHead[1].width, 416);
    EXPECT_EQ(swing.clubHead[1].x, 112);

    const lmscene::UnitWindows ext = lmscene::computeUnitWindows(UnitWindowParams::extended(), balls);
    // The sum 428 is not on the device's step, so the origin rounds down to 424.
    EXPECT_EQ(ext.shot[0].x, 424);  // 500 + 416 - 40 - 448 = 428
    EXPECT_EQ(ext.shot[0].y, 262);  // 400 - 138
    EXPECT_EQ(ext.shot[0].width, 448);
    EXPECT_EQ(ext.shot[0].height, 276);
    // Here 92 rounds down to 88 in the same way.
    EXPECT_EQ(ext.multiBall[0].x, 88);   // 500 + 40 - 448 = 92
    EXPECT_EQ(ext.multiBall[0].y, 262);  // trunc(400 - 138)
    // A ball near the far corner pushes the extended window past the sensor edge. The origin is
    // pulled back so the window ends exactly at 1280 and 1024.
    const ReadyBall corner[2] = {{1270, 1020, 10}, {1270, 1020, 10}};
    const lmscene::UnitWindows far = lmscene::computeUnitWindows(UnitWindowParams::extended(), corner);
    EXPECT_EQ(far.shot[0].x, 1280 - 448);
    EXPECT_EQ(far.shot[0].y, 1024 - 276);
}

TEST(UnitWindows, TraceHeadShiftsTheSecondarysFirstSixShotWindows) {
    const ReadyBall balls[2] = {{500, 400, 10}, {500, 400, 10}};
    struct Case {
        uint32_t diff;
        int shift;
    };
    // A diff of 96 or 16 is used as is, but 97 becomes 112, so a diff that is off the 16-pixel
    // grid moves up to the next multiple of 16.
    for (const Case c : {Case{96, 96}, Case{97, 112}, Case{16, 16}}) {
        UnitWindowParams p;
        p.traceHeadMode = 1;
        p.traceHeadOffsetXDiff = c.diff;
        const lmscene::UnitWindows w = lmscene::computeUnitWindows(p, balls);
        EXPECT_EQ(w.traceHeadShift, c.shift) << c.diff;
        // Windows 0 to 5 of the secondary sensor are shifted left; window 6 keeps the unshifted
        // 456.
        EXPECT_EQ(w.shotWindow(1, 5).x, 456 - c.shift) << c.diff;
        EXPECT_EQ(w.shotWindow(1, 6).x, 456) << c.diff;
        EXPECT_EQ(w.shotWindow(0, 0).x, 456) << "the primary is never shifted";
    }
    UnitWindowParams p;
    p.traceHeadMode = 1;
    p.traceHeadOffsetXDiff = 96;
    const ReadyBall nearEdge[2] = {{100, 400, 10}, {100, 400, 10}};
    // Near the left edge, 56 - 96 would go negative, so the shifted origin is clamped to 0.
    EXPECT_EQ(lmscene::computeUnitWindows(p, nearEdge).shotWindow(1, 0).x, 0);
}

}  // namespace
