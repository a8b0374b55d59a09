// Hand-made swings for the swing-axis and head stages: a shaft turning about a known pivot, seen by the
// scene kit's standard rig, as candidate areas whose lines are the shaft's exact projections.
#pragma once

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "clubsight/club_tracker.h"
#include "lmscene/rig.h"

namespace clubtest {

/// The tracker's calibration record of a kit sensor: K, then world-to-camera [R | t] row by row.
inline void calibrationOf(const lmscene::Sensor &s, double (&out)[21]) {
    const double K[9] = {s.fx, 0.0, s.cx, 0.0, s.fy, s.cy, 0.0, 0.0, 1.0};
    for (int i = 0; i < 9; ++i)
        out[i] = K[i];
    const lmscene::Mat3 R = s.R.transposed();
    const lmscene::Vec3 t = -(R * s.C);
    const double tv[3] = {t.x, t.y, t.z};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c)
            out[9 + 4 * r + c] = R(r, c);
        out[12 + 4 * r] = tv[r];
    }
}

inline ClubTrackerSetting settingFor(const lmscene::Rig &rig) {
    ClubTrackerSetting s;
    calibrationOf(rig.sensors[0], s.masterCalibration);
    calibrationOf(rig.sensors[1], s.slaveCalibration);
    return s;
}

inline cv::Vec3d cvVec(lmscene::Vec3 v) {
    return {v.x, v.y, v.z};
}
inline lmscene::Vec3 kitVec(const cv::Vec3d &v) {
    return {v[0], v[1], v[2]};
}

/// The image line (rho, theta in [0, pi)) through two pixels.
inline cv::Vec2f lineThrough(double u0, double v0, double u1, double v1) {
    double theta = std::atan2(u1 - u0, -(v1 - v0));
    if (theta < 0.0) theta += CV_PI;
    if (theta >= CV_PI) theta -= CV_PI;
    return cv::Vec2f(float(u0 * std::cos(theta) + v0 * std::sin(theta)), float(theta));
}

/// A tracker whose stages tests may call, with every log line it sends.
class Probe : public ClubTracker {
public:
    using ClubTracker::ClubTracker;
    using ClubTracker::FindClubSpinAxis;
    using ClubTracker::FindShaftAndHead;
    using ClubTracker::SelectSpinAxisInliers;

    std::vector<std::string> lines;
    void listen() {
        setting.logFunc = [](std::string line, void *self) {
            static_cast<Probe *>(self)->lines.push_back(line);
        };
        setting.logUserData = this;
    }
};

/// Frames of a shaft turning about `pivot`, each frame one area per sensor. The rig's standard sensors
/// look at the ball at the world origin; the ball rests at `ball`.
struct SwingFixture {
    lmscene::Rig rig = lmscene::Rig::standard();
    cv::Vec3d pivot{-150.0, -1000.0, 350.0};
    cv::Vec3d ball{0.0, -21.34, 0.0};
    std::vector<std::unique_ptr<CandidateAreaImage>> owned[2];
    std::vector<CandidateAreaImage *> cam[2];
    std::vector<cv::Vec3d> heads;  ///< the true head (the shaft's far end) of each frame

    /// The head of the swing's circle through the ball about `axis` (through the pivot), turned by `angle`.
    cv::Vec3d headAt(const cv::Vec3d &axis, double angle) const {
        const lmscene::Mat3 r = lmscene::rotationAbout(kitVec(axis), angle);
        return pivot + cvVec(r * kitVec(ball - pivot));
    }

    /// Adds a frame whose shaft runs from the pivot to `head`; `offsetPx` moves each sensor's line along
    /// its normal. The area's window holds the ball's pixel at (520, 300) of 640 x 400.
    void addFrame(const cv::Vec3d &head, int64_t timeStamp = 0, int afterImpact = 0,
                  const double (&offsetPx)[2] = {0.0, 0.0}) {
        heads.push_back(head);
        for (int s = 0; s < 2; ++s) {
            const lmscene::Sensor &sensor = rig.sensors[s];
            auto area = std::make_unique<CandidateAreaImage>();
            double bu, bv, u0, v0, u1, v1;
            sensor.project(kitVec(ball), bu, bv);
            area->originX = int(std::lround(bu)) - 520;
            area->originY = int(std::lround(bv)) - 300;
            area->image = cv::Mat::zeros(400, 640, CV_8UC1);
            area->ballX = float(bu - area->originX);
            area->ballY = float(bv - area->originY);
            area->ballRadius = 20.0f;
            area->timeStamp = timeStamp;
            area->afterImpact = afterImpact;
            sensor.project(kitVec(pivot + 0.3 * (head - pivot)), u0, v0);
            sensor.project(kitVec(head), u1, v1);
            cv::Vec2f line = lineThrough(u0, v0, u1, v1);
            line[0] += float(offsetPx[s]);
            area->lines.push_back(line);
            cam[s].push_back(area.get());
            owned[s].push_back(std::move(area));
        }
    }

    /// A swing about `axis` through `frames` frames `stepRad` apart, 2000 µs apart from 1,000,000.
    void addSwing(const cv::Vec3d &axis, int frames, double firstRad, double stepRad) {
        for (int i = 0; i < frames; ++i)
            addFrame(headAt(axis, firstRad + i * stepRad), 1'000'000 + 2000 * i);
    }
};

/// The swing axis of the fixture's default swing: the head moves along +x through the ball.
inline cv::Vec3d defaultAxis(const SwingFixture &f) {
    return cv::normalize(cv::Vec3d(1, 0, 0).cross(f.ball - f.pivot));
}

}  // namespace clubtest
