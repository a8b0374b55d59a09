// Line candidates and the driver head: the near-horizontal cut, full-frame rho, the large-blob test, the
// Hough threshold, and the head's size, centre and removal.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "clubsight/stage_operations.h"
#include "tracker_probe.h"

namespace {

using clubtest::TrackerProbe;

/// A 200 x 200 motion mask with a band 9 pixels wide along x cos(theta) + y sin(theta) = rho.
CandidateAreaImage bandArea(double rho, double theta, cv::Point origin = {0, 0}) {
    CandidateAreaImage a;
    a.image = cv::Mat(200, 200, CV_8UC1, cv::Scalar(0));
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 200; ++x)
            if (std::abs(x * std::cos(theta) + y * std::sin(theta) - rho) <= 4.5)
                a.image.at<uint8_t>(y, x) = 255;
    a.originX = origin.x;
    a.originY = origin.y;
    return a;
}

double degreesBetween(double a, double b) {
    return std::abs(a - b) * 180.0 / CV_PI;
}

TEST(LineCandidates, LinesNearHorizontalAreDropped) {
    struct Case {
        double theta;
        bool kept;
    };
    // The cut lies at 22.5 degrees from horizontal: pi/2 +- 0.3927.
    const Case cases[] = {{0.3, true}, {1.1, true}, {1.2, false}, {1.5, false}, {1.9, false}, {2.0, true}};
    const TrackerProbe tracker;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "theta " << c.theta);
        CandidateAreaImage area = bandArea(100.0 * std::cos(c.theta) + 100.0 * std::sin(c.theta), c.theta);
        ASSERT_EQ(tracker.ExtractCandidates(&area, 60), 1);
        int near = 0;
        for (const cv::Vec2f &l : area.lines) {
            EXPECT_GE(std::abs(double(l[1]) - CV_PI / 2), double(float(CV_PI / 8)));
            near += degreesBetween(l[1], c.theta) <= 1.0;
        }
        if (c.kept)
            EXPECT_GE(near, 1);
        else
            EXPECT_EQ(near, 0);
    }
}

TEST(LineCandidates, RhoIsMovedToTheFullFrameByTheOrigin) {
    const TrackerProbe tracker;
    // A vertical band whose right outline (Canny's edge on its last set column) is x = 20: at origin
    // (100, 0) it is x = 120.
    CandidateAreaImage vertical;
    vertical.image = cv::Mat(200, 200, CV_8UC1, cv::Scalar(0));
    vertical.image(cv::Rect(5, 0, 16, 200)).setTo(255);
    vertical.originX = 100;
    ASSERT_EQ(tracker.ExtractCandidates(&vertical, 100), 1);
    bool at120 = false;
    for (const cv::Vec2f &l : vertical.lines)
        at120 = at120 || (l[0] == 120.0f && l[1] == 0.0f);
    EXPECT_TRUE(at120);

    // A tilted band: the lines found at origin (0, 0) move by originX cos(theta) + originY sin(theta).
    for (const cv::Point origin : {cv::Point(100, 50), cv::Point(-30, 400)}) {
        SCOPED_TRACE(testing::Message() << "origin " << origin);
        CandidateAreaImage local = bandArea(110.0, 0.5), moved = bandArea(110.0, 0.5, origin);
        ASSERT_EQ(tracker.ExtractCandidates(&local, 60), 1);
        ASSERT_EQ(tracker.ExtractCandidates(&moved, 60), 1);
        ASSERT_FALSE(local.lines.empty());
        ASSERT_EQ(local.lines.size(), moved.lines.size());
        for (size_t i = 0; i < local.lines.size(); ++i) {
            const float theta = local.lines[i][1];
            EXPECT_EQ(moved.lines[i][1], theta);
            EXPECT_FLOAT_EQ(moved.lines[i][0], local.lines[i][0] + float(origin.x) * std::cos(theta) +
                                                   float(origin.y) * std::sin(theta));
        }
    }
}

TEST(LineCandidates, ExtractionAppendsAndRefusesBadArguments) {
    const TrackerProbe tracker;
    CandidateAreaImage area = bandArea(100.0, 0.3);
    EXPECT_EQ(tracker.ExtractCandidates(&area, 0), 0);
    EXPECT_TRUE(area.lines.empty());
    EXPECT_EQ(tracker.ExtractCandidates(nullptr, 60), 0);
    ASSERT_EQ(tracker.ExtractCandidates(&area, 60), 1);
    const size_t once = area.lines.size();
    ASSERT_GT(once, 0u);
    ASSERT_EQ(tracker.ExtractCandidates(&area, 60), 1);  // lines are never cleared here
    EXPECT_EQ(area.lines.size(), 2 * once);
    // The mask itself is left as it was.
    EXPECT_EQ(cv::countNonZero(area.image != bandArea(100.0, 0.3).image), 0);
}

TEST(LineCandidates, LargeBlobIsOneThatHoldsAQuarterSideSquare) {
    struct Case {
        cv::Size mask;
        int side;  // a solid square blob
        int flag;
    };
    // In 200 x 200 the square must hold 51 x 51.
    const Case cases[] = {{{200, 200}, 60, 1}, {{200, 200}, 40, 0}, {{200, 200}, 0, 0}, {{400, 120}, 40, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.mask << " square " << c.side);
        CandidateAreaImage area;
        area.image = cv::Mat(c.mask, CV_8UC1, cv::Scalar(0));
        if (c.side > 0) area.image(cv::Rect(70, 40, c.side, c.side)).setTo(255);
        const cv::Mat before = area.image.clone();
        cv::Mat cleaned;
        int flag = -1;
        CleanCandidateMask(area, cleaned, flag);
        EXPECT_EQ(flag, c.flag);
        ASSERT_EQ(cleaned.size(), area.image.size());
        // A solid square stays what it is; the area's own mask is not touched.
        EXPECT_NEAR(cv::countNonZero(cleaned), c.side * c.side, c.side);
        EXPECT_EQ(cv::countNonZero(before != area.image), 0);
    }
    // Specks are cleaned away.
    CandidateAreaImage specks;
    specks.image = cv::Mat(200, 200, CV_8UC1, cv::Scalar(0));
    for (int i = 0; i < 50; ++i)
        specks.image.at<uint8_t>((i * 37) % 200, (i * 91) % 200) = 255;
    cv::Mat cleaned;
    int flag = -1;
    CleanCandidateMask(specks, cleaned, flag);
    EXPECT_EQ(cv::countNonZero(cleaned), 0);
    EXPECT_EQ(flag, 0);
}

TEST(LineCandidates, ThresholdIsTheLargerExtentFromTheBallOverTheFactor) {
    struct Case {
        int rows;
        float ballY;
        float factor;
        int threshold;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {300, 200.0f, 4.5f, 44},  {300, 100.0f, 4.5f, 44},  {300, 0.0f, 4.5f, 66},
        {300, 200.0f, 4.95f, 40}, {220, 110.0f, 1.0f, 110}, {300, 200.0f, 0.0f, 0},
        {300, 200.0f, -4.5f, 0},  {300, nan, 4.5f, 0},      {300, 200.0f, 1e-30f, 2147483520}};
    const TrackerProbe tracker;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.rows << " rows, ball at " << c.ballY << ", factor " << c.factor);
        CandidateAreaImage area;
        area.image = cv::Mat(c.rows, 10, CV_8UC1, cv::Scalar(0));
        area.ballY = c.ballY;
        EXPECT_EQ(tracker.GetLineThreshold(&area, c.factor), c.threshold);
    }
    EXPECT_EQ(tracker.GetLineThreshold(nullptr, 4.5f), 0);
}

TEST(DriverHead, SizeIsTwiceTheErosionsAndTheCentreTheCoresMedian) {
    const TrackerProbe tracker;
    struct Case {
        const char *name;
        void (*draw)(cv::Mat &);
        int sizeMin, sizeMax;
        cv::Point centre;
    };
    const Case cases[] = {
        {"disc",
         [](cv::Mat &m) {
             cv::circle(m, {60, 80}, 20, 255, cv::FILLED);
         },
         18,
         22,
         {60, 80}},
        {"disc and a thin band",
         [](cv::Mat &m) {
             cv::circle(m, {140, 60}, 24, 255, cv::FILLED);
             m(cv::Rect(10, 150, 180, 6)).setTo(255);
         },
         22,
         26,
         {140, 60}},
        {"empty", [](cv::Mat &) {}, 2, 2, {0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CandidateAreaImage area;
        area.image = cv::Mat(200, 200, CV_8UC1, cv::Scalar(0));
        c.draw(area.image);
        int size = 0;
        ASSERT_EQ(tracker.ExtractDriverHeadArea(&area, size), 1);
        EXPECT_GE(size, c.sizeMin);
        EXPECT_LE(size, c.sizeMax);
        EXPECT_EQ(cv::Point(area.driverHeadX, area.driverHeadY), c.centre);
    }

    // More than three quarters set: no head; the size and centre stay as the caller had them.
    CandidateAreaImage full;
    full.image = cv::Mat(200, 200, CV_8UC1, cv::Scalar(255));
    full.image(cv::Rect(0, 0, 200, 40)).setTo(0);  // 80 % set
    full.driverHeadX = 7;
    full.driverHeadY = 9;
    int size = 0;
    ASSERT_EQ(tracker.ExtractDriverHeadArea(&full, size), 1);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(cv::Point(full.driverHeadX, full.driverHeadY), cv::Point(7, 9));
    EXPECT_EQ(tracker.ExtractDriverHeadArea(nullptr, size), 0);
}

TEST(DriverHead, SeparateAreasMeasureAlikeOnParallelThreads) {
    // As the pipeline runs it: one area and one size per task.
    std::vector<CandidateAreaImage> areas(16);
    for (size_t i = 0; i < areas.size(); ++i) {
        areas[i].image = cv::Mat(220, 416, CV_8UC1, cv::Scalar(0));
        cv::circle(areas[i].image, {60 + 20 * int(i), 100}, 10 + 3 * int(i), 255, cv::FILLED);
    }
    std::vector<CandidateAreaImage> alone = areas;
    const TrackerProbe tracker;
    std::vector<int> sizes(areas.size()), aloneSizes(areas.size());
    for (size_t i = 0; i < alone.size(); ++i)
        ASSERT_EQ(tracker.ExtractDriverHeadArea(&alone[i], aloneSizes[i]), 1);
    std::vector<std::thread> tasks;
    for (size_t i = 0; i < areas.size(); ++i)
        tasks.emplace_back([&, i] { tracker.ExtractDriverHeadArea(&areas[i], sizes[i]); });
    for (std::thread &t : tasks)
        t.join();
    for (size_t i = 0; i < areas.size(); ++i) {
        EXPECT_EQ(sizes[i], aloneSizes[i]) << i;
        EXPECT_EQ(cv::Point(areas[i].driverHeadX, areas[i].driverHeadY),
                  cv::Point(alone[i].driverHeadX, alone[i].driverHeadY))
            << i;
    }
}

TEST(DriverHead, RemovalBlacksOutADiscAtTheCentre) {
    const TrackerProbe tracker;
    struct Case {
        int size;
        int result;
        int cleared;  // pixels set to 0
    };
    const Case cases[] = {{0, 1, 1}, {3, 1, 29}, {-1, 0, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "size " << c.size);
        CandidateAreaImage area;
        area.image = cv::Mat(50, 50, CV_8UC1, cv::Scalar(255));
        area.driverHeadX = 20;
        area.driverHeadY = 30;
        EXPECT_EQ(tracker.DeleteDriverHeadArea(&area, c.size), c.result);
        EXPECT_EQ(50 * 50 - cv::countNonZero(area.image), c.cleared);
        if (c.cleared > 0) {
            EXPECT_EQ(area.image.at<uint8_t>(30, 20), 0);
        }
    }
    EXPECT_EQ(tracker.DeleteDriverHeadArea(nullptr, 3), 0);
}

}  // namespace

/// Where a line lies from a point: its signed distance.
double signedDistance(const cv::Vec2f &l, cv::Point2d p) {
    return p.x * std::cos(l[1]) + p.y * std::sin(l[1]) - l[0];
}

TEST(LineCandidates, LinesAreFittedToTheOutlinesBetweenWholeDegrees) {
    // Bands 9 pixels wide whose angles lie between the transform's whole degrees: each outline has a line
    // on it within a twentieth of a degree and, at the band's middle, 0.6 pixels (the outline of set
    // pixels lies half a pixel either side of 4.5).
    struct Case {
        double rho, theta;
    };
    const Case cases[] = {{100.0, 0.3071}, {60.0, 2.0047}, {141.0, 0.0131}, {-40.0, 2.5939}};
    const TrackerProbe tracker;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "rho " << c.rho << ", theta " << c.theta);
        CandidateAreaImage area = bandArea(c.rho, c.theta);
        ASSERT_EQ(tracker.ExtractCandidates(&area, 60), 1);
        const cv::Point2d n(std::cos(c.theta), std::sin(c.theta));
        const cv::Point2d middle = cv::Point2d(100, 100) - (100 * n.x + 100 * n.y - c.rho) * n;
        bool sides[2] = {false, false};
        for (const cv::Vec2f &l : area.lines) {
            const cv::Point2d nl(std::cos(l[1]), std::sin(l[1]));
            const double turn = std::fmod(std::abs(double(l[1]) - c.theta), CV_PI);
            if (std::min(turn, CV_PI - turn) * 180.0 / CV_PI > 0.05) continue;
            // Where the line crosses the band's normal through its middle, from the middle.
            const double s = (double(l[0]) - middle.dot(nl)) / n.dot(nl);
            if (std::abs(std::abs(s) - 4.5) <= 0.6) sides[s > 0 ? 0 : 1] = true;
        }
        EXPECT_TRUE(sides[0] && sides[1]) << area.lines.size() << " lines";
    }
}

/// Pixels along the line x cos(theta) + y sin(theta) = rho, one per pixel of its length from `from`.
std::vector<cv::Point> pixelsAlong(double rho, double theta, int count, double from = -150.0) {
    std::vector<cv::Point> out;
    const cv::Point2d n(std::cos(theta), std::sin(theta)), d(-n.y, n.x);
    for (int i = 0; i < count; ++i) {
        const cv::Point2d p = cv::Point2d(200, 200) + (rho - 200 * n.x - 200 * n.y) * n + (from + i) * d;
        out.emplace_back(int(std::lround(p.x)), int(std::lround(p.y)));
    }
    return out;
}

TEST(LineCandidates, EdgeFitMovesOntoItsEdgeOrLeavesTheLine) {
    struct Case {
        const char *name;
        std::vector<cv::Point> pixels;
        cv::Vec2f start;
        int result;
        cv::Vec2f expected;  // with result 1
    };
    std::vector<cv::Point> outlines = pixelsAlong(250.0, 0.5296, 300);
    for (const cv::Point &p : pixelsAlong(269.0, 0.5296, 300))
        outlines.push_back(p);
    const Case cases[] = {
        {"onto the edge", pixelsAlong(250.0, 0.5296, 300), {250.8f, 0.5236f}, 1, {250.0f, 0.5296f}},
        {"beside the shaft's other outline", outlines, {268.0f, 0.5236f}, 1, {269.0f, 0.5296f}},
        // A line just short of vertical, which the transform sees at theta 0 and the fit just below pi:
        // stored in [0, pi).
        {"across theta 0",
         pixelsAlong(-150.3, CV_PI - 0.004, 600, -300.0),
         {150.0f, 0.0f},
         1,
         {-150.3f, float(CV_PI - 0.004)}},
        {"too few pixels", pixelsAlong(250.0, 0.5296, 19, -10.0), {250.0f, 0.5236f}, 0, {}},
        {"an edge 5 degrees off", pixelsAlong(250.0, 0.5236 + 0.0873, 300), {250.0f, 0.5236f}, 0, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        cv::Vec2f line = c.start;
        ASSERT_EQ(RefineLineOnEdges(c.pixels, line), c.result);
        if (c.result == 0) {
            EXPECT_EQ(line, c.start);
            continue;
        }
        EXPECT_GE(line[1], 0.0f);
        EXPECT_LT(line[1], float(CV_PI));
        // The same line as expected: parallel within 0.03 degrees and through its points within 0.2 px.
        const double turn = std::fmod(std::abs(double(line[1]) - double(c.expected[1])), CV_PI);
        EXPECT_LT(std::min(turn, CV_PI - turn) * 180.0 / CV_PI, 0.03);
        for (double along : {-100.0, 100.0}) {
            const cv::Point2d n(std::cos(c.expected[1]), std::sin(c.expected[1]));
            const cv::Point2d p = cv::Point2d(200, 200) + (c.expected[0] - 200 * n.x - 200 * n.y) * n +
                                  along * cv::Point2d(-n.y, n.x);
            EXPECT_LT(std::abs(signedDistance(line, p)), 0.2) << "at " << along;
        }
    }
}
