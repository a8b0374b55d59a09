// Blob labelling: exact boxes of drawn discs, agreement with OpenCV's labeller, each filter kind, and the
// calibration tool's marker filter sequence.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <tuple>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "picto/labeling.h"

namespace {

// Orders boxes by top, then left, then width and height, so two box lists can be compared after
// both are sorted, whatever order the labeller returned them in.
bool byPosition(const cv::Rect &a, const cv::Rect &b) {
    return std::tie(a.y, a.x, a.width, a.height) < std::tie(b.y, b.x, b.width, b.height);
}

// Boxes and areas by OpenCV's labeller, the reference for these tests.
struct Blob {
    cv::Rect box;
    int area;
};
// Label 0 from connectedComponentsWithStats is the background, so the loop starts at 1, and each
// remaining stats row becomes one Blob with its box and pixel count.
std::vector<Blob> reference(const cv::Mat &binary, int connectivity) {
    cv::Mat labels, stats, centroids;
    const int n = cv::connectedComponentsWithStats(binary, labels, stats, centroids, connectivity, CV_32S);
    std::vector<Blob> out;
    for (int i = 1; i < n; ++i)
        out.push_back({{stats.at<int>(i, cv::CC_STAT_LEFT), stats.at<int>(i, cv::CC_STAT_TOP),
                        stats.at<int>(i, cv::CC_STAT_WIDTH), stats.at<int>(i, cv::CC_STAT_HEIGHT)},
                       stats.at<int>(i, cv::CC_STAT_AREA)});
    return out;
}

// Reduces blobs to position-sorted boxes, the same form each test gets by sorting DoLabeling's
// result with byPosition.
std::vector<cv::Rect> boxes(const std::vector<Blob> &blobs) {
    std::vector<cv::Rect> out;
    for (const Blob &b : blobs) out.push_back(b.box);
    std::sort(out.begin(), out.end(), byPosition);
    return out;
}

// Each pixel is 255 with probability density, else 0; a fixed seed makes an image repeat exactly
// from run to run.
cv::Mat randomBinary(int w, int h, double density, unsigned seed) {
    std::mt19937 rng(seed);
    std::bernoulli_distribution on(density);
    cv::Mat m(h, w, CV_8UC1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) m.at<uint8_t>(y, x) = on(rng) ? 255 : 0;
    return m;
}

TEST(Labeling, DrawnDiscsGiveTheirExactBoxesInRasterOrder) {
    cv::Mat image = cv::Mat::zeros(200, 300, CV_8UC1);
    struct Disc {
        cv::Point centre;
        int radius;
    };
    const Disc discs[] = {{{50, 40}, 12}, {{150, 30}, 5}, {{240, 120}, 20}, {{60, 150}, 1}, {{120, 100}, 9}};
    for (const Disc &d : discs) cv::circle(image, d.centre, d.radius, 255, cv::FILLED, cv::LINE_8);
    std::vector<cv::Rect> expect;
    for (const Disc &d : discs) {
        // The largest radius is 20, so a 50 by 50 window centred on a disc holds all of it;
        // boundingRect of the window's nonzero pixels, shifted by the window's top-left corner, is
        // the disc's exact drawn box.
        const cv::Rect around(d.centre.x - 25, d.centre.y - 25, 50, 50);   // no other disc reaches in
        expect.push_back(cv::boundingRect(image(around)) + around.tl());
    }
    Labeling labeling;
    const std::vector<cv::Rect> got = labeling.DoLabeling(image);
    ASSERT_EQ(got.size(), std::size(discs));
    EXPECT_TRUE(std::is_sorted(got.begin(), got.end(), byPosition)) << "regions come in raster order";
    std::sort(expect.begin(), expect.end(), byPosition);
    EXPECT_EQ(got, expect);
    // A filled circle drawn around an integer centre is symmetric, so each box is square.
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].width, got[i].height);
}

TEST(Labeling, AgreesWithOpenCvOnRandomImages) {
    struct Case {
        int w, h;
        double density;
        int connectivity;
    };
    const Case cases[] = {{64, 64, 0.3, 8}, {64, 64, 0.3, 4}, {257, 131, 0.5, 8}, {257, 131, 0.5, 4},
                          {97, 203, 0.62, 8}, {1, 50, 0.5, 8}, {50, 1, 0.5, 4}, {333, 77, 0.05, 8}};
    // Seeds 1 to 8 give each case its own image, yet every run sees the same images.
    unsigned seed = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " density " << c.density << " conn "
                                          << c.connectivity);
        const cv::Mat image = randomBinary(c.w, c.h, c.density, seed++);
        Labeling labeling;
        // Kind 0 takes the connectivity, and the boxes must then match OpenCV's labeller with the
        // same 4 or 8.
        ASSERT_EQ(labeling.SetFilter(0, c.connectivity), 1);
        std::vector<cv::Rect> got = labeling.DoLabeling(image);
        std::sort(got.begin(), got.end(), byPosition);
        EXPECT_EQ(got, boxes(reference(image, c.connectivity)));
    }
    // A strided view (a region of a larger image) reads its own rows.
    const cv::Mat big = randomBinary(300, 200, 0.4, 99);
    // The view shares big's rows, which are 300 bytes apart, not 150; the reference gets a
    // continuous clone, so reading rows by width instead of step would show up as different boxes.
    const cv::Mat view = big(cv::Rect(17, 23, 150, 90));
    std::vector<cv::Rect> got = Labeling().DoLabeling(view);
    std::sort(got.begin(), got.end(), byPosition);
    EXPECT_EQ(got, boxes(reference(view.clone(), 8)));
}

// One filter at a time against the reference's boxes and areas.
TEST(Labeling, EachFilterKind) {
    const cv::Mat image = randomBinary(200, 150, 0.45, 5);
    const std::vector<Blob> all = reference(image, 8);
    struct Case {
        int kind, value;
        // keep restates each kind's rule on the reference blobs, so the expected boxes do not come
        // from Labeling itself.
        bool (*keep)(const Blob &, int value, const cv::Size &);
    };
    const Case cases[] = {
        {1, 6, [](const Blob &b, int v, const cv::Size &) { return b.area >= v; }},
        {2, 4, [](const Blob &b, int v, const cv::Size &) { return b.box.width <= v; }},
        {3, 3, [](const Blob &b, int v, const cv::Size &) { return b.box.height <= v; }},
        {4, 5, [](const Blob &b, int v, const cv::Size &) { return b.box.width >= v; }},
        {5, 4, [](const Blob &b, int v, const cv::Size &) { return b.box.height >= v; }},
        {6, 3, [](const Blob &b, int v, const cv::Size &) { return b.area <= v; }},
        {7, 200,
         [](const Blob &b, int v, const cv::Size &) {
             // Kind 7 bounds elongation in percent: with value 200, a 3 by 7 box fails because 700
             // > 600, while a 3 by 6 box passes at 600 <= 600.
             return std::max(b.box.width, b.box.height) * 100 <= std::min(b.box.width, b.box.height) * v;
         }},
        {8, 1,
         [](const Blob &b, int, const cv::Size &s) {
             // Kind 8 drops blobs that touch any image edge: br() is one past the last pixel, so
             // br().x < width means the rightmost column is not reached.
             return b.box.x > 0 && b.box.y > 0 && b.box.br().x < s.width && b.box.br().y < s.height;
         }},
        {1, 0, [](const Blob &, int, const cv::Size &) { return true; }},   // 0 switches a limit off
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << "kind " << c.kind << " value " << c.value);
        std::vector<Blob> kept;
        for (const Blob &b : all)
            if (c.keep(b, c.value, image.size())) kept.push_back(b);
        ASSERT_GT(kept.size(), 0u);
        // Each case must keep at least one blob and, unless its value is 0, drop at least one, so
        // a filter that did nothing would fail here.
        ASSERT_LT(kept.size(), c.value == 0 ? all.size() + 1 : all.size()) << "the case must drop something";
        Labeling labeling;
        ASSERT_EQ(labeling.SetFilter(c.kind, c.value), 1);
        std::vector<cv::Rect> got = labeling.DoLabeling(image);
        std::sort(got.begin(), got.end(), byPosition);
        EXPECT_EQ(got, boxes(kept));
    }
}

TEST(Labeling, RefusedFiltersAndImages) {
    Labeling labeling;
    // Kinds outside 0 to 8 and negative values are refused with 0.
    EXPECT_EQ(labeling.SetFilter(-1, 3), 0);
    EXPECT_EQ(labeling.SetFilter(9, 3), 0);
    EXPECT_EQ(labeling.SetFilter(2, -5), 0);
    const cv::Mat image = randomBinary(40, 40, 0.5, 3);
    // Because the refused calls changed nothing, the default labelling gives as many regions as
    // OpenCV's 8-connected labeller.
    EXPECT_EQ(labeling.DoLabeling(image).size(), reference(image, 8).size()) << "refused filters changed nothing";
    EXPECT_TRUE(labeling.DoLabeling(cv::Mat()).empty());
    // Empty, 16-bit and three-channel images give no regions, and so does an all-zero 8-bit image.
    EXPECT_TRUE(labeling.DoLabeling(cv::Mat::ones(10, 10, CV_16UC1)).empty());
    EXPECT_TRUE(labeling.DoLabeling(cv::Mat::ones(10, 10, CV_8UC3)).empty());
    EXPECT_TRUE(labeling.DoLabeling(cv::Mat::zeros(10, 10, CV_8UC1)).empty());
    // Any nonzero byte counts as foreground, not only 255, so an image filled with ones is one
    // region over all 12 by 10 pixels.
    const auto whole = labeling.DoLabeling(cv::Mat(10, 12, CV_8UC1, cv::Scalar(1)));
    ASSERT_EQ(whole.size(), 1u);
    EXPECT_EQ(whole[0], cv::Rect(0, 0, 12, 10));
}

// The calibration tool's sequence: discs whose size fits 0.64 of the template sizes pass, smaller specks,
// larger blobs and long bars do not.
TEST(Labeling, CalibrationSequenceKeepsMarkerDiscs) {
    const int dmin = 30, dmax = 60;
    cv::Mat image = cv::Mat::zeros(400, 600, CV_8UC1);
    const cv::Point markers[] = {{60, 60}, {200, 80}, {330, 70}, {470, 200}};
    const int markerRadius[] = {10, 14, 18, 12};   // diameters 21 to 37, inside 0.64 dmin .. 0.64 dmax
    for (size_t i = 0; i < std::size(markers); ++i) cv::circle(image, markers[i], markerRadius[i], 255, cv::FILLED);
    cv::circle(image, {100, 300}, 4, 255, cv::FILLED);     // speck
    cv::circle(image, {300, 300}, 40, 255, cv::FILLED);    // blob larger than any marker
    cv::rectangle(image, cv::Rect(450, 320, 120, 25), 255, cv::FILLED);   // bar: wide, not high
    cv::circle(image, {5, 200}, 12, 255, cv::FILLED);      // marker-sized, cut by the border

    Labeling labeling;
    // Value 0 switches the area limit off.
    ASSERT_EQ(labeling.SetFilter(1, 0), 1);
    // int(0.64 * 60) = 38 caps height and width, and int(0.64 * 30) = 19 sets their minimum.
    // Markers of diameter 21 to 37 pass. The speck (about 9) is too small, the radius-40 blob too
    // large, and the bar is 120 wide. Kind 8 removes the disc at x = 5, which is cut by the left
    // border.
    ASSERT_EQ(labeling.SetFilter(3, int(0.64 * dmax)), 1);
    ASSERT_EQ(labeling.SetFilter(2, int(0.64 * dmax)), 1);
    ASSERT_EQ(labeling.SetFilter(5, int(0.64 * dmin)), 1);
    ASSERT_EQ(labeling.SetFilter(4, int(0.64 * dmin)), 1);
    ASSERT_EQ(labeling.SetFilter(8, 1), 1);
    const std::vector<cv::Rect> got = labeling.DoLabeling(image);
    ASSERT_EQ(got.size(), std::size(markers));
    for (const cv::Rect &r : got) {
        // The box midpoint uses integer division, so it may sit one pixel off the drawn centre,
        // which is why the match allows a distance of 1.
        const cv::Point c = (r.tl() + r.br()) / 2;
        bool isMarker = false;
        for (const cv::Point &m : markers) isMarker |= std::abs(c.x - m.x) <= 1 && std::abs(c.y - m.y) <= 1;
        EXPECT_TRUE(isMarker) << r;
    }
}

}  // namespace
