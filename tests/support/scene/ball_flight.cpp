// Ball position and orientation over time.
#include "lmscene/ball_flight.h"

#include <algorithm>

#include "picto/marker_design.h"

namespace lmscene {

Vec3 flightDirection(double launchDeg, double directionDeg) {
    const double l = degToRad(launchDeg), d = degToRad(directionDeg);
    // At zero launch and direction the flight runs along +x; the launch angle is negated into y
    // and the direction angle into z, so a 90° launch gives (0, −1, 0), straight up.
    return {std::cos(l) * std::cos(d), -std::sin(l), -std::cos(l) * std::sin(d)};
}

BallFlight::BallFlight(const BallLaunch &launch) : launch_(launch) {
    direction_ = flightDirection(launch.launchDeg, launch.directionDeg);
    // For a level flight along +x this is (1, 0, 0) × (0, −1, 0) = (0, 0, −1), the back-spin axis
    // of the header's convention.
    const Vec3 back = normalized(cross(direction_, Vec3{0.0, -1.0, 0.0}));
    // For the same level flight, (1, 0, 0) × (0, 0, −1) = (0, 1, 0), so a positive axis angle
    // tilts the axis downwards.
    const Vec3 side = cross(direction_, back);
    const double a = degToRad(launch.spinAxisDeg);
    spinAxis_ = normalized(std::cos(a) * back + std::sin(a) * side);
}

double BallFlight::backSpinRpm() const { return launch_.spinRpm * std::cos(degToRad(launch_.spinAxisDeg)); }
double BallFlight::sideSpinRpm() const { return launch_.spinRpm * std::sin(degToRad(launch_.spinAxisDeg)); }

Vec3 BallFlight::centreAt(double tUs) const {
    if (tUs <= 0.0) return launch_.rest;
    const double mmPerUs = launch_.speedMps * 1e-3;
    // m/s² is 1e3 mm per 1e12 µs², hence 1e-9; likewise 60 m/s becomes 0.06 mm/µs.
    const double g = launch_.gravityMps2 * 1e-9;  // mm per µs²
    Vec3 c = launch_.rest + (mmPerUs * tUs) * direction_ + Vec3{0.0, 0.5 * g * tUs * tUs, 0.0};
    // A ball that comes down (a putt, a topped shot) rolls on the mat instead of sinking into it.
    c.y = std::min(c.y, std::max(launch_.rest.y, -picto::marker::kBallRadiusMm));
    return c;
}

Mat3 BallFlight::orientationAt(double tUs) const {
    if (tUs <= 0.0) return launch_.startOrientation;
    // 3000 rpm is 3000·2π/60 ≈ 314 rad/s, about 3.14e-4 rad/µs.
    const double radPerUs = launch_.spinRpm * 2.0 * kPi / 60.0 * 1e-6;
    // The spin rotation is applied after the start orientation, so it turns the ball about the
    // world-frame axis.
    return rotationAbout(spinAxis_, radPerUs * tUs) * launch_.startOrientation;
}

}  // namespace lmscene
