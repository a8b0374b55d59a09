// Shaft directions from the inliers' plane pairs, the swing-plane normal, the heads on the circle about
// the pivot, the annotated result entries and the head's rate.
#include <cmath>
#include <cstdio>
#include <limits>

#include <opencv2/imgproc.hpp>

#include "clubsight/club_tracker.h"
#include "clubsight/head_rate.h"
#include "guarded.h"
#include "sensor_pose.h"

namespace {

using clubsight::SensorPose;

/// a / |a|, or zero when a has no length (or none that is finite).
cv::Vec3d unit(const cv::Vec3d &a) {
    const double n = cv::norm(a);
    return n > 0.0 && std::isfinite(n) ? a / n : cv::Vec3d(0, 0, 0);
}

/// The unit normal of the plane through the camera centre that holds the pivot (V = P − C) and a point
/// of the image line: the point where the line crosses the area the shaft was seen in (the foot of the
/// area's centre on the line). A fixed point along the line, such as 1000 pixels from its foot point, can
/// fall next to the pivot's own image, and the plane through two nearly equal rays turns with every
/// fraction of a pixel the line is off. Without an area the point 1000 pixels from the foot is taken.
cv::Vec3d shaftPlane(const cv::Vec2f &line, const CandidateAreaImage *area, const cv::Matx33d &M,
                     const cv::Vec3d &V) {
    const float c = std::cos(line[1]), s = std::sin(line[1]);
    const double rho = line[0];
    double along = 1000.0;
    if (area && !area->image.empty()) {
        const double cx = area->originX + 0.5 * area->image.cols, cy = area->originY + 0.5 * area->image.rows;
        along = -cx * s + cy * c;
    }
    const cv::Vec3d q(rho * c - along * s, rho * s + along * c, 1.0);
    return unit(V.cross(M * q));
}

/// A pixel coordinate that drawing can take: finite and far inside the int range.
bool drawable(double x) {
    return std::isfinite(x) && std::abs(x) < 1e9;
}

/// Fills an entry from an area: the metadata and the BGR copy of its mask. An area without a mask (or a
/// null one) gives an empty picture.
void fillEntry(ClubImageResult &e, const CandidateAreaImage *a, int camera, int index) {
    e.camera = camera;
    e.index = index;
    if (!a) return;
    e.originX = a->originX;
    e.originY = a->originY;
    e.afterImpact = a->afterImpact;
    e.timeStamp = a->timeStamp;
    e.ballX = a->ballX;
    e.ballY = a->ballY;
    e.ballRadius = a->ballRadius;
    if (a->image.empty() || a->image.type() != CV_8UC1) return;
    cv::Mat colour;
    cv::cvtColor(a->image, colour, cv::COLOR_GRAY2BGR);
    const size_t bytes = size_t(colour.cols) * size_t(colour.rows) * 3;
    e.annotated = new uint8_t[bytes];
    cv::Mat packed(colour.rows, colour.cols, CV_8UC3, e.annotated);
    colour.copyTo(packed);
    e.width = colour.cols;
    e.height = colour.rows;
    e.bytesPerChannel = 1;
    e.channels = 3;
}

}  // namespace

int ClubTracker::FindShaftAndHead(std::vector<CandidateAreaImage *> cam1,
                                  std::vector<CandidateAreaImage *> cam2, ClubSpinAxis3D axis,
                                  ClubTrackerResult &result) {
    Log("FindShaftAndHead start");
    return clubsight::guarded("FindShaftAndHead", 0, [&] {
        const cv::Vec3d Q(referencePoint[0], referencePoint[1], referencePoint[2]);
        if (Q[0] == 0.0 && Q[1] == 0.0 && Q[2] == 0.0) return 0;
        const cv::Vec3d P(axis.position[0], axis.position[1], axis.position[2]);
        const double R = cv::norm(P - Q);
        const SensorPose pose1 = clubsight::sensorPose(setting.masterCalibration);
        const SensorPose pose2 = clubsight::sensorPose(setting.slaveCalibration);
        const cv::Vec3d V1 = P - pose1.centre, V2 = P - pose2.centre;
        const cv::Matx33d M1(pose1.M), M2(pose2.M);

        const size_t L1 = cam1.size(), L2 = cam2.size();
        // The new entries are made in full before the old array goes, so that running out of memory
        // leaves the result as it was.
        ClubImageResult *images = new ClubImageResult[L1 + L2];
        try {
            for (size_t i = 0; i < L1; ++i)
                fillEntry(images[i], cam1[i], 0, int(i));
            for (size_t j = 0; j < L2; ++j)
                fillEntry(images[L1 + j], cam2[j], 1, int(L1 + j));
        } catch (...) {
            for (size_t i = 0; i < L1 + L2; ++i)
                delete[] images[i].annotated;
            delete[] images;
            throw;
        }
        delete[] result.images;
        result.images = images;
        result.imageCount = int32_t(L1 + L2);

        // Only inliers that name an image of both lists take part.
        std::vector<SpinAxisInlier> inliers;
        for (const SpinAxisInlier &in : axis.inliers)
            if (in.imageIndex >= 0 && size_t(in.imageIndex) < L1 && size_t(in.imageIndex) < L2)
                inliers.push_back(in);
        const size_t m = inliers.size();
        std::vector<cv::Vec3d> D(m);
        for (size_t i = 0; i < m; ++i)
            D[i] = unit(
                shaftPlane(inliers[i].cam1Line, cam1[size_t(inliers[i].imageIndex)], M1, V1)
                    .cross(shaftPlane(inliers[i].cam2Line, cam2[size_t(inliers[i].imageIndex)], M2, V2)));
        if (m < 2) return 0;

        cv::Vec3d N;
        if (m == 2) {
            N = unit(D[0].cross(D[1]));
        } else {
            cv::Mat d(int(m), 3, CV_64F);
            for (size_t i = 0; i < m; ++i)
                for (int c = 0; c < 3; ++c)
                    d.at<double>(int(i), c) = D[i][c];
            cv::Mat w, u, vt;
            cv::SVD::compute(d, w, u, vt, cv::SVD::FULL_UV);
            N = unit(cv::Vec3d(vt.at<double>(2, 0), vt.at<double>(2, 1), vt.at<double>(2, 2)));
        }
        const int a = setting.axisDirectionIndex;
        // A normal that is not finite (no shaft direction at all) fails like one off the axis.
        if (a < 0 || a > 2 || !(std::abs(N[a]) >= 0.5)) {
            Log("Invalid axis norm");
            return 0;
        }
        char text[256];
        std::snprintf(text, sizeof text, "Axis pos: %f, %f, %f, norm: %f, %f, %f\n", P[0], P[1], P[2], N[0],
                      N[1], N[2]);
        Log(text);
        for (int c = 0; c < 3; ++c) {
            result.axisDirection[c] = float(N[c]);
            result.axisPosition[c] = float(P[c]);
        }

        std::vector<cv::Vec3d> H(m);
        const cv::Vec3d w = P - Q;
        for (size_t i = 0; i < m; ++i) {
            const size_t j = size_t(inliers[i].imageIndex);
            images[j].used = 1;
            images[L1 + j].used = 1;
            cv::Vec3d u = R * unit(D[i] - (D[i].dot(N) / N.dot(N)) * N);
            // The head lies on the ball's side of the pivot; a tie keeps u.
            if (cv::norm(w + u, cv::NORM_L2SQR) > cv::norm(w - u, cv::NORM_L2SQR)) u = -u;
            H[i] = P + u;
            for (size_t e : {j, L1 + j})
                for (int c = 0; c < 3; ++c)
                    images[e].headPosition[c] = float(H[i][c]);
        }

        // Every used entry shows all inliers' lines and heads, each shifted by the entry's own origin.
        auto overlay = [&](size_t first, size_t count, const SensorPose &pose, bool second) {
            for (size_t e = first; e < first + count; ++e) {
                ClubImageResult &entry = images[e];
                if (entry.used != 1 || !entry.annotated) continue;
                cv::Mat picture(entry.height, entry.width, CV_8UC3, entry.annotated);
                const cv::Point origin(entry.originX, entry.originY);
                for (size_t k = 0; k < m; ++k) {
                    const cv::Vec2f line = second ? inliers[k].cam2Line : inliers[k].cam1Line;
                    const double rho = line[0], c = std::cos(line[1]), s = std::sin(line[1]);
                    const double x1 = rho * c - 1000.0 * s, y1 = rho * s + 1000.0 * c;
                    const double x2 = rho * c + 1000.0 * s, y2 = rho * s - 1000.0 * c;
                    if (drawable(x1) && drawable(y1) && drawable(x2) && drawable(y2))
                        cv::line(picture, cv::Point(cvRound(x1), cvRound(y1)) - origin,
                                 cv::Point(cvRound(x2), cvRound(y2)) - origin, cv::Scalar(0, 0, 255), 1,
                                 cv::LINE_8);
                    const cv::Vec3d h = pose.k * (pose.r * (H[k] - pose.centre));
                    const double hx = h[0] / h[2], hy = h[1] / h[2];
                    if (!drawable(hx) || !drawable(hy)) continue;
                    cv::circle(picture, cv::Point(int(hx - origin.x), int(hy - origin.y)), 2,
                               cv::Scalar(0, 255, 0), 1, cv::LINE_8);
                    // The outside host reads a camera-2 entry's head as its image point.
                    if (second) {
                        entry.headPosition[0] = float(hx);
                        entry.headPosition[1] = float(hy);
                        entry.headPosition[2] = 1.0f;
                    }
                }
            }
        };
        overlay(0, L1, pose1, false);
        overlay(L1, L2, pose2, true);

        clubsight::HeadAngularRate(H, inliers, P, R, cam1, cam2, result);
        Log("FindShaftAndHead end");
        return 1;
    });
}
