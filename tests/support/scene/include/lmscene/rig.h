// The unit's two sensors (intrinsics, lens distortion, camera-to-world rotation, centre) and its strobe.
#pragma once

#include "lmscene/geometry.h"

namespace lmscene {

/// The world frame is the calculator's: millimetres, x forward along the flight, y vertical and growing
/// downwards (the ground at y = 0, so everything above it has a negative y), z lateral. Camera frames are
/// OpenCV's: x right, y down, z along the optical axis; pixel (i, j) has its centre at (i, j).
struct Sensor {
    int width = 1280;
    int height = 1024;
    double fx = 2400.0;
    double fy = 2400.0;
    double cx = 640.0;
    double cy = 512.0;
    double distortion[5] = {0, 0, 0, 0, 0};  ///< k1, k2, p1, p2, k3 (OpenCV's model)
    Mat3 R;    ///< camera-to-world rotation
    Vec3 C;    ///< camera centre, world millimetres

    Vec3 toCamera(Vec3 world) const { return R.transposed() * (world - C); }
    /// Pixel of a world point (with distortion); false when the point is not in front of the sensor.
    bool project(Vec3 world, double &u, double &v) const;
    /// Pixel of a point in undistorted normalised coordinates (x/z, y/z).
    void normalisedToPixel(double xn, double yn, double &u, double &v) const;
    /// World direction (not unit length) of the ray through pixel (u, v), distortion undone.
    Vec3 rayDirection(double u, double v) const;
    bool hasDistortion() const;
};

/// The camera-to-world rotation of a sensor at `centre` aimed at `target` the way the fixed unit's
/// calibration model aims its sensors: the optical axis d from centre to target, image y along
/// d × (1, 0, 0) (perpendicular to the world's x axis) and image x along y × d, so that from above the
/// flight runs to the right.
Mat3 aimAt(Vec3 centre, Vec3 target);

struct Rig {
    Sensor sensors[2];  ///< 0 primary ("Master"), 1 secondary ("Slave")
    Vec3 strobe;        ///< the strobe's position, world millimetres

    /// A unit like the fixed ones, overhead: 1280 × 1024 sensors with f = 2400 px at (600, −1900, ±225)
    /// (the primary on the +z side), about 2 m from the resting ball at the origin and aimed at it, the
    /// strobe between them.
    static Rig standard();
};

}  // namespace lmscene
