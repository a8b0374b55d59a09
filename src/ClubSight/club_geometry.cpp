// Camera poses from calibration records, plane normals of image lines, rotations onto the x axis.
#include "clubsight/club_geometry.h"

#include <cmath>

// The record holds K row by row in entries 0..8, then a 3 x 4 [R | t] row by row: R(r, c) is entry
// 9 + 4r + c and t(r) is entry 9 + 4r + 3, so for row 1 R(1, 2) is entry 15 and t(1) is entry 16.
// O = -R^T t is the camera centre in world coordinates.
void CameraPoseFromCalibration(const double (&cal)[21], cv::Mat &K, cv::Mat &Rt, cv::Mat &O) {
    K = cv::Mat(3, 3, CV_64F);
    for (int i = 0; i < 9; ++i)
        K.at<double>(i / 3, i % 3) = cal[i];
    cv::Mat R(3, 3, CV_64F), t(3, 1, CV_64F);
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c)
            R.at<double>(r, c) = cal[9 + 4 * r + c];
        t.at<double>(r) = cal[9 + 4 * r + 3];
    }
    Rt = R.t();
    O = -(Rt * t);
}

// The line satisfies x cos θ + y sin θ = line[0]. Two of its points, mapped through M, are crossed
// to give the unit normal of the plane through the origin that holds both rays. The function
// returns 0 on a bad index, a null area or line, a non-3 x 3 M, cos θ = 0, or a zero or non-finite
// normal.
int LinePlaneNormal(cv::Mat &n, const std::vector<CandidateAreaImage *> &areas, int index, const float *line,
                    const cv::Mat &M) {
    if (index < 0 || size_t(index) >= areas.size() || !areas[size_t(index)] || !line || M.rows != 3 ||
        M.cols != 3 || M.channels() != 1)
        return 0;
    cv::Matx33d m;
    // Converts whatever depth M has into m's own storage.
    cv::Mat(M).convertTo(cv::Mat(3, 3, CV_64F, m.val), CV_64F);
    const double theta = line[1], kappa = std::cos(theta), tau = std::tan(theta);
    if (kappa == 0.0) return 0;
    const CandidateAreaImage &area = *areas[size_t(index)];
    // The line's points on the area's top row and one past its bottom row.
    const double y1 = area.originY, y2 = double(area.originY) + area.image.rows;
    const cv::Vec3d p1(line[0] / kappa - tau * y1, y1, 1.0), p2(line[0] / kappa - tau * y2, y2, 1.0);
    const cv::Vec3d normal = (m * p1).cross(m * p2);
    const double length = cv::norm(normal);
    if (!(length > 0.0) || !std::isfinite(length)) return 0;
    n = cv::Mat(normal / length, true);
    return 1;
}

// The rows of R are the unit v followed by two unit vectors perpendicular to it, so R·v = (|v|, 0,
// 0).
int RotationToXAxis(const cv::Mat &v, cv::Mat &R) {
    if (v.rows != 3 || v.cols != 1 || v.type() != CV_64F) return 0;
    const cv::Vec3d w(v.at<double>(0), v.at<double>(1), v.at<double>(2));
    // A v already on the x axis, or a zero v, has no perpendicular to build from, so it gets the
    // identity.
    if (w[1] == 0.0 && w[2] == 0.0) {
        R = cv::Mat::eye(3, 3, CV_64F);
        return 1;
    }
    const cv::Vec3d z = cv::normalize(w);
    const cv::Vec3d a = cv::normalize(z.cross(cv::Vec3d(1.0, 0.0, 0.0)));
    const cv::Vec3d b = cv::normalize(z.cross(a));
    R = (cv::Mat_<double>(3, 3) << z[0], z[1], z[2], a[0], a[1], a[2], b[0], b[1], b[2]);
    return 1;
}
