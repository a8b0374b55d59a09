// The swing-axis search on hand-made swings of a known pivot: its failure table, the pivot and ball it
// recovers, how candidates are ordered and refitted, and that the result does not depend on the number
// of worker threads.
#include <gtest/gtest.h>

#include <cmath>

#include <tbb/task_arena.h>

#include "swing_fixture.h"

namespace {

using clubtest::Probe;
using clubtest::SwingFixture;

cv::Vec3d positionOf(const ClubSpinAxis3D &a) {
    return {a.position[0], a.position[1], a.position[2]};
}
cv::Vec3d referenceOf(const ClubTracker &t) {
    return {t.referencePoint[0], t.referencePoint[1], t.referencePoint[2]};
}

TEST(SpinAxis, FailuresReturnZeroWithOnlyTheStartLine) {
    struct Case {
        const char *name;
        void (*spoil)(SwingFixture &);
        bool referenceWritten;  // the search got as far as the ball
    };
    const Case cases[] = {
        {"cam2 has one entry more", [](SwingFixture &f) { f.cam[1].push_back(f.cam[1].back()); }, false},
        {"no ball position in any frame",
         [](SwingFixture &f) {
             for (auto &list : f.cam)
                 for (CandidateAreaImage *a : list)
                     a->ballX = a->ballY = 0.0f;
         },
         false},
        {"every frame after impact",
         [](SwingFixture &f) {
             for (auto &list : f.cam)
                 for (CandidateAreaImage *a : list)
                     a->afterImpact = 1;
         },
         false},
        {"lines in frame 0 only",
         [](SwingFixture &f) {
             for (auto &list : f.cam)
                 for (size_t i = 1; i < list.size(); ++i)
                     list[i]->lines.clear();
         },
         true},
        {"vertical axis index out of range", [](SwingFixture &f) {}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SwingFixture f;
        f.addSwing(clubtest::defaultAxis(f), 5, -0.4, 0.08);
        c.spoil(f);
        Probe tracker(clubtest::settingFor(f.rig));
        if (std::string(c.name).find("index") != std::string::npos) tracker.setting.verticalAxisIndex = 3;
        tracker.listen();
        tracker.referencePoint[0] = 7.0;  // a ball from an earlier call
        ClubSpinAxis3D axis;
        axis.id = 99;
        EXPECT_EQ(tracker.FindClubSpinAxis(f.cam[0], f.cam[1], axis), 0);
        EXPECT_EQ(tracker.lines, std::vector<std::string>{"FindClubSpinAxis start"});
        EXPECT_EQ(axis.id, 99);  // untouched
        if (c.referenceWritten)
            EXPECT_LT(cv::norm(referenceOf(tracker) - f.ball), 1.0);
        else
            EXPECT_EQ(referenceOf(tracker), cv::Vec3d(7.0, 0.0, 0.0));
    }
}

TEST(SpinAxis, RecoversThePivotAndTheBallAndCollectsTheAgreeingFrames) {
    // The ball comes from the first frame that knows it in both sensors before impact: frame 0 lacks it
    // in sensor 2, frame 1 is after impact in sensor 1, frame 2 has it.
    SwingFixture f;
    f.addSwing(clubtest::defaultAxis(f), 6, -0.4, 0.08);
    f.cam[1][0]->ballX = f.cam[1][0]->ballY = 0.0f;
    f.cam[0][1]->afterImpact = 1;
    f.cam[0][1]->ballX += 40.0f;  // would move the ball by centimetres if it were used
    // A frame whose lines agree with no pivot near this one: it is no inlier.
    f.cam[0][4]->lines[0][0] += 60.0f;
    Probe tracker(clubtest::settingFor(f.rig));
    tracker.listen();
    ClubSpinAxis3D axis;
    ASSERT_EQ(tracker.FindClubSpinAxis(f.cam[0], f.cam[1], axis), 1);
    EXPECT_EQ(tracker.lines, (std::vector<std::string>{"FindClubSpinAxis start", "FindClubSpinAxis end."}));
    EXPECT_LT(cv::norm(positionOf(axis) - f.pivot), 1e-3);
    EXPECT_LT(cv::norm(referenceOf(tracker) - f.ball), 0.5);
    std::vector<int> frames;
    for (const SpinAxisInlier &in : axis.inliers)
        frames.push_back(in.imageIndex);
    EXPECT_EQ(frames, (std::vector<int>{0, 1, 2, 3, 5}));
    EXPECT_LT(axis.imageIndexA, axis.imageIndexB);
    EXPECT_LE(axis.fitError, 1e-6f);
    // Every inlier carries the frame's own lines.
    for (const SpinAxisInlier &in : axis.inliers) {
        EXPECT_EQ(in.cam1Line, f.cam[0][size_t(in.imageIndex)]->lines[0]);
        EXPECT_EQ(in.cam2Line, f.cam[1][size_t(in.imageIndex)]->lines[0]);
    }
}

TEST(SpinAxis, InliersAreTheClosestLinesWithinTenMillimetres) {
    // Frame 2 holds a decoy line before the shaft's own in sensor 1; frame 3's sensor-2 line is moved so
    // far that its plane misses the pivot by more than 10 mm.
    SwingFixture f;
    f.addSwing(clubtest::defaultAxis(f), 4, -0.4, 0.08);
    const cv::Vec2f own = f.cam[0][2]->lines[0];
    f.cam[0][2]->lines = {cv::Vec2f(own[0] + 8.0f, own[1]), own, cv::Vec2f(own[0] - 5.0f, own[1])};
    f.cam[1][3]->lines[0][0] += 80.0f;
    Probe tracker(clubtest::settingFor(f.rig));
    ClubSpinAxis3D a;
    a.imageIndexA = 0;
    a.imageIndexB = 1;
    a.cam1LineA = f.cam[0][0]->lines[0];
    a.cam2LineA = f.cam[1][0]->lines[0];
    a.cam1LineB = f.cam[0][1]->lines[0];
    a.cam2LineB = f.cam[1][1]->lines[0];
    for (int c = 0; c < 3; ++c)
        a.position[c] = f.pivot[c];
    a.inliers = {{7, {}, {}}};  // replaced
    std::vector<ClubSpinAxis3D> candidates{a};
    EXPECT_EQ(tracker.SelectSpinAxisInliers(f.cam[0], f.cam[1], candidates), 1);
    ASSERT_EQ(candidates[0].inliers.size(), 3u);
    EXPECT_EQ(candidates[0].inliers[2].imageIndex, 2);
    EXPECT_EQ(candidates[0].inliers[2].cam1Line, own);
}

/// Frames 0 and 1 turn about one pivot, frames 2 and 3 about another 300 mm to the side; each pair gives a
/// candidate with the two inliers of its own frames.
struct TwoPivots {
    SwingFixture f;
    cv::Vec3d first, second;
    TwoPivots(double firstHeight, double secondHeight) {
        first = {-150.0, -firstHeight, 350.0};
        second = {-150.0, -secondHeight, 650.0};
        f.pivot = first;
        f.addFrame(f.headAt(clubtest::defaultAxis(f), -0.3), 1000);
        f.addFrame(f.headAt(clubtest::defaultAxis(f), -0.2), 3000);
        f.pivot = second;
        f.addFrame(f.headAt(clubtest::defaultAxis(f), -0.3), 5000);
        f.addFrame(f.headAt(clubtest::defaultAxis(f), -0.2), 7000);
    }
};

TEST(SpinAxis, EqualSupportPrefersTheHigherPivotUnlessItsFramesAreAfterImpact) {
    struct Case {
        double firstHeight, secondHeight;
        bool lastAfterImpact;
        int expected;  // 0 the first pivot, 1 the second
    };
    const Case cases[] = {{1000, 1200, false, 1}, {1200, 1000, false, 0}, {1000, 1200, true, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.firstHeight << " / " << c.secondHeight
                                        << (c.lastAfterImpact ? ", frame 3 after impact" : ""));
        TwoPivots t(c.firstHeight, c.secondHeight);
        if (c.lastAfterImpact) t.f.cam[0][3]->afterImpact = 1;
        Probe tracker(clubtest::settingFor(t.f.rig));
        ClubSpinAxis3D axis;
        ASSERT_EQ(tracker.FindClubSpinAxis(t.f.cam[0], t.f.cam[1], axis), 1);
        EXPECT_LT(cv::norm(positionOf(axis) - (c.expected == 0 ? t.first : t.second)), 1e-3);
        EXPECT_EQ(axis.inliers.size(), 2u);
    }
}

TEST(SpinAxis, RefinementKeepsTheFirstGoodRefitOverABetterLaterOne) {
    // Frames 0 to 2 turn about the first pivot, frame 2's sensor-1 line moved so that its plane misses
    // it by a few millimetres (still an inlier); frames 3 and 4 about a pivot 300 mm aside, exactly. The
    // three-inlier candidates come first; below a refit of 3 they win, above it the exact two-frame
    // candidate's better refit does.
    struct Case {
        double offsetPx;
        bool firstWins;
    };
    for (const Case &c : {Case{5.0, true}, Case{15.0, false}}) {
        SCOPED_TRACE(testing::Message() << "offset " << c.offsetPx << " px");
        SwingFixture f;
        const cv::Vec3d first = f.pivot, second = f.pivot + cv::Vec3d(0, 0, 300);
        f.addFrame(f.headAt(clubtest::defaultAxis(f), -0.3), 1000);
        f.addFrame(f.headAt(clubtest::defaultAxis(f), -0.2), 3000);
        f.addFrame(f.headAt(clubtest::defaultAxis(f), -0.1), 5000, 0, {c.offsetPx, 0.0});
        f.pivot = second;
        f.addFrame(f.headAt(clubtest::defaultAxis(f), -0.3), 7000);
        f.addFrame(f.headAt(clubtest::defaultAxis(f), -0.2), 9000);
        Probe tracker(clubtest::settingFor(f.rig));
        ClubSpinAxis3D axis;
        ASSERT_EQ(tracker.FindClubSpinAxis(f.cam[0], f.cam[1], axis), 1);
        if (c.firstWins) {
            EXPECT_EQ(axis.inliers.size(), 3u);
            EXPECT_LT(cv::norm(positionOf(axis) - first), 20.0);
            EXPECT_GT(cv::norm(positionOf(axis) - first), 1e-3);  // the refit over all three frames
        } else {
            EXPECT_EQ(axis.inliers.size(), 2u);
            EXPECT_LT(cv::norm(positionOf(axis) - second), 1e-3);
        }
    }
}

TEST(SpinAxis, ResultDoesNotDependOnTheNumberOfWorkers) {
    // Three lines per frame and sensor (the shaft's and two near it) give thousands of quads and many
    // candidates.
    SwingFixture f;
    f.addSwing(clubtest::defaultAxis(f), 7, -0.5, 0.08);
    for (auto &list : f.cam)
        for (CandidateAreaImage *a : list) {
            const cv::Vec2f l = a->lines[0];
            a->lines.push_back(cv::Vec2f(l[0] + 3.0f, l[1] + 0.002f));
            a->lines.push_back(cv::Vec2f(l[0] - 6.0f, l[1] - 0.004f));
        }
    auto run = [&](int workers) {
        Probe tracker(clubtest::settingFor(f.rig));
        ClubSpinAxis3D axis;
        int ok = 0;
        tbb::task_arena arena(workers);
        arena.execute([&] { ok = tracker.FindClubSpinAxis(f.cam[0], f.cam[1], axis); });
        EXPECT_EQ(ok, 1);
        return axis;
    };
    const ClubSpinAxis3D one = run(1);
    for (int workers : {2, tbb::task_arena::automatic}) {
        SCOPED_TRACE(testing::Message() << "workers " << workers);
        const ClubSpinAxis3D other = run(workers);
        EXPECT_EQ(positionOf(other), positionOf(one));
        EXPECT_EQ(other.id, one.id);
        EXPECT_EQ(other.imageIndexA, one.imageIndexA);
        EXPECT_EQ(other.imageIndexB, one.imageIndexB);
        ASSERT_EQ(other.inliers.size(), one.inliers.size());
        for (size_t i = 0; i < one.inliers.size(); ++i) {
            EXPECT_EQ(other.inliers[i].imageIndex, one.inliers[i].imageIndex);
            EXPECT_EQ(other.inliers[i].cam1Line, one.inliers[i].cam1Line);
            EXPECT_EQ(other.inliers[i].cam2Line, one.inliers[i].cam2Line);
        }
    }
}

}  // namespace
