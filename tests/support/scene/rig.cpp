// Sensor projection and back-projection, and the standard rig.
#include "lmscene/rig.h"

namespace lmscene {

namespace {

// Applies radial and tangential lens distortion to a normalised point, with the coefficients in
// OpenCV's k1, k2, p1, p2, k3 order. The radial terms are d[0], d[1] and d[4], and the tangential
// terms are d[2] and d[3].
void distortNormalised(const double *d, double x, double y, double &xd, double &yd) {
    const double r2 = x * x + y * y;
    const double radial = 1.0 + d[0] * r2 + d[1] * r2 * r2 + d[4] * r2 * r2 * r2;
    xd = x * radial + 2.0 * d[2] * x * y + d[3] * (r2 + 2.0 * x * x);
    yd = y * radial + d[2] * (r2 + 2.0 * y * y) + 2.0 * d[3] * x * y;
}

}  // namespace

// Distortion is skipped only when every coefficient is exactly zero, and the mapping is then a
// pure pinhole.
bool Sensor::hasDistortion() const {
    for (double d : distortion)
        if (d != 0.0) return true;
    return false;
}

void Sensor::normalisedToPixel(double xn, double yn, double &u, double &v) const {
    double xd = xn, yd = yn;
    if (hasDistortion()) distortNormalised(distortion, xn, yn, xd, yd);
    u = fx * xd + cx;
    v = fy * yd + cy;
}

// Returns false for points at or behind the camera plane (z <= 0) and leaves u and v untouched, so
// callers must check the result before using them.
bool Sensor::project(Vec3 world, double &u, double &v) const {
    const Vec3 p = toCamera(world);
    if (p.z <= 0.0) return false;
    normalisedToPixel(p.x / p.z, p.y / p.z, u, v);
    return true;
}

Vec3 Sensor::rayDirection(double u, double v) const {
    double x = (u - cx) / fx, y = (v - cy) / fy;
    if (hasDistortion()) {
        // Fixed-point inversion of the distortion, as OpenCV's undistortPoints does; lenses of a unit
        // distort little, so a few steps converge far below a thousandth of a pixel.
        const double x0 = x, y0 = y;
        for (int i = 0; i < 20; ++i) {
            double xd, yd;
            distortNormalised(distortion, x, y, xd, yd);
            // Each of the fixed 20 steps moves the guess by the gap between the observed point and
            // the distorted guess. There is no convergence test.
            x += x0 - xd;
            y += y0 - yd;
        }
    }
    // The direction is not normalised. Its camera-frame z is 1, and R turns it into world axes.
    return R * Vec3{x, y, 1.0};
}

// The columns are the camera's x, y and z axes in world coordinates. z points at the target, and y
// is perpendicular to both the view direction and the world x axis.
Mat3 aimAt(Vec3 centre, Vec3 target) {
    const Vec3 d = target - centre;
    const Vec3 y = cross(d, Vec3{1, 0, 0});
    const Vec3 x = cross(y, d);
    return Mat3::fromColumns(normalized(x), normalized(y), normalized(d));
}

// Both sensors sit 450 mm apart in z and aim at the origin. The strobe is at their midpoint, (600,
// -1900, 0).
Rig Rig::standard() {
    Rig rig;
    rig.sensors[0].C = {600.0, -1900.0, 225.0};
    rig.sensors[1].C = {600.0, -1900.0, -225.0};
    for (Sensor &s : rig.sensors) s.R = aimAt(s.C, Vec3{0.0, 0.0, 0.0});
    rig.strobe = 0.5 * (rig.sensors[0].C + rig.sensors[1].C);
    return rig;
}

}  // namespace lmscene
