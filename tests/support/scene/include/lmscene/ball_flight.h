// The ball's flight: launch from speed and angles, spin from rate and axis, position and orientation in time.
#pragma once

#include "lmscene/geometry.h"

namespace lmscene {

/// The struck ball. Angles follow the calculator: the launch angle is positive when y decreases along
/// the flight (the ball rises), the direction angle positive when z decreases.
///
/// Spin: the axis lies perpendicular to the flight. At an axis angle of 0 it is the pure back-spin axis
/// b = unit(d × up), d the flight direction and up = (0, −1, 0), about which the ball turns right-handed
/// so that its top moves backwards; the axis angle tilts it towards s = d × b (downwards for a level
/// flight): axis = cos(a)·b + sin(a)·s. Back spin = rate·cos(a), side spin = rate·sin(a); a positive
/// side spin curves the ball towards decreasing z, the same side as a positive direction angle.
struct BallLaunch {
    Vec3 rest{0.0, -21.34, 0.0};  ///< the resting ball's centre, world millimetres
    double speedMps = 60.0;
    double launchDeg = 12.0;
    double directionDeg = -3.0;
    double spinRpm = 3000.0;
    double spinAxisDeg = 5.0;
    /// Along +y; 0 for a straight flight. A ball that comes down rolls on at the height of a ball lying on
    /// the mat (or of its resting height, when that is lower).
    double gravityMps2 = 9.81;
    Mat3 startOrientation;      ///< ball frame to world at rest and at impact
};

/// Time runs in microseconds from impact (t = 0): the ball rests before it and flies after it.
class BallFlight {
public:
    explicit BallFlight(const BallLaunch &launch);

    const BallLaunch &launch() const { return launch_; }
    Vec3 direction() const { return direction_; }  ///< unit vector of the launch velocity
    Vec3 spinAxis() const { return spinAxis_; }    ///< unit vector, right-handed with the rate
    double backSpinRpm() const;
    double sideSpinRpm() const;

    Vec3 centreAt(double tUs) const;
    Mat3 orientationAt(double tUs) const;  ///< ball frame to world

private:
    BallLaunch launch_;
    Vec3 direction_;
    Vec3 spinAxis_;
};

/// Unit vector of a flight with the given launch and direction angles (calculator convention).
Vec3 flightDirection(double launchDeg, double directionDeg);

}  // namespace lmscene
