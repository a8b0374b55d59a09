// Helpers of the scene kit's tests: OpenCV's own projection of a kit sensor, and scenes without the
// render effects a test does not look at.
#pragma once

#include <vector>

#include <opencv2/calib3d.hpp>

#include "lmscene/scene.h"

namespace scenetest {

/// The pixel OpenCV's projectPoints gives for a world point seen by the sensor, lens distortion included.
inline cv::Point2d projectWithOpenCv(const lmscene::Sensor &s, lmscene::Vec3 p) {
    const lmscene::Mat3 rwc = s.R.transposed();
    const lmscene::Vec3 t = -(rwc * s.C);
    const cv::Matx33d r(rwc.m);
    cv::Mat rvec;
    cv::Rodrigues(cv::Mat(r), rvec);
    const cv::Matx33d K(s.fx, 0, s.cx, 0, s.fy, s.cy, 0, 0, 1);
    const std::vector<cv::Point3d> in{{p.x, p.y, p.z}};
    std::vector<cv::Point2d> out;
    cv::projectPoints(in, rvec, cv::Vec3d(t.x, t.y, t.z), K, std::vector<double>(s.distortion, s.distortion + 5),
                      out);
    return out[0];
}

/// A scene whose pixels are the cover's and the mat's reflectance alone: no shading, markers, vignetting
/// or noise, and a black mat.
inline lmscene::SceneSpec plainSpec() {
    lmscene::SceneSpec spec;
    spec.hasClub = false;
    spec.render.shading = false;
    spec.render.markers = false;
    spec.render.vignetting = 0.0;
    spec.render.readNoise = 0.0;
    spec.render.shotNoise = 0.0;
    spec.render.matLevel = 0.0;
    return spec;
}

/// A window of the given size centred on a pixel.
inline lmscene::Window windowAround(cv::Point2d c, int size) {
    return {int(c.x) - size / 2, int(c.y) - size / 2, size, size};
}

}  // namespace scenetest
