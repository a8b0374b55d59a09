// Bayer demosaicing judged by what it shows: rendered colour patches keep their colours inside, a red scene
// stays red to the edges, and where the viewer and the savers demosaic through OpenCV instead, both agree.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "convert_test_support.h"
#include "picto/pixel_format_convert.h"

namespace {

using namespace converttest;
using C = CPixelFormatConvert;

// Colours in 8-bit levels, red first.
using Rgb8 = std::array<int, 3>;

// A scene of 4 x 2 patches of distinct colours, none at the ends of the scale.
struct Patches {
    // The frame's size; column() and row() split it into kColumns by kRows bands by integer
    // division, so bands differ by at most one pixel when the size does not divide evenly.
    int width, height;
    static constexpr int kColumns = 4, kRows = 2;
    static constexpr Rgb8 kColours[kRows][kColumns] = {
        {{200, 40, 40}, {40, 200, 40}, {40, 40, 200}, {230, 220, 20}},
        {{20, 210, 230}, {230, 20, 210}, {128, 128, 128}, {250, 250, 250}},
    };
    // Maps x to its patch column: at width 67, x = 16 gives 64 / 67 = 0 and x = 17 gives 68 / 67 =
    // 1, so the first column holds x 0 to 16.
    int column(int x) const { return x * kColumns / width; }
    // Same for rows: at height 45, y = 22 gives 44 / 45 = 0 and y = 23 gives 46 / 45 = 1.
    int row(int y) const { return y * kRows / height; }
    Rgb8 at(int x, int y) const { return kColours[row(y)][column(x)]; }
    // Two pixels or more from every patch border and from the frame's edges.
    bool interior(int x, int y) const {
        // One offset d serves both axes because column() depends only on x and the bounds test on
        // x only is separate from y's, so checking x + d and y + d for every d in -2..2 covers the
        // whole 5 x 5 neighbourhood.
        for (int d = -2; d <= 2; ++d) {
            if (x + d < 0 || x + d >= width || y + d < 0 || y + d >= height) return false;
            if (column(x + d) != column(x) || row(y + d) != row(y)) return false;
        }
        return true;
    }
};

// A Bayer layout named once, used both to render scenes and to choose OpenCV's conversion for the
// viewer comparison.
struct Pattern {
    const char *name;
    // Indexed by (y & 1) * 2 + (x & 1), so the string repeats every two rows and two columns.
    const char *sites;  // colours of (0,0), (1,0), (0,1), (1,1)
    int opencvCode;     // the cvtColor code the viewer pairs with it
};
// The final assertion of OurRouteAgreesWithOpenCvWhereTheViewerUsesIt checks each of these
// pairings renders the scene's colours.
const Pattern kGR{"GR", "GRBG", cv::COLOR_BayerGB2BGR};
const Pattern kRG{"RG", "RGGB", cv::COLOR_BayerBG2BGR};
const Pattern kGB{"GB", "GBRG", cv::COLOR_BayerGR2BGR};
const Pattern kBG{"BG", "BGGR", cv::COLOR_BayerRG2BGR};

// Renders a scene through the pattern at `bits` bits a sample.
std::vector<uint16_t> mosaic(const Pattern &p, int bits, int width, int height,
                             const std::function<Rgb8(int, int)> &scene) {
    // One sample per pixel, row after row, with no padding between rows.
    std::vector<uint16_t> m(size_t(width) * size_t(height));
    // Full scale at the given depth: 255 at 8 bits, 1023 at 10, 4095 at 12.
    const int top = (1 << bits) - 1;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Example: for kGR ("GRBG") pixel (1,0) reads index 1, 'R', and pixel (0,1) reads
            // index 2, 'B'.
            const char site = p.sites[(y & 1) * 2 + (x & 1)];
            const Rgb8 c = scene(x, y);
            const int level = c[site == 'R' ? 0 : site == 'G' ? 1 : 2];
            // Scales an 8-bit level to the depth with rounding: level 200 at 10 bits gives (200 *
            // 1023 + 127) / 255 = 802.
            m[size_t(y) * size_t(width) + size_t(x)] = uint16_t((level * top + 127) / 255);
        }
    return m;
}

// Converts each sample to a byte by plain narrowing, so it only keeps values for 8-bit mosaics,
// whose samples never exceed 255.
std::vector<uint8_t> narrow(const std::vector<uint16_t> &m) {
    return {m.begin(), m.end()};
}

// Every checked pixel within `tolerance` of the scene, in BGR order; `scale` maps 8-bit levels to the
// result's.
template <class T>
void expectScene(const T *bgr, int width, int height, const std::function<Rgb8(int, int)> &scene,
                 const std::function<bool(int, int)> &checked, double scale, double tolerance) {
    // Walks every pixel but compares only where `checked` is true, so one routine serves both the
    // interior-only and the whole-frame tests.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            if (!checked(x, y)) continue;
            const Rgb8 c = scene(x, y);
            // Three values per pixel, row-major, with no row padding.
            const T *px = bgr + 3 * (size_t(y) * size_t(width) + size_t(x));
            // Channel 0 is blue, so it compares against c[2], the scene's blue; c[2 - ch] turns
            // the scene's RGB into the result's BGR.
            for (int ch = 0; ch < 3; ++ch)
                ASSERT_NEAR(double(px[ch]), c[2 - ch] * scale, tolerance)
                    << "pixel (" << x << ", " << y << ") channel "
                    << "BGR"[ch];
        }
}

using ToBgr8 = std::function<int(const std::vector<uint16_t> &, uint8_t *, int, int)>;
// The temporary vector from narrow() lives until the end of the full expression, so its data
// pointer stays valid for the whole call of fn.
ToBgr8 from8(int (*fn)(const uint8_t *, uint8_t *, int, int)) {
    return [fn](const std::vector<uint16_t> &m, uint8_t *d, int w, int h) {
        return fn(narrow(m).data(), d, w, h);
    };
}
// 16-bit sources need no copy; the mosaic's own storage is passed.
ToBgr8 from16(int (*fn)(const uint16_t *, uint8_t *, int, int)) {
    return [fn](const std::vector<uint16_t> &m, uint8_t *d, int w, int h) { return fn(m.data(), d, w, h); };
}
using ToBgr16 = int (*)(const uint16_t *, uint16_t *, int, int, int);

// toBgr16 is null for the 8-bit rows, which makes ColourPatchesKeepTheirColoursInside skip its
// 16-bit checks for them.
struct DemosaicCase {
    const Pattern &pattern;
    int bits;
    ToBgr8 toBgr8;
    ToBgr16 toBgr16;
};

// Built once on first use; only RG and BG appear at 16 bits, so GR and GB are tested at 8 to 14
// bits only.
const std::vector<DemosaicCase> &demosaicCases() {
    static const std::vector<DemosaicCase> cases = {
        {kGR, 8, from8(&C::ConvertBAYGR8ToBGR8), nullptr},
        {kRG, 8, from8(&C::ConvertBAYRG8ToBGR8), nullptr},
        {kGB, 8, from8(&C::ConvertBAYGB8ToBGR8), nullptr},
        {kBG, 8, from8(&C::ConvertBAYBG8ToBGR8), nullptr},
        {kGR, 10, from16(&C::ConvertBAYGR10ToBGR8), &C::ConvertBAYGRToBGR},
        {kRG, 10, from16(&C::ConvertBAYRG10ToBGR8), &C::ConvertBAYRGToBGR},
        {kGB, 10, from16(&C::ConvertBAYGB10ToBGR8), &C::ConvertBAYGBToBGR},
        {kBG, 10, from16(&C::ConvertBAYBG10ToBGR8), &C::ConvertBAYBGToBGR},
        {kGR, 12, from16(&C::ConvertBAYGR12ToBGR8), &C::ConvertBAYGRToBGR},
        {kRG, 12, from16(&C::ConvertBAYRG12ToBGR8), &C::ConvertBAYRGToBGR},
        {kGB, 12, from16(&C::ConvertBAYGB12ToBGR8), &C::ConvertBAYGBToBGR},
        {kBG, 12, from16(&C::ConvertBAYBG12ToBGR8), &C::ConvertBAYBGToBGR},
        {kGR, 14, from16(&C::ConvertBAYGR14ToBGR8), &C::ConvertBAYGRToBGR},
        {kRG, 14, from16(&C::ConvertBAYRG14ToBGR8), &C::ConvertBAYRGToBGR},
        {kGB, 14, from16(&C::ConvertBAYGB14ToBGR8), &C::ConvertBAYGBToBGR},
        {kBG, 14, from16(&C::ConvertBAYBG14ToBGR8), &C::ConvertBAYBGToBGR},
        {kRG, 16, from16(&C::ConvertBAYRG16toBGR8), &C::ConvertBAYRGToBGR},
        {kBG, 16, from16(&C::ConvertBAYBG16toBGR8), &C::ConvertBAYBGToBGR},
    };
    return cases;
}

// Odd sizes (67 x 45, 40 x 21) end rows and columns part-way through a Bayer cell and make patches
// unequal.
const std::pair<int, int> kFrameSizes[] = {{67, 45}, {64, 48}, {40, 21}};

TEST(BayerDemosaic, ColourPatchesKeepTheirColoursInside) {
    for (const DemosaicCase &c : demosaicCases())
        for (auto [w, h] : kFrameSizes) {
            SCOPED_TRACE(::testing::Message() << "Bayer" << c.pattern.name << c.bits << " " << w << "x" << h);
            const Patches patches{w, h};
            const auto scene = [&](int x, int y) { return patches.at(x, y); };
            const auto inside = [&](int x, int y) { return patches.interior(x, y); };
            const std::vector<uint16_t> m = mosaic(c.pattern, c.bits, w, h, scene);
            // A result buffer with guard bytes around it; guardsIntact() reports a write past
            // either end.
            Guarded out(size_t(w) * size_t(h) * 3);
            // The converters return 1 when they convert; any other value stops this case.
            ASSERT_EQ(c.toBgr8(m, out.data(), w, h), 1);
            EXPECT_TRUE(out.guardsIntact());
            // Interior pixels only, two 8-bit levels of slack for rounding in demosaicing.
            expectScene(out.data(), w, h, scene, inside, 1.0, 2.0);
            if (!c.toBgr16) continue;
            // The 16-bit result at the samples' own scale; its top 8 bits are the 8-bit result.
            Guarded deep(size_t(w) * size_t(h) * 6);
            ASSERT_EQ(c.toBgr16(m.data(), deep.data<uint16_t>(), w, h, 0), 1);
            EXPECT_TRUE(deep.guardsIntact());
            // Example: at 10 bits scale = 1023 / 255, about 4.01, so the tolerance is about 8
            // levels of the 10-bit result.
            const double scale = double((1 << c.bits) - 1) / 255.0;
            expectScene(deep.data<uint16_t>(), w, h, scene, inside, scale, 2.0 * scale);
            // Shifting away the extra bits must give exactly the 8-bit result: at 10 bits a 16-bit
            // value of 802 becomes 802 >> 2 = 200.
            for (size_t i = 0; i < size_t(w) * size_t(h) * 3; ++i)
                ASSERT_EQ(deep.data<uint16_t>()[i] >> (c.bits - 8), out.data()[i]) << "value " << i;
        }
}

// A uniform scene leaves no patch borders, so every pixel is checked, including frame edges and
// corners where neighbours are missing.
TEST(BayerDemosaic, ARedSceneIsRedToTheEdges) {
    const auto red = [](int, int) { return Rgb8{255, 0, 0}; };
    const auto everywhere = [](int, int) { return true; };
    for (const DemosaicCase &c : demosaicCases())
        for (auto [w, h] : {std::pair{67, 45}, std::pair{2, 2}, std::pair{5, 3}, std::pair{2, 7}}) {
            SCOPED_TRACE(::testing::Message() << "Bayer" << c.pattern.name << c.bits << " " << w << "x" << h);
            const std::vector<uint16_t> m = mosaic(c.pattern, c.bits, w, h, red);
            Guarded out(size_t(w) * size_t(h) * 3);
            ASSERT_EQ(c.toBgr8(m, out.data(), w, h), 1);
            expectScene(out.data(), w, h, red, everywhere, 1.0, 2.0);
        }
}

// The viewer's and the JPEG saver's OpenCV route for a format beside ours, on the same frame.
struct RouteCase {
    // Label used only in the trace message.
    const char *name;
    const Pattern &pattern;
    int bits;
    // Plain8 sends the mosaic's bytes as they are; Pfnc and GigE pack 10- or 12-bit samples the
    // way packLsbFirst and packGigE lay them out.
    enum Packing { Plain8, Pfnc, GigE } packing;
    // Null only for the Plain8 row, which ourRoute handles without it.
    int (*ours)(const uint16_t *, uint8_t *, int, int);  // after unpacking to 16 bits; null for 8-bit
};

// The frame as the camera sends it.
std::vector<uint8_t> packFrame(const RouteCase &c, const std::vector<uint16_t> &m) {
    // The packers come from the shared test support, as does the frame layout each produces.
    if (c.packing == RouteCase::Pfnc) return packLsbFirst(m, c.bits);
    if (c.packing == RouteCase::GigE) return packGigE(m, c.bits);
    return narrow(m);
}

// What the viewer hands to cvtColor: 8-bit samples made by its own reduction.
cv::Mat viewerSamples(const RouteCase &c, const std::vector<uint8_t> &frame, int w, int h) {
    // Continuous single-channel storage, so a straight byte copy fills it row by row.
    cv::Mat m8(h, w, CV_8UC1);
    if (c.packing == RouteCase::Plain8) {
        std::copy(frame.begin(), frame.end(), m8.data);
    } else if (c.packing == RouteCase::Pfnc) {
        // For Pfnc frames the viewer reduces straight to 8 bits from the packed bytes, taking the
        // frame's byte count rather than its size.
        const auto toMono8 = c.bits == 10 ? &C::ConvertMono10pToMono8 : &C::ConvertMono12pToMono8;
        EXPECT_EQ(toMono8(frame.data(), frame.size(), m8.data), 1);
    } else {
        // For GigE-packed frames it unpacks to 16 bits first, then scales down with OpenCV.
        cv::Mat m16(h, w, CV_16UC1);
        const auto unpack =
            c.bits == 10 ? &C::ConvertMono10PackedToMono16bit : &C::ConvertMono12PackedToMono16bit;
        EXPECT_EQ(unpack(frame.data(), w, h, reinterpret_cast<uint16_t *>(m16.data)), 1);
        // Scales to 8 bits with saturation: 12-bit 4095 * 0.0625 is about 255.9, clipped to 255;
        // 10-bit 1023 * 0.2492 is about 254.9, rounded to 255.
        m16.convertTo(m8, CV_8U, c.bits == 10 ? 0.2492 : 0.0625);
    }
    return m8;
}

// Our route: unpacked to 16 bits, demosaiced by the pattern's own converter.
std::vector<uint8_t> ourRoute(const RouteCase &c, const std::vector<uint8_t> &frame, int w, int h) {
    std::vector<uint8_t> bgr(size_t(w) * size_t(h) * 3);
    if (c.packing == RouteCase::Plain8) {
        // The only Plain8 row is BayerGR8, so the GR converter is called directly.
        EXPECT_EQ(C::ConvertBAYGR8ToBGR8(frame.data(), bgr.data(), w, h), 1);
        return bgr;
    }
    std::vector<uint16_t> samples(size_t(w) * size_t(h));
    // Chooses the unpacker by packing and depth; both take width and height, unlike the viewer's
    // Pfnc reduction.
    const auto unpack =
        c.packing == RouteCase::Pfnc
            ? (c.bits == 10 ? &C::ConvertMono10pToMono16bit : &C::ConvertMono12pToMono16bit)
            : (c.bits == 10 ? &C::ConvertMono10PackedToMono16bit : &C::ConvertMono12PackedToMono16bit);
    EXPECT_EQ(unpack(frame.data(), w, h, samples.data()), 1);
    // Our converters take the unpacked samples at their own depth and produce 8-bit BGR
    // themselves.
    EXPECT_EQ(c.ours(samples.data(), bgr.data(), w, h), 1);
    return bgr;
}

TEST(BayerDemosaic, OurRouteAgreesWithOpenCvWhereTheViewerUsesIt) {
    const RouteCase cases[] = {
        {"BayerGR8", kGR, 8, RouteCase::Plain8, nullptr},
        {"BayerBG10p", kBG, 10, RouteCase::Pfnc, &C::ConvertBAYBG10ToBGR8},
        {"BayerGB10p", kGB, 10, RouteCase::Pfnc, &C::ConvertBAYGB10ToBGR8},
        {"BayerGR10p", kGR, 10, RouteCase::Pfnc, &C::ConvertBAYGR10ToBGR8},
        {"BayerRG10p", kRG, 10, RouteCase::Pfnc, &C::ConvertBAYRG10ToBGR8},
        {"BayerBG12p", kBG, 12, RouteCase::Pfnc, &C::ConvertBAYBG12ToBGR8},
        {"BayerGB12p", kGB, 12, RouteCase::Pfnc, &C::ConvertBAYGB12ToBGR8},
        {"BayerGR12p", kGR, 12, RouteCase::Pfnc, &C::ConvertBAYGR12ToBGR8},
        {"BayerRG12p", kRG, 12, RouteCase::Pfnc, &C::ConvertBAYRG12ToBGR8},
        {"BayerGR10Packed", kGR, 10, RouteCase::GigE, &C::ConvertBAYGR10ToBGR8},
        {"BayerRG10Packed", kRG, 10, RouteCase::GigE, &C::ConvertBAYRG10ToBGR8},
        {"BayerGB10Packed", kGB, 10, RouteCase::GigE, &C::ConvertBAYGB10ToBGR8},  // the JPEG saver's code 49
        {"BayerGR12Packed", kGR, 12, RouteCase::GigE, &C::ConvertBAYGR12ToBGR8},
        {"BayerRG12Packed", kRG, 12, RouteCase::GigE, &C::ConvertBAYRG12ToBGR8},
        {"BayerGB12Packed", kGB, 12, RouteCase::GigE, &C::ConvertBAYGB12ToBGR8},
    };
    for (const RouteCase &c : cases)
        for (auto [w, h] : kFrameSizes) {
            SCOPED_TRACE(::testing::Message() << c.name << " " << w << "x" << h);
            const Patches patches{w, h};
            const auto scene = [&](int x, int y) { return patches.at(x, y); };
            // Both routes start from the same packed frame, so differences come only from
            // unpacking, reduction and demosaicing.
            const std::vector<uint8_t> frame = packFrame(c, mosaic(c.pattern, c.bits, w, h, scene));
            cv::Mat viewer;
            cv::cvtColor(viewerSamples(c, frame, w, h), viewer, c.pattern.opencvCode);
            // cvtColor with a Bayer-to-BGR code on 8-bit input gives three 8-bit channels; the
            // byte indexing below relies on it.
            ASSERT_EQ(viewer.type(), CV_8UC3);
            const std::vector<uint8_t> ours = ourRoute(c, frame, w, h);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    // Only patch interiors are compared, where both demosaicers see a uniform
                    // neighbourhood and border handling cannot differ.
                    if (!patches.interior(x, y)) continue;
                    const uint8_t *a = ours.data() + 3 * (size_t(y) * size_t(w) + size_t(x));
                    // ptr(y) respects the Mat's row step instead of assuming rows are packed.
                    const uint8_t *b = viewer.ptr<uint8_t>(y) + 3 * x;
                    for (int ch = 0; ch < 3; ++ch)
                        ASSERT_NEAR(a[ch], b[ch], 2) << "(" << x << ", " << y << ") "
                                                     << "BGR"[ch];
                }
            const auto inside = [&](int x, int y) { return patches.interior(x, y); };
            // Checks the viewer's result against the scene, so agreement above is not agreement on
            // a wrong pairing.
            expectScene(viewer.ptr<uint8_t>(), w, h, scene, inside, 1.0, 2.0);  // the pairing itself is right
        }
}

}  // namespace
