// Small 3D value types of the scene kit: vectors, 3 × 3 matrices and rotations, in double precision.
#pragma once

#include <cmath>

namespace lmscene {

constexpr double kPi = 3.14159265358979323846;

// Multiplies by pi/180, so 90 degrees gives kPi / 2, about 1.5708, and radToDeg undoes it exactly
// up to rounding.
constexpr double degToRad(double deg) { return deg * kPi / 180.0; }
constexpr double radToDeg(double rad) { return rad * 180.0 / kPi; }

struct Vec3 {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

constexpr Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
constexpr Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
constexpr Vec3 operator-(Vec3 a) { return {-a.x, -a.y, -a.z}; }
constexpr Vec3 operator*(double s, Vec3 a) { return {s * a.x, s * a.y, s * a.z}; }
constexpr double dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
constexpr Vec3 cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline double norm(Vec3 a) { return std::sqrt(dot(a, a)); }
/// a / |a|, or a itself when it has no length.
inline Vec3 normalized(Vec3 a) {
    const double n = norm(a);
    // A zero vector comes back unchanged instead of dividing by zero; for example normalized({3,
    // 0, 4}) gives {0.6, 0, 0.8}.
    return n > 0.0 ? (1.0 / n) * a : a;
}

/// A 3 × 3 matrix, row by row.
struct Mat3 {
    // Defaults to the identity, so Mat3{} and a plain `Mat3 r;` both start as the identity rather
    // than as zeros.
    double m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

    static constexpr Mat3 fromColumns(Vec3 c0, Vec3 c1, Vec3 c2) {
        // Each argument becomes a column of the row-major array, so column(c) returns the c-th
        // argument again.
        return Mat3{{c0.x, c1.x, c2.x, c0.y, c1.y, c2.y, c0.z, c1.z, c2.z}};
    }
    constexpr double operator()(int row, int col) const { return m[row * 3 + col]; }
    constexpr Vec3 column(int c) const { return {m[c], m[3 + c], m[6 + c]}; }
    // Swaps rows and columns; for a rotation this is its inverse, which is how Sensor::toCamera
    // turns world points into camera ones.
    constexpr Mat3 transposed() const { return Mat3{{m[0], m[3], m[6], m[1], m[4], m[7], m[2], m[5], m[8]}}; }
};

constexpr Vec3 operator*(const Mat3 &a, Vec3 v) {
    return {a.m[0] * v.x + a.m[1] * v.y + a.m[2] * v.z, a.m[3] * v.x + a.m[4] * v.y + a.m[5] * v.z,
            a.m[6] * v.x + a.m[7] * v.y + a.m[8] * v.z};
}

constexpr Mat3 operator*(const Mat3 &a, const Mat3 &b) {
    Mat3 r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r.m[i * 3 + j] = a(i, 0) * b(0, j) + a(i, 1) * b(1, j) + a(i, 2) * b(2, j);
    return r;
}

/// The right-handed rotation by angleRad about axis (any length; a zero axis gives the identity).
inline Mat3 rotationAbout(Vec3 axis, double angleRad) {
    const double n = norm(axis);
    // Only an exactly zero axis is refused; any nonzero length, however small, is normalised on
    // the next line.
    if (n == 0.0) return Mat3{};
    const Vec3 a = (1.0 / n) * axis;
    const double c = std::cos(angleRad), s = std::sin(angleRad), t = 1.0 - c;
    // Rodrigues' formula with t = 1 − cos: for axis (0, 0, 1) and 90 degrees, c = 0, s = 1 and the
    // rows are (0, −1, 0), (1, 0, 0), (0, 0, 1), which turns (1, 0, 0) into (0, 1, 0).
    return Mat3{{t * a.x * a.x + c, t * a.x * a.y - s * a.z, t * a.x * a.z + s * a.y,  //
                 t * a.x * a.y + s * a.z, t * a.y * a.y + c, t * a.y * a.z - s * a.x,  //
                 t * a.x * a.z - s * a.y, t * a.y * a.z + s * a.x, t * a.z * a.z + c}};
}

}  // namespace lmscene
