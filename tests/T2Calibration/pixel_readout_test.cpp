// The grey-level readout over turned, zoomed and scrolled views, against a model of what the view shows.
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pixel_readout.h"

namespace {

constexpr int kW = 7, kH = 5;  // odd sides: halves do not divide evenly

// Readout holds the last text passed to showGreyLevel, so each call's output can be compared.
struct Readout {
    std::string text;
    ReadoutContext context(const ImageViewGeometry *view) {
        ReadoutContext c;
        c.view = view;
        // The callback holds this, so the Readout must outlive, and stay in place for, every
        // context it makes.
        c.showGreyLevel = [this](const std::string &t) { text = t; };
        return c;
    }
};

std::string textFor(int x, int y, int grey) {
    char line[64];
    std::snprintf(line, sizeof line, "(X: %d, Y: %d) GL: %d", x, y, grey);
    return line;
}

// The image pixel a displayed pixel shows: the image zoomed by nearest
// neighbour, then turned clockwise about its centre. False when the
// displayed pixel lies outside the displayed image.
bool shownPixel(const ImageViewGeometry &v, int px, int py, int &ix, int &iy) {
    const double f = v.zoomPercent / 100.0;
    // The displayed size is truncated. At zoom 150 the 7 x 5 image shows as 10 x 7.
    const int zw = int(f * kW), zh = int(f * kH);
    const bool quarter = v.rotationDegrees == 90 || v.rotationDegrees == 270;
    const int dw = quarter ? zh : zw, dh = quarter ? zw : zh;
    if (px < 0 || py < 0 || px >= dw || py >= dh) return false;
    int zx = px, zy = py;
    // For a clockwise quarter turn, displayed (px, py) came from zoomed (py, dw - 1 - px). In the
    // 3 x 2 case below, view (1, 0) traces to zoomed (0, 0).
    if (v.rotationDegrees == 90) zx = py, zy = dw - 1 - px;
    if (v.rotationDegrees == 180) zx = dw - 1 - px, zy = dh - 1 - py;
    if (v.rotationDegrees == 270) zx = dh - 1 - py, zy = px;
    // The zoom is undone by division with truncation. At zoom 150, zoomed x 4 gives int(4 / 1.5) =
    // 2.
    ix = int(zx / f);
    iy = int(zy / f);
    return ix < kW && iy < kH;
}

TEST(PixelReadoutTest, ReadsThePixelTheViewShowsUnderThePoint) {
    std::vector<uint8_t> image(kW * kH);
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = uint8_t(i * 7 + 1);
    const int rotations[] = {0, 90, 180, 270};
    const int zooms[] = {50, 100, 150, 200, 1600};
    // The sweep covers four angles, five zooms and an unscrolled and a scrolled view, 40 views in
    // all.
    for (int r : rotations)
        for (int zoom : zooms)
            for (int scrolled = 0; scrolled < 2; ++scrolled) {
                ImageViewGeometry v;
                v.imageWidth = kW;
                v.imageHeight = kH;
                v.zoomPercent = zoom;
                v.rotationDegrees = r;
                const bool quarter = r == 90 || r == 270;
                const int dw = int(zoom / 100.0 * (quarter ? kH : kW)),
                          dh = int(zoom / 100.0 * (quarter ? kW : kH));
                // The scroll is a third of the displayed width and a quarter of its height. The
                // view's window stays dw x dh.
                v.scrollX = scrolled ? dw / 3 : 0;
                v.scrollY = scrolled ? dh / 4 : 0;
                Readout out;
                const ReadoutContext c = out.context(&v);
                int hits = 0;
                // Points run two pixels past every side, so the outside readout is checked as well
                // as the inside one.
                for (int y = -2; y < dh + 2; ++y)
                    for (int x = -2; x < dw + 2; ++x) {
                        int ix = 0, iy = 0;
                        const bool inWindow = x >= 0 && y >= 0 && x < dw && y < dh;
                        // The model sees the window point shifted by the scroll, as the readout
                        // must.
                        const bool shown = inWindow && shownPixel(v, x + v.scrollX, y + v.scrollY, ix, iy);
                        // Clearing the text first makes a call that shows nothing fail the
                        // comparison.
                        out.text.clear();
                        PixelReadout(c, {x, y}, image.data(), image.size());
                        const std::string want =
                            shown ? textFor(ix, iy, image[iy * kW + ix]) : kNoGreyLevelText;
                        ASSERT_EQ(out.text, want)
                            << "rotation " << r << " zoom " << zoom << " scroll " << v.scrollX << ","
                            << v.scrollY << " point " << x << "," << y;
                        hits += shown;
                    }
                EXPECT_GT(hits, 0) << "rotation " << r << " zoom " << zoom;
            }
}

TEST(PixelReadoutTest, QuarterTurnReadsTheUnturnedImageUnderThePoint) {
    // 3 x 2 image turned clockwise: the view shows it 2 wide and 3 high.
    const std::vector<uint8_t> image = {1, 2, 3, 4, 5, 6};
    ImageViewGeometry v;
    v.imageWidth = 3;
    v.imageHeight = 2;
    v.rotationDegrees = 90;
    Readout out;
    const ReadoutContext c = out.context(&v);
    const struct {
        ViewPoint at;
        std::string text;
    } cases[] = {
        {{1, 0}, textFor(0, 0, 1)},  // the image's top-left is at the view's top-right
        {{0, 0}, textFor(0, 1, 4)}, {{1, 2}, textFor(2, 0, 3)}, {{0, 2}, textFor(2, 1, 6)},
        {{2, 0}, kNoGreyLevelText}, {{0, 3}, kNoGreyLevelText},
    };
    for (const auto &k : cases) {
        PixelReadout(c, k.at, image.data(), image.size());
        EXPECT_EQ(out.text, k.text) << k.at.x << "," << k.at.y;
    }
}

TEST(PixelReadoutTest, ReadsNothingWithoutAViewABufferOrARightAngle) {
    std::vector<uint8_t> image(kW * kH, 9);
    ImageViewGeometry v;
    v.imageWidth = kW;
    v.imageHeight = kH;
    Readout out;
    ReadoutContext c = out.context(&v);
    ViewPoint p;
    // The upright view converts a point, as the baseline for the cases that follow.
    EXPECT_EQ(ViewPointToImage(c, {1, 1}, p), 1);

    // An angle that is not a right angle makes both the test and the conversion fail.
    v.rotationDegrees = 45;
    EXPECT_EQ(IsPointInImage(c, {1, 1}), 0);
    EXPECT_EQ(ViewPointToImage(c, {1, 1}, p), 0);
    PixelReadout(c, {1, 1}, image.data(), image.size());
    EXPECT_EQ(out.text, kNoGreyLevelText);

    v.rotationDegrees = 0;
    PixelReadout(c, {1, 1}, nullptr, image.size());
    EXPECT_EQ(out.text, kNoGreyLevelText);
    // A buffer shorter than the image: the pixels past its end read nothing.
    PixelReadout(c, {kW - 1, kH - 1}, image.data(), image.size() - 1);
    EXPECT_EQ(out.text, kNoGreyLevelText);
    // The pixel just before the shortened end still reads its level.
    PixelReadout(c, {kW - 2, kH - 1}, image.data(), image.size() - 1);
    EXPECT_EQ(out.text, textFor(kW - 2, kH - 1, 9));

    // A context with no view reads nothing at all.
    ReadoutContext noView = out.context(nullptr);
    EXPECT_EQ(IsPointInImage(noView, {1, 1}), 0);
    PixelReadout(noView, {1, 1}, image.data(), image.size());
    EXPECT_EQ(out.text, kNoGreyLevelText);
}

}  // namespace
