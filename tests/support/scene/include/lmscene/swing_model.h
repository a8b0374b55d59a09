// The swing mode: the club's shaft and head turning about a pivot on the line of the shaft, and the swing
// frames both sensors take of it at the multi-ball rate.
#pragma once

#include <vector>

#include "lmscene/club_model.h"
#include "lmscene/frame.h"
#include "lmscene/rig.h"
#include "lmscene/unit_windows.h"

namespace lmscene {

struct Shape;

/// What the swing mode adds to a scene. Off by default, so that the club moves on its straight path.
///
/// The pivot lies on the line of the shaft at impact, `pivotBeyondGripMm` beyond the grip (the golfer's
/// lead shoulder). The club turns rigidly about the axis through the pivot that makes its head move along
/// the swing's travel at impact: axis = unit(travel × shaft direction). Radius and speed are the club
/// tracker's: the radius is the resting ball's distance from the pivot, and the angular velocity makes
/// that radius times the rate the swing's club speed.
///
/// The swing frames: `images` per sensor at the capture's multi-ball rate from `firstUs` (microseconds
/// from impact); the secondary's this much later; on a window of `width` × `height` that holds the resting
/// ball `ballRight` pixels from its right and `ballBelow` from its bottom edge (x a multiple of 8, y even,
/// on the sensor). The images named in `exposureJumps` are taken by both sensors with the exposure (mat
/// and strobe) times `exposureGain`.
struct SwingSpec {
    bool enabled = false;
    double pivotBeyondGripMm = 400.0;
    int images = 6;
    double firstUs = -7000.0;
    double secondaryOffsetUs = 4.0;  ///< the club tracker pairs images at most 10 µs apart
    int width = 640;
    int height = 400;
    int ballRight = 100;
    int ballBelow = 100;
    std::vector<int> exposureJumps;
    double exposureGain = 1.5;
};

/// The club of a swing-mode scene. Time runs in microseconds from impact; at t = 0 the club stands as the
/// club model has it at impact.
class SwingModel {
public:
    SwingModel(const ClubModel &club, Vec3 ballRest, double pivotBeyondGripMm);

    Vec3 pivot() const { return pivot_; }
    Vec3 axis() const { return axis_; }  ///< unit, right-handed with the angular velocity
    double radiusMm() const { return radiusMm_; }
    double angularVelocity() const { return radPerUs_; }            ///< radians per microsecond
    double clubHeadSpeed() const { return radPerUs_ * radiusMm_; }  ///< millimetres per microsecond

    /// The turn of the club from its impact pose at time t.
    Mat3 rotationAt(double tUs) const;
    ClubPose poseAt(double tUs) const;
    ShaftLine shaftAt(double tUs) const;
    /// The club's solids at time t, tagged with `object`.
    void appendShapes(double tUs, int object, std::vector<Shape> &out) const;

private:
    Vec3 turned(const Mat3 &r, Vec3 p) const;

    ClubModel club_;
    ClubPose impact_;
    Vec3 pivot_;
    Vec3 axis_;
    double radiusMm_ = 0.0;
    double radPerUs_ = 0.0;
};

/// The shaft as a sensor sees it: the projection of its axis and its silhouette's outlines. Not present
/// when the sensor sits inside the shaft's cylinder or behind either end.
ShaftTruth shaftTruth(const Sensor &sensor, const ShaftLine &shaft);

/// The swing window of a sensor around the resting ball's ready position.
Window swingWindow(const SwingSpec &spec, const ReadyBall &ball, const Sensor &sensor);

}  // namespace lmscene
