// The front stages on the scene kit's rendered swings (driver and iron): every pre-impact frame's motion
// mask holds the moving shaft and not the resting ball, and the line candidates hold the shaft's outline
// in full-frame pixels; so too in an image whose exposure jumped.
#include <gtest/gtest.h>

#include <cmath>

#include <opencv2/imgproc.hpp>

#include "lmscene/scene.h"
#include "lmscene/swing_images.h"
#include "tracker_probe.h"

namespace {

using clubtest::TrackerProbe;
using lmscene::ClubType;

struct SwingCase {
    ClubType club;
    double speedMps;
    std::vector<int> exposureJumps;  // images taken at half again the exposure
};
const SwingCase kSwings[] = {
    {ClubType::Driver, 42.0, {}}, {ClubType::Iron, 35.0, {}}, {ClubType::Driver, 42.0, {2}}};

lmscene::SceneSpec swingSpec(const SwingCase &c) {
    lmscene::SceneSpec spec;
    spec.club.type = c.club;
    spec.club.speedMps = c.speedMps;
    spec.swing.enabled = true;
    spec.swing.exposureJumps = c.exposureJumps;
    return spec;
}

/// Angle between two line directions, degrees (0 to 90).
double angleBetween(double thetaA, double thetaB) {
    double d = std::fmod(std::abs(thetaA - thetaB), CV_PI);
    return lmscene::radToDeg(std::min(d, CV_PI - d));
}

/// Distance of a line from a point.
double distance(const cv::Vec2f &line, cv::Point2d p) {
    return std::abs(p.x * std::cos(line[1]) + p.y * std::sin(line[1]) - line[0]);
}

/// The points of a truth line inside a window, from the shaft's base up, one per pixel of length.
std::vector<cv::Point2d> visiblePoints(const lmscene::ShaftTruth &s, const lmscene::Window &w,
                                       double fromBase) {
    std::vector<cv::Point2d> out;
    const double du = s.topU - s.baseU, dv = s.topV - s.baseV, len = std::hypot(du, dv);
    for (double a = fromBase; a < len; a += 1.0) {
        const cv::Point2d p(s.baseU + du * a / len, s.baseV + dv * a / len);
        if (p.x >= w.x + 3 && p.y >= w.y + 3 && p.x < w.x + w.width - 3 && p.y < w.y + w.height - 3)
            out.push_back(p);
    }
    return out;
}

TEST(SwingStages, MasksHoldTheShaftNotTheBallAndLinesHoldItsOutline) {
    for (const SwingCase &c : kSwings) {
        SCOPED_TRACE(testing::Message() << lmscene::clubTypeName(c.club)
                                        << (c.exposureJumps.empty() ? "" : ", image 2's exposure jumps"));
        const lmscene::Scene scene(swingSpec(c));
        lmscene::SwingImages swing(scene);
        TrackerProbe tracker;
        for (int s = 0; s < 2; ++s) {
            SCOPED_TRACE(testing::Message() << "sensor " << s);
            std::vector<PreprocessedImage> pre(swing.images(s).size());
            std::vector<PreprocessedImage *> prePointers;
            for (size_t i = 0; i < pre.size(); ++i) {
                ASSERT_EQ(tracker.Preprocessing(swing.images(s)[i], &pre[i]), 1);
                prePointers.push_back(&pre[i]);
            }
            clubtest::Areas areas;
            ASSERT_EQ(tracker.FindCandidateArea(prePointers, areas.list), 1);
            ASSERT_EQ(areas.list.size(), pre.size());
            for (size_t i = 0; i < areas.list.size(); ++i) {
                const lmscene::FrameTruth &t = swing.frames(s)[i].truth;
                if (t.afterImpact) continue;
                // With a jump, the jumped image is the one to look at: its neighbours compare against a
                // reference that differs everywhere, so their masks are their other reference's alone.
                if (!c.exposureJumps.empty() && t.exposureGain == 1.0) continue;
                SCOPED_TRACE(testing::Message() << "image " << i);
                CandidateAreaImage &area = *areas.list[i];
                ASSERT_TRUE(t.shaft.present);
                const lmscene::Window &w = t.window;
                // The shaft's axis, clear of the head, lies on moving pixels.
                const std::vector<cv::Point2d> axis = visiblePoints(t.shaft, w, 40.0);
                ASSERT_GT(axis.size(), 100u);
                size_t moving = 0;
                for (const cv::Point2d &p : axis)
                    moving +=
                        area.image.at<uint8_t>(int(std::lround(p.y)) - w.y, int(std::lround(p.x)) - w.x) != 0;
                EXPECT_GE(double(moving), 0.95 * double(axis.size()));
                // The resting ball does not: no blob of moving pixels, once the sensor noise's specks are
                // opened away as the line stage does, reaches into its disc.
                const lmscene::BallTruth &b = t.ball;
                cv::Mat opened;
                cv::morphologyEx(area.image, opened, cv::MORPH_OPEN,
                                 cv::getStructuringElement(cv::MORPH_RECT, {3, 3}));
                int ballPixels = 0;
                for (int y = 0; y < opened.rows; ++y)
                    for (int x = 0; x < opened.cols; ++x)
                        if (std::hypot(x + w.x - b.discU, y + w.y - b.discV) <= b.discRadius &&
                            opened.at<uint8_t>(y, x))
                            ++ballPixels;
                EXPECT_EQ(ballPixels, 0);

                ASSERT_EQ(tracker.ExtractCandidates(&area, tracker.GetLineThreshold(&area, 4.5f)), 1);
                // Some candidate lies on one of the shaft's outlines, within 1 degree and, at the middle of
                // the outline's visible part, within 2 pixels.
                const cv::Point2d middle = axis[axis.size() / 2];
                bool found = false;
                for (const cv::Vec2f &l : area.lines)
                    for (const lmscene::ImageLine &edge : t.shaft.edges) {
                        const double off =
                            middle.x * std::cos(edge.theta) + middle.y * std::sin(edge.theta) - edge.rho;
                        const cv::Point2d onEdge(middle.x - off * std::cos(edge.theta),
                                                 middle.y - off * std::sin(edge.theta));
                        if (angleBetween(l[1], edge.theta) <= 1.0 && distance(l, onEdge) <= 2.0) found = true;
                    }
                EXPECT_TRUE(found) << area.lines.size() << " lines";
            }
        }
    }
}

}  // namespace
