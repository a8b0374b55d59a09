// The swing mode: the club turning about its pivot as the truth says, the swing frames' schedule, windows,
// exposure jumps and shaft outlines, the club tracker's input records, and what lmscene writes of them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <rapidjson/document.h>

#include "lmscene/command_line.h"
#include "lmscene/shot_folder.h"
#include "lmscene/swing_images.h"

namespace {

using lmscene::ClubType;
using lmscene::Vec3;

lmscene::SceneSpec swingSpec(ClubType type = ClubType::Driver) {
    lmscene::SceneSpec spec;
    spec.club.type = type;
    spec.club.speedMps = type == ClubType::Putter ? 3.0 : 40.0;
    spec.swing.enabled = true;
    return spec;
}

double angleBetween(Vec3 a, Vec3 b) {
    return std::acos(std::clamp(dot(a, b) / (norm(a) * norm(b)), -1.0, 1.0));
}

TEST(Swing, TheClubTurnsAboutThePivotAsTheTruthSays) {
    for (const ClubType type : {ClubType::Driver, ClubType::Utility, ClubType::Iron, ClubType::Putter}) {
        SCOPED_TRACE(lmscene::clubTypeName(type));
        const lmscene::SceneSpec spec = swingSpec(type);
        const lmscene::Scene scene(spec);
        const lmscene::SwingModel *swing = scene.swing();
        ASSERT_NE(swing, nullptr);
        const Vec3 p = swing->pivot(), a = swing->axis(), rest = spec.ball.rest;
        // The pivot lies where the club tracker looks for it: 700 to 2000 mm above the ball and 700 to
        // 2800 mm from it; the axis is mostly lateral (its z component at least 0.5).
        EXPECT_GE(rest.y - p.y, 700.0);
        EXPECT_LE(rest.y - p.y, 2000.0);
        EXPECT_GE(norm(p - rest), 700.0);
        EXPECT_LE(norm(p - rest), 2800.0);
        EXPECT_NEAR(norm(a), 1.0, 1e-12);
        EXPECT_GE(std::abs(a.z), 0.5);
        EXPECT_NEAR(swing->radiusMm(), norm(p - rest), 1e-9);
        EXPECT_NEAR(swing->clubHeadSpeed(), spec.club.speedMps * 1e-3, 1e-15);

        const lmscene::ShaftLine atImpact = swing->shaftAt(0.0);
        // The pivot is on the shaft's line, beyond the grip, and the shaft turns in the swing plane.
        EXPECT_LT(norm(cross(p - atImpact.base, atImpact.direction)), 1e-9);
        EXPECT_NEAR(dot(atImpact.direction, a), 0.0, 1e-12);
        const lmscene::ClubPose impact = swing->poseAt(0.0);
        EXPECT_LT(norm(impact.face - scene.club()->poseAt(0.0).face), 1e-9);
        for (const double t : {-9000.0, -3000.0, -1000.0, 2000.0}) {
            SCOPED_TRACE(testing::Message() << "t " << t);
            const lmscene::ClubPose pose = swing->poseAt(t);
            // The head keeps its distance from the pivot and from the plane, and has turned by rate x time,
            // right-handed about the axis.
            EXPECT_NEAR(norm(pose.head - p), norm(impact.head - p), 1e-9);
            EXPECT_NEAR(dot(pose.head - p, a), dot(impact.head - p, a), 1e-9);
            auto inPlane = [&](Vec3 v) { return v - dot(v, a) * a; };
            EXPECT_NEAR(angleBetween(inPlane(impact.head - p), inPlane(pose.head - p)),
                        swing->angularVelocity() * std::abs(t), 1e-9);
            EXPECT_GT(t * dot(cross(impact.head - p, pose.head - p), a), 0.0);
            const lmscene::ShaftLine shaft = swing->shaftAt(t);
            EXPECT_LT(norm(cross(p - shaft.base, shaft.direction)), 1e-9);
            // The frames' truth is this club.
            const lmscene::FrameTruth f =
                scene.truth(lmscene::FrameKind::Swing, 0, 0, t, scene.swingWindow(0));
            ASSERT_TRUE(f.club.present);
            EXPECT_LT(norm(f.club.head - pose.head), 1e-9);
        }
        // At impact the head moves along the swing's travel (within the shaft's own tilt to it).
        const Vec3 velocity = cross(a, impact.head - p);
        EXPECT_GT(dot(normalized(velocity), scene.club()->travel()), 0.95);
    }
    // Without the mode the club moves on its line, and there are no swing frames.
    lmscene::SceneSpec plain = swingSpec();
    plain.swing.enabled = false;
    const lmscene::Scene straight(plain);
    EXPECT_EQ(straight.swing(), nullptr);
    EXPECT_EQ(straight.swingImagesPerSensor(), 0);
    plain.swing.enabled = true;
    plain.hasClub = false;
    EXPECT_EQ(lmscene::Scene(plain).swing(), nullptr);
}

TEST(Swing, FramesFollowTheScheduleAndShowTheShaftWhereTheTruthPutsIt) {
    lmscene::SceneSpec spec = swingSpec();
    spec.swing.exposureJumps = {2};
    const lmscene::Scene scene(spec);
    lmscene::SceneSpec emptySpec = spec, calmSpec = spec;
    emptySpec.hasClub = false;
    calmSpec.swing.exposureJumps.clear();
    const lmscene::Scene empty(emptySpec), calm(calmSpec);
    ASSERT_EQ(scene.swingImagesPerSensor(), 6);
    for (int s = 0; s < 2; ++s) {
        SCOPED_TRACE(testing::Message() << "sensor " << s);
        const lmscene::Window w = scene.swingWindow(s);
        const lmscene::ReadyBall ball = scene.readyBall(s);
        // The window holds the ball 100 pixels from its right and lower edges, within the device's steps.
        EXPECT_EQ(w.x % 8, 0);
        EXPECT_EQ(w.y % 2, 0);
        EXPECT_NEAR(w.x + w.width - ball.x, 100, 8);
        EXPECT_NEAR(w.y + w.height - ball.y, 100, 2);
        for (int i = 0; i < 6; ++i) {
            SCOPED_TRACE(testing::Message() << "image " << i);
            const lmscene::Frame f = scene.swingFrame(s, i);
            const lmscene::Frame primary = scene.swingFrame(0, i);
            EXPECT_EQ(f.truth.kind, lmscene::FrameKind::Swing);
            EXPECT_EQ(f.image.size(), cv::Size(640, 400));
            // 500 per second from 7 ms before the impact; the secondary 4 microseconds later.
            EXPECT_EQ(primary.truth.timeStampUs, spec.capture.timeBaseUs - 7000 + 2000 * uint64_t(i));
            EXPECT_EQ(f.truth.timeStampUs - primary.truth.timeStampUs, s == 1 ? 4u : 0u);
            EXPECT_EQ(f.truth.afterImpact, i >= 4);
            EXPECT_EQ(f.truth.exposureGain, i == 2 ? 1.5 : 1.0);
            ASSERT_TRUE(f.truth.shaft.present);
            const lmscene::Frame g = empty.swingFrame(s, i);
            if (i == 2) {
                // The jumped frame shows the mat half again as bright.
                EXPECT_NEAR(cv::mean(f.image)[0] / cv::mean(calm.swingFrame(s, i).image)[0], 1.5, 0.05);
                continue;
            }
            // Along the shaft's axis the frame shows the club; two pixels outside either outline, the
            // same pixels as the frame without the club (the noise is the frame's own).
            const lmscene::ShaftTruth &sh = f.truth.shaft;
            const double du = sh.topU - sh.baseU, dv = sh.topV - sh.baseV, len = std::hypot(du, dv);
            int samples = 0;
            for (double at = 30.0; at < len; at += 5.0) {
                const double u = sh.baseU + du * at / len, v = sh.baseV + dv * at / len;
                const int x = int(std::lround(u)) - w.x, y = int(std::lround(v)) - w.y;
                if (x < 4 || y < 4 || x >= w.width - 4 || y >= w.height - 4) continue;
                ++samples;
                EXPECT_GE(std::abs(int(f.image.at<uint8_t>(y, x)) - int(g.image.at<uint8_t>(y, x))), 8);
                for (const lmscene::ImageLine &edge : sh.edges) {
                    // Step from the axis point across the edge: its normal, pointed away from the axis.
                    const double off = u * std::cos(edge.theta) + v * std::sin(edge.theta) - edge.rho;
                    const double sign = off > 0 ? -1.0 : 1.0, step = std::abs(off) + 2.0;
                    const int ox = int(std::lround(u + sign * step * std::cos(edge.theta))) - w.x;
                    const int oy = int(std::lround(v + sign * step * std::sin(edge.theta))) - w.y;
                    if (ox < 0 || oy < 0 || ox >= w.width || oy >= w.height) continue;
                    EXPECT_EQ(f.image.at<uint8_t>(oy, ox), g.image.at<uint8_t>(oy, ox));
                }
            }
            EXPECT_GT(samples, 20);
        }
    }
}

TEST(Swing, ClubImageRecordsDescribeTheFrames) {
    const lmscene::Scene scene(swingSpec());
    lmscene::SwingImages swing(scene);
    for (int s = 0; s < 2; ++s) {
        const std::vector<ClubImage *> images = swing.images(s);
        ASSERT_EQ(images.size(), 6u);
        const lmscene::ReadyBall ball = scene.readyBall(s);
        for (size_t i = 0; i < images.size(); ++i) {
            const ClubImage &r = *images[i];
            const lmscene::Frame &f = swing.frames(s)[i];
            EXPECT_EQ(r.width, 640u);
            EXPECT_EQ(r.height, 400u);
            EXPECT_EQ(r.bytesPerChannel, 1u);
            EXPECT_EQ(r.channels, 1u);
            EXPECT_EQ(r.data, f.image.data);
            EXPECT_EQ(r.originX, f.truth.window.x);
            EXPECT_EQ(r.originY, f.truth.window.y);
            EXPECT_EQ(r.afterImpact, f.truth.afterImpact ? 1 : 0);
            EXPECT_EQ(r.timeStamp, int64_t(f.truth.timeStampUs));
            EXPECT_EQ(r.ballX, float(ball.x - r.originX));
            EXPECT_EQ(r.ballY, float(ball.y - r.originY));
            EXPECT_EQ(r.ballRadius, float(ball.radius));
            // The two sensors' images of one instant pair up.
            EXPECT_LE(std::abs(r.timeStamp - swing.images(0)[i]->timeStamp), 10);
        }
    }
}

TEST(Swing, LmsceneWritesTheFramesAndTheirTruth) {
    auto cl = lmscene::parseCommandLine({"--out", "x", "--swing", "--swing-images", "4", "--exposure-jump",
                                         "1", "--exposure-jump", "3", "--club", "iron"});
    ASSERT_TRUE(cl) << cl.error().text;
    EXPECT_TRUE(cl->spec.swing.enabled);
    EXPECT_EQ(cl->spec.swing.images, 4);
    EXPECT_EQ(cl->spec.swing.exposureJumps, (std::vector<int>{1, 3}));

    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("lmscene_swing_" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    const lmscene::Scene scene(cl->spec);
    ASSERT_TRUE(writeShotFolder(scene, dir));
    std::ifstream in(dir / "truth.json", std::ios::binary);
    const std::string json{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    rapidjson::Document doc;
    doc.Parse(json.c_str());
    ASSERT_FALSE(doc.HasParseError());
    const auto &sw = doc["swing"];
    EXPECT_NEAR(sw["pivot"][1].GetDouble(), scene.swing()->pivot().y, 1e-5);
    EXPECT_NEAR(sw["axis_direction"][2].GetDouble(), scene.swing()->axis().z, 1e-5);
    EXPECT_NEAR(sw["radius_mm"].GetDouble(), scene.swing()->radiusMm(), 1e-5);
    EXPECT_NEAR(sw["angular_velocity_rad_per_s"].GetDouble(), scene.swing()->angularVelocity() * 1e6, 1e-5);
    EXPECT_NEAR(sw["club_head_speed_mps"].GetDouble(), cl->spec.club.speedMps, 1e-5);
    int swingFrames = 0;
    for (const auto &f : doc["frames"].GetArray()) {
        if (std::string(f["kind"].GetString()) != "swing") continue;
        ++swingFrames;
        EXPECT_TRUE(std::filesystem::exists(dir / f["file"].GetString())) << f["file"].GetString();
        const int i = f["index"].GetInt();
        EXPECT_EQ(f["after_impact"].GetBool(), scene.swingTimeUs(0, i) > 0.0);
        EXPECT_EQ(f["exposure_gain"].GetDouble(), i % 2 == 1 ? 1.5 : 1.0);
        EXPECT_TRUE(f["shaft"]["edge0_rho_theta"].IsArray());
        EXPECT_TRUE(f["club"]["head"].IsArray());
    }
    EXPECT_EQ(swingFrames, 8);
    EXPECT_TRUE(std::filesystem::exists(dir / "Swing_SECONDARY_03.bmp"));
    std::filesystem::remove_all(dir);
}

}  // namespace
