// Window origins as the fixed unit's arming computes them.
#include "lmscene/unit_windows.h"

#include <cmath>

namespace lmscene {

namespace {

// Division truncates toward zero, so 5 becomes 4 and −3 becomes −2; makeMultipleOf8 behaves the
// same way, so −5 becomes 0.
int makeEven(int v) { return 2 * (v / 2); }                 // C++ division truncates toward zero
int makeMultipleOf8(int v) { return 8 * (v / 8); }
// Returns v clamped to [0, limit], and 0 when the limit itself is negative: 700 with limit 640
// gives 640, and −5 gives 0.
int clampTo(int v, int limit) {
    if (v > limit) return limit < 0 ? 0 : limit;
    return v < 0 ? 0 : v;
}

}  // namespace

UnitWindowParams UnitWindowParams::extended() {
    UnitWindowParams p;
    p.multiBallWidth = 448;
    p.multiBallHeight = 276;
    p.shotWidth = 448;
    p.shotHeight = 276;
    return p;
}

Window UnitWindows::shotWindow(int sensor, int index) const {
    Window w = shot[sensor == 1 ? 1 : 0];
    // Only the secondary's first traceHeadFrames frames move left, by traceHeadShift, and never
    // past x = 0.
    if (sensor == 1 && index < traceHeadFrames) w.x = w.x > traceHeadShift ? w.x - traceHeadShift : 0;
    return w;
}

UnitWindows computeUnitWindows(const UnitWindowParams &p, const ReadyBall balls[2], bool swingMotion,
                               int clubHeadWidth) {
    const int f0 = int(p.multiBallWidth), f1 = int(p.multiBallHeight), f2 = int(p.shotReferenceWidth);
    const int f3 = int(p.shotWidth), f4 = int(p.shotHeight), f5 = int(p.sensorWidth), f6 = int(p.sensorHeight);
    const int f7 = int(p.shotMarginX), f8 = int(p.multiBallMarginX);
    UnitWindows w;
    for (int i = 0; i < 2; ++i) {
        const int x = balls[i].x, y = balls[i].y;
        // x is the ball's x plus the reference width minus the margin and the window width,
        // truncated to a multiple of 8 and clamped so the window fits the sensor width; y centres
        // the window on the ball, made even and clamped the same way.
        w.shot[i] = {clampTo(makeMultipleOf8(x + f2 - f7 - f3), f5 - f3), clampTo(makeEven(y - f4 / 2), f6 - f4), f3,
                     f4};

        int mx = makeMultipleOf8(x + f8 - f0);
        // The multi-ball origin is clamped to [0, sensor width] and [0, sensor height], not
        // reduced by the window size.
        mx = mx < 0 ? 0 : (mx > f5 ? f5 : mx);
        int my = makeEven(int(std::trunc(double(y) - 0.5 * double(f1))));
        my = my < 0 ? 0 : (my > f6 ? f6 : my);
        w.multiBall[i] = {mx, my, swingMotion ? f3 : f0, f1};

        // The unit takes one radius, the primary's, for both sensors.
        const int diameter = 2 * int(balls[0].radius);
        // A club-head x that is not a multiple of 8 is moved to the next multiple up (453 becomes
        // 456). It is then floored at 0 and pulled back so the input width fits the sensor.
        int hx = x + 3 * diameter / 2 - kClubHeadWidthInput;
        if (hx % 8 != 0) hx = 8 * (hx / 8) + 8;
        if (hx < 0) hx = 0;
        if (hx + kClubHeadWidthInput > f5) hx = f5 - kClubHeadWidthInput;
        // The top sits 110 pixels above the ball row, truncated, made even, and kept inside the
        // sensor's height.
        int hy = makeEven(int(std::trunc(double(y) - 110.0)));
        if (hy < 0) hy = 0;
        if (hy + kClubHeadHeight > f6) hy = f6 - kClubHeadHeight;
        w.clubHead[i] = {hx, hy, clubHeadWidth, kClubHeadHeight};
    }
    if (p.traceHeadMode == 1) {
        w.traceHeadFrames = 6;
        // Only trace-head mode 1 sets the count of shifted frames and the shift, scaled by 16 from
        // the offset difference plus 15.
        w.traceHeadShift = int(16 * ((p.traceHeadOffsetXDiff + 15) / 16));
    }
    return w;
}

}  // namespace lmscene
