// The club: for every head, both putter faces and both signs of the attack angle, the truth's head lies on
// pixels that the club changes, in the club-head and multi-ball windows of both sensors.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "lmscene/scene.h"
#include "scene_test_support.h"

namespace {

using lmscene::ClubType;
using lmscene::PutterFace;

struct ClubCase {
    ClubType type;
    PutterFace face;
    double speedMps;
};
const ClubCase kClubs[] = {
    {ClubType::Driver, PutterFace::Bright, 42.0}, {ClubType::Iron, PutterFace::Bright, 35.0},
    {ClubType::Utility, PutterFace::Bright, 38.0}, {ClubType::Putter, PutterFace::Bright, 2.0},
    {ClubType::Putter, PutterFace::Dark, 2.0},
};

TEST(SceneClub, HeadTruthFallsOnPixelsTheClubChanges) {
    for (const ClubCase &c : kClubs)
        for (const double attack : {-5.0, 5.0}) {
            SCOPED_TRACE(testing::Message() << lmscene::clubTypeName(c.type)
                                            << (c.face == PutterFace::Dark ? " dark face" : "") << " attack " << attack);
            lmscene::SceneSpec spec;
            spec.club.type = c.type;
            spec.club.putterFace = c.face;
            spec.club.speedMps = c.speedMps;
            spec.club.attackDeg = attack;
            spec.club.pathDeg = 2.0;
            spec.club.faceDeg = -3.0;
            lmscene::SceneSpec without = spec;
            without.hasClub = false;
            const lmscene::Scene scene(spec), empty(without);
            for (int s = 0; s < 2; ++s)
                for (const lmscene::FrameKind kind : {lmscene::FrameKind::ClubHead, lmscene::FrameKind::MultiBall}) {
                    int seen = 0;
                    for (int i = 0; i < spec.capture.multiBallImages; ++i) {
                        const bool head = kind == lmscene::FrameKind::ClubHead;
                        const lmscene::Frame f = head ? scene.clubHeadFrame(s, i) : scene.multiBallFrame(s, i);
                        const lmscene::Frame g = head ? empty.clubHeadFrame(s, i) : empty.multiBallFrame(s, i);
                        ASSERT_TRUE(f.truth.club.present);
                        const cv::Point2d p = scenetest::projectWithOpenCv(spec.rig.sensors[s], f.truth.club.head);
                        const lmscene::Window &w = f.truth.window;
                        const int x = int(std::lround(p.x)) - w.x, y = int(std::lround(p.y)) - w.y;
                        if (x < 0 || y < 0 || x >= w.width || y >= w.height) continue;  // not in this window yet
                        EXPECT_TRUE(f.truth.club.headInWindow);
                        EXPECT_GE(std::abs(int(f.image.at<uint8_t>(y, x)) - int(g.image.at<uint8_t>(y, x))), 8)
                            << lmscene::frameKindName(kind) << " sensor " << s << " image " << i;
                        ++seen;
                    }
                    // Fast heads cross a window in a few images; a putter stays in all of them.
                    EXPECT_GE(seen, c.type == ClubType::Putter ? spec.capture.multiBallImages : 2)
                        << lmscene::frameKindName(kind) << " sensor " << s;
                }
        }
}

}  // namespace
