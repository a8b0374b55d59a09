// Preprocessing and candidate areas: reading input images, the choice of the references, exposure jumps,
// the ball's disc, and images that cannot be read.
#include <gtest/gtest.h>

#include <initializer_list>
#include <limits>
#include <memory>
#include <set>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "clubsight/stage_operations.h"
#include "tracker_probe.h"

namespace {

using clubtest::TrackerProbe;

constexpr uint8_t kBackground = 40;
constexpr uint8_t kSpot = 200;

/// A 64 x 16 preprocessed image of the mat with a 4 x 4 spot at column `spot` (none when negative).
std::unique_ptr<PreprocessedImage> frame(int64_t timeStamp, int spot, cv::Point origin = {0, 0},
                                         int afterImpact = 0) {
    auto p = std::make_unique<PreprocessedImage>();
    p->image = cv::Mat(16, 64, CV_8UC1, cv::Scalar(kBackground));
    if (spot >= 0) p->image(cv::Rect(spot, 6, 4, 4)).setTo(kSpot);
    p->timeStamp = timeStamp;
    p->originX = origin.x;
    p->originY = origin.y;
    p->afterImpact = afterImpact;
    return p;
}

/// A series of images and their candidate areas.
struct Series {
    std::vector<std::unique_ptr<PreprocessedImage>> images;
    clubtest::Areas areas;

    void run(const TrackerProbe &tracker) {
        std::vector<PreprocessedImage *> list;
        for (auto &p : images)
            list.push_back(p.get());
        ASSERT_EQ(tracker.FindCandidateArea(list, areas.list), 1);
        ASSERT_EQ(areas.list.size(), images.size());
    }
    int moving(size_t i) const { return cv::countNonZero(areas.list[i]->image); }
};

TEST(CandidateArea, ReferencesAreTheNearestImagesOfTheKindBeyondTheInterval) {
    // An image's spot survives in its mask unless a reference shows the spot in the same place: so
    // giving an image another's spot column shows whether that other is one of its references.
    struct Case {
        const char *name;
        std::vector<int64_t> times;
        std::vector<int> spots;
        std::vector<int> afterImpact;  // empty: all before
        std::set<size_t> empty;        // the images whose masks come out empty
        int32_t before = 2000, after = 2000;
    };
    auto columns = [](std::initializer_list<std::pair<int, int>> same) {
        std::vector<int> c;
        for (int i = 0; i < 11; ++i)
            c.push_back(5 * i);
        for (auto [image, like] : same)
            c[size_t(image)] = c[size_t(like)];
        return c;
    };
    std::vector<int64_t> every500;
    for (int i = 0; i < 11; ++i)
        every500.push_back(1000000 + 500 * i);
    const Case cases[] = {
        {"a single image is its own reference", {0}, {10}, {}, {0}},
        {"image 5 takes image 0 before it", every500, columns({{0, 5}}), {}, {0, 5}},
        {"image 5 takes image 10 after it", every500, columns({{10, 5}}), {}, {5, 10}},
        // Images 0 to 4 have no image more than 2000 before them: the last of the kind, which shares their
        // spot, stands in. Image 10, with none after it, takes the first image likewise.
        {"images 0 to 4 take the last image",
         every500,
         columns({{0, 10}, {1, 10}, {2, 10}, {3, 10}, {4, 10}}),
         {},
         {0, 1, 2, 3, 4, 10}},
        {"a distance of exactly the interval does not qualify", {0, 2000, 4001}, {10, 10, 30}, {}, {}},
        // Image 1 is before the impact and image 2 after it: 900 applies between them, 5000 between
        // images 0 and 1.
        {"the after-impact interval applies when either image is after it",
         {0, 1000, 2500, 10000},
         {10, 20, 20, 40},
         {0, 0, 1, 1},
         {1, 2},
         5000,
         900},
        // Image 2's stamp lies before image 1's: image 1 never qualifies as its earlier reference, nor
        // image 2 as image 1's later one (unsigned distances would take both).
        {"a time stamp that goes backwards does not qualify", {0, 5000, 2500}, {10, 30, 30}, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ClubTrackerSetting s;
        s.timeStampIntervalBeforeImpact = c.before;
        s.timeStampIntervalAfterImpact = c.after;
        const TrackerProbe tracker(s);
        Series series;
        for (size_t i = 0; i < c.times.size(); ++i)
            series.images.push_back(
                frame(c.times[i], c.spots[i], {0, 0}, c.afterImpact.empty() ? 0 : c.afterImpact[i]));
        series.run(tracker);
        for (size_t i = 0; i < c.times.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "image " << i);
            // A reference equal to the image clears the whole mask; otherwise its own spot moves.
            if (c.empty.count(i))
                EXPECT_EQ(series.moving(i), 0);
            else
                EXPECT_EQ(cv::countNonZero(series.areas.list[i]->image(cv::Rect(c.spots[i], 6, 4, 4))), 16);
            EXPECT_EQ(series.areas.list[i]->image.size(), cv::Size(64, 16));
        }
    }
}

TEST(CandidateArea, ImagesAreComparedOnlyWithTheirKind) {
    // Kind A at the origin with a moving spot; kind B further right with a spot that stands still, its
    // images farther apart than A's; and a narrower image alone of its kind. Were B's images compared
    // with A's, which lie nearer, their spot would show.
    const TrackerProbe tracker;
    Series series;
    series.images.push_back(frame(0, 50, {100, 0}));
    series.images.push_back(frame(3000, 10));
    series.images.push_back(frame(6000, 20));
    series.images.push_back(frame(9000, 50, {100, 0}));
    series.images.push_back(frame(12000, 30));
    auto narrow = frame(13000, 8);
    narrow->image = narrow->image(cv::Rect(0, 0, 32, 16)).clone();
    series.images.push_back(std::move(narrow));
    series.run(tracker);
    for (size_t i : {0u, 3u, 5u})
        EXPECT_EQ(series.moving(i), 0) << "image " << i;
    for (auto [i, spot] : {std::pair{1u, 10}, std::pair{2u, 20}, std::pair{4u, 30}}) {
        EXPECT_EQ(series.moving(i), 16) << "image " << i;
        EXPECT_EQ(cv::countNonZero(series.areas.list[i]->image(cv::Rect(spot, 6, 4, 4))), 16)
            << "image " << i;
    }
}

TEST(CandidateArea, ExposureJumpsAreCompensatedOrTheMaskCleared) {
    struct Case {
        const char *name;
        void (*current)(cv::Mat &);     // the middle image, from the mat with a spot at column 30
        void (*references)(cv::Mat &);  // the images before and after it, spots at 10 and 50
        int moving;
    };
    const Case cases[] = {
        // Half again the exposure: scaled by the median's ratio the references match but for the spots.
        {"the exposure jumps by half", [](cv::Mat &m) { m.convertTo(m, CV_8U, 1.5); }, [](cv::Mat &) {}, 16},
        // No gain makes a ramp look like the flat mat: still more than three quarters changed.
        {"the picture changes entirely",
         [](cv::Mat &m) {
             for (int x = 0; x < m.cols; ++x)
                 m.col(x).setTo(4 * x);
         },
         [](cv::Mat &) {}, 0},
        // Black references give no gain to scale by.
        {"the references are black", [](cv::Mat &m) { m.setTo(100); }, [](cv::Mat &m) { m.setTo(0); }, 0},
    };
    const TrackerProbe tracker;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Series series;
        series.images.push_back(frame(0, 10));
        series.images.push_back(frame(3000, 30));
        series.images.push_back(frame(6000, 50));
        c.references(series.images[0]->image);
        c.references(series.images[2]->image);
        c.current(series.images[1]->image);
        series.run(tracker);
        EXPECT_EQ(series.moving(1), c.moving);
        if (c.moving) {
            EXPECT_EQ(cv::countNonZero(series.areas.list[1]->image(cv::Rect(30, 6, 4, 4))), 16);
        }
    }
}

TEST(CandidateArea, TheBallsDiscIsBlackedOutByItsTruncatedRadius) {
    struct Case {
        float x, y, radius;
        int cleared;  // of the 20 x 12 moving block
    };
    cv::Mat disc2(16, 64, CV_8UC1, cv::Scalar(0));
    cv::circle(disc2, {30, 8}, 2, 255, cv::FILLED, cv::LINE_8);
    const int radius2 = cv::countNonZero(disc2);
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {30.0f, 8.0f, 0.0f, 0},
        {30.0f, 8.0f, 2.7f, radius2},
        {29.6f, 8.4f, 2.7f, radius2},
        {30.0f, 8.0f, -3.0f, 0},
        {30.0f, 8.0f, 1e30f, 240},
        {1e30f, 8.0f, 5.0f, 0},
        {nan, 8.0f, 5.0f, 0},
        {30.0f, 8.0f, inf, 0},
        // Far off with a radius that reaches in to column 30 (29 off the centre row): 11 + 11 x 10 pixels.
        {-2e6f, 8.0f, 2000030.0f, 121},
    };
    const TrackerProbe tracker;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "ball (" << c.x << ", " << c.y << ") radius " << c.radius);
        Series series;
        for (int i = 0; i < 3; ++i)
            series.images.push_back(frame(3000 * i, -1));
        series.images[1]->image(cv::Rect(20, 2, 20, 12)).setTo(kSpot);
        series.images[1]->ballX = c.x;
        series.images[1]->ballY = c.y;
        series.images[1]->ballRadius = c.radius;
        series.run(tracker);
        EXPECT_EQ(series.moving(1), 240 - c.cleared);
        if (c.cleared == radius2) {
            const cv::Mat &m = series.areas.list[1]->image;
            EXPECT_EQ(m.at<uint8_t>(8, 32), 0);  // 2 from the centre
            EXPECT_EQ(m.at<uint8_t>(8, 33), 255);
        }
    }
}

TEST(CandidateArea, AnImageThatFailedPreprocessingHasNoMotion) {
    const TrackerProbe tracker;
    Series series;
    for (int i = 0; i < 4; ++i)
        series.images.push_back(frame(3000 * i, 10 * (i + 1)));
    series.images[1] = std::make_unique<PreprocessedImage>();  // what a failed preprocessing leaves
    series.run(tracker);
    EXPECT_TRUE(series.areas.list[1]->image.empty());
    for (size_t i : {0u, 2u, 3u})
        EXPECT_EQ(series.moving(i), 16) << i;

    // The later stages take it for an image without motion.
    CandidateAreaImage &failed = *series.areas.list[1];
    cv::Mat cleaned;
    int large = -1;
    CleanCandidateMask(failed, cleaned, large);
    EXPECT_TRUE(cleaned.empty());
    EXPECT_EQ(large, 0);
    EXPECT_EQ(tracker.GetLineThreshold(&failed, 4.5f), 0);
    EXPECT_EQ(tracker.ExtractCandidates(&failed, 10), 1);
    EXPECT_TRUE(failed.lines.empty());
    int size = 0;
    EXPECT_EQ(tracker.ExtractDriverHeadArea(&failed, size), 1);
    EXPECT_EQ(size, 2);
    EXPECT_EQ(tracker.DeleteDriverHeadArea(&failed, size), 1);
    EXPECT_TRUE(failed.image.empty());

    // An empty list makes no areas.
    clubtest::Areas none;
    EXPECT_EQ(tracker.FindCandidateArea({}, none.list), 1);
    EXPECT_TRUE(none.list.empty());
}

// ---- preprocessing -----------------------------------------------------------------------------------

/// An input image and the pixels it points at.
struct Input {
    std::vector<uint8_t> pixels;
    ClubImage image;
    Input(uint32_t width, uint32_t height, uint32_t channels, uint8_t value = 90)
        : pixels(width * height * channels, value) {
        image.width = width;
        image.height = height;
        image.bytesPerChannel = 1;
        image.channels = channels;
        image.data = pixels.data();
        image.originX = 88;
        image.originY = 214;
        image.afterImpact = 1;
        image.timeStamp = 1000003000;
        image.ballX = 544.0f;
        image.ballY = 301.0f;
        image.ballRadius = 26.0f;
    }
};

TEST(Preprocessing, RefusesWhatItCannotRead) {
    struct Case {
        const char *name;
        void (*spoil)(Input &);
        cv::Rect roi;
    };
    const Case cases[] = {
        {"null data", [](Input &in) { in.image.data = nullptr; }, {}},
        {"16-bit samples", [](Input &in) { in.image.bytesPerChannel = 2; }, {}},
        {"two channels", [](Input &in) { in.image.channels = 2; }, {}},
        {"no columns", [](Input &in) { in.image.width = 0; }, {}},
        {"absurd height", [](Input &in) { in.image.height = 4000000000u; }, {}},
        {"region right of the image", [](Input &) {}, {64, 0, 10, 10}},
        {"region of negative width", [](Input &) {}, {10, 0, -5, 10}},
        {"region whose end overflows", [](Input &) {}, {2147483000, 0, 2000, 10}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Input in(64, 16, 1);
        c.spoil(in);
        ClubTrackerSetting s;
        s.roiX = c.roi.x, s.roiY = c.roi.y, s.roiWidth = c.roi.width, s.roiHeight = c.roi.height;
        const TrackerProbe tracker(s);
        PreprocessedImage out;
        EXPECT_EQ(tracker.Preprocessing(&in.image, &out), 0);
        EXPECT_TRUE(out.image.empty());
        EXPECT_EQ(out.timeStamp, 0);
    }
    const TrackerProbe tracker;
    Input in(64, 16, 1);
    PreprocessedImage out;
    EXPECT_EQ(tracker.Preprocessing(nullptr, &out), 0);
    EXPECT_EQ(tracker.Preprocessing(&in.image, nullptr), 0);
}

TEST(Preprocessing, GreyCroppedToTheRegionAndMedianFiltered) {
    struct Case {
        const char *name;
        uint32_t channels;
        cv::Rect roi;
        cv::Size size;
        uint8_t grey;
    };
    // Blue-green-red (90, 90, 90) is grey 90; pure blue 255 would be 29.
    const Case cases[] = {
        {"grey, whole image", 1, {}, {64, 16}, 90},
        {"only a width: whole image", 1, {0, 0, 20, 0}, {64, 16}, 90},
        {"region inside", 1, {8, 2, 20, 10}, {20, 10}, 90},
        {"region reaching outside, clipped", 1, {-6, 10, 30, 30}, {24, 6}, 90},
        {"blue, green, red", 3, {8, 2, 20, 10}, {20, 10}, 90},
        {"with alpha", 4, {}, {64, 16}, 90},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Input in(64, 16, c.channels);
        // A one-pixel speck the median removes, and a bright column (of 3) it keeps.
        const uint32_t ch = c.channels;
        for (uint32_t k = 0; k < ch; ++k)
            in.pixels[(12 * 64 + 14) * ch + k] = 250;
        for (uint32_t y = 0; y < 16; ++y)
            for (uint32_t x = 40; x < 43; ++x)
                for (uint32_t k = 0; k < ch; ++k)
                    in.pixels[(y * 64 + x) * ch + k] = 200;
        ClubTrackerSetting s;
        s.roiX = c.roi.x, s.roiY = c.roi.y, s.roiWidth = c.roi.width, s.roiHeight = c.roi.height;
        const TrackerProbe tracker(s);
        PreprocessedImage out;
        ASSERT_EQ(tracker.Preprocessing(&in.image, &out), 1);
        ASSERT_EQ(out.image.type(), CV_8UC1);
        ASSERT_EQ(out.image.size(), c.size);
        const cv::Point at = cv::Point(14, 12) - cv::Point(std::max(c.roi.x, 0), std::max(c.roi.y, 0));
        if (cv::Rect({}, c.size).contains(at)) {
            EXPECT_EQ(out.image.at<uint8_t>(at), c.grey);
        }
        const int column = 41 - std::max(c.roi.x, 0);
        if (column < c.size.width) {
            EXPECT_EQ(out.image.at<uint8_t>(c.size.height / 2, column), 200);
        }
        EXPECT_EQ(out.originX, 88);
        EXPECT_EQ(out.originY, 214);
        EXPECT_EQ(out.afterImpact, 1);
        EXPECT_EQ(out.timeStamp, 1000003000);
        EXPECT_EQ(out.ballX, 544.0f);
        EXPECT_EQ(out.ballY, 301.0f);
        EXPECT_EQ(out.ballRadius, 26.0f);
    }
    // Colour is turned to grey with the usual weights.
    Input blue(8, 8, 3, 0);
    for (size_t i = 0; i < blue.pixels.size(); i += 3)
        blue.pixels[i] = 255;
    PreprocessedImage out;
    ASSERT_EQ(TrackerProbe().Preprocessing(&blue.image, &out), 1);
    EXPECT_EQ(out.image.at<uint8_t>(4, 4), 29);
}

}  // namespace
