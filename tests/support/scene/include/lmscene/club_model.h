// The club: driver, iron, utility and putter heads on a shaft, moving through the ball at a given speed,
// path, attack angle and face angle.
#pragma once

#include <string_view>
#include <vector>

#include "lmscene/geometry.h"

namespace lmscene {

struct Shape;

/// The heads, as (front to back) × (height) × (heel to toe), loft, lie and shaft length: driver a 110 × 60 ×
/// 120 mm painted wood with 10.5° loft on 1110 mm; utility 76 × 40 × 96 mm, 21°, 1000 mm; iron a 20 × 46 ×
/// 76 mm chromed blade, 30°, 950 mm; putter a 24 × 28 × 110 mm blade, 3°, 860 mm, its face bright or dark.
enum class ClubType { Driver, Iron, Utility, Putter };
enum class PutterFace { Bright, Dark };

std::string_view clubTypeName(ClubType type);  ///< "driver", "iron", "utility", "putter"

/// The swing at impact, in the ball's sign conventions: the path is positive when the head moves towards
/// decreasing z, the attack angle positive when it moves upwards (y decreasing), the face angle positive
/// when the face normal points towards decreasing z. The head moves on a straight line at constant speed
/// through the impact point; its orientation stays fixed. A right-handed golfer stands on the +z side of
/// the ball facing −z, so the toe points towards −z and the shaft rises towards the golfer's hands.
struct ClubSwing {
    ClubType type = ClubType::Driver;
    PutterFace putterFace = PutterFace::Bright;  ///< putter only
    double speedMps = 42.0;  ///< a driver's; set it with the type
    double pathDeg = 0.0;
    double attackDeg = 0.0;
    double faceDeg = 0.0;
    bool glint = false;  ///< a polished crown that throws a saturated highlight
};

/// Where the head is: the centre of its body and the centre of its face, world millimetres.
struct ClubPose {
    Vec3 head;
    Vec3 face;
};

/// The shaft's axis: from its end at the heel along `direction` (unit) up to the grip, and its radius.
struct ShaftLine {
    Vec3 base;
    Vec3 direction;
    double lengthMm = 0.0;
    double radiusMm = 0.0;
};

/// The club of one shot. Time runs in microseconds from impact; at t = 0 the face centre touches the back
/// of the resting ball on the line of its centre.
class ClubModel {
public:
    ClubModel(const ClubSwing &swing, Vec3 ballRest, double ballRadiusMm);

    const ClubSwing &swing() const { return swing_; }
    Vec3 travel() const { return travel_; }  ///< unit direction of the head's motion
    Vec3 faceNormal() const { return faceNormal_; }
    ClubPose poseAt(double tUs) const;
    /// The head at address: at rest with its face 10 mm behind the ball.
    ClubPose addressPose() const;

    /// Appends the head and the shaft at a pose, as solids of the renderer tagged with `object`.
    void appendShapes(const ClubPose &pose, int object, std::vector<Shape> &out) const;
    /// The shaft at a pose.
    ShaftLine shaftAt(const ClubPose &pose) const;

private:
    ClubSwing swing_;
    Mat3 axes_;        // head frame, columns: face direction without loft, up, towards the toe
    Mat3 bodyAxes_;    // the head's solid: the head frame turned by the loft for box heads
    Vec3 faceLocal_;   // head centre to face centre, in the head frame
    Vec3 travel_;
    Vec3 faceNormal_;
    Vec3 headAtImpact_;
};

}  // namespace lmscene
