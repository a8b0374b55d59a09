// A line candidate's stored form: (rho, theta) as floats with theta in [0, pi), as the Hough transform
// gives it.
#pragma once

#include <cmath>

#include <opencv2/core.hpp>

namespace clubsight {

/// The line x cos(theta) + y sin(theta) = rho with theta brought into [0, pi) (turning the normal over
/// negates rho), as floats. An angle just below pi that single precision rounds to pi becomes 0.
inline cv::Vec2f StoredLine(double rho, double theta) {
    const double turns = std::floor(theta / CV_PI);
    theta -= turns * CV_PI;
    if (std::fmod(std::abs(turns), 2.0) == 1.0) rho = -rho;
    float t = float(theta), r = float(rho);
    if (t >= float(CV_PI)) {
        t = 0.0f;
        r = -r;
    }
    return cv::Vec2f(r, t);
}

}  // namespace clubsight
