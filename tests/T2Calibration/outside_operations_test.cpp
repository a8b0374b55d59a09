// The image library's operations as the calibration tool calls them, with the tool's own arguments.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "picto/image_convert.h"
#include "picto/kt_image.h"
#include "picto/labeling.h"
#include "picto/picto_core.h"
#include "picto/pixel_format_convert.h"
#include "picto/pixel_format_convert_tbb.h"

namespace {

// The matrix the tool passes for the board centre: a translation to the
// middle of a 1280 x 1024 image.
cv::Mat boardCentreMatrix() {
    // The matrix is row-major and homogeneous, so its third column (640, 512) is the principal
    // point that every check below measures distances from.
    return (cv::Mat_<float>(3, 3) << 1, 0, 640, 0, 1, 512, 0, 0, 1);
}

// Each case goes through CoordinateCorrection and then back through SetBackCoordinateCorrection,
// with both extra arguments zero. Each call must return 1, and the round trip must give back the
// input point to within 1e-6.
TEST(OutsideOperationsTest, CoordinateCorrectionTurnsAboutTheCentreAndSetsBack) {
    const cv::Mat m = boardCentreMatrix();
    // The cases cover the centre itself, off-centre points, a fractional angle, a negative angle,
    // a quarter turn and a half turn. The half turn is taken on the image corner, about 820 px
    // from the centre.
    const struct {
        double angle, x, y;
    } cases[] = {{0, 640, 512},  {0, 700, 480},  {1.5, 652.25, 530.5},
                 {-3, 600, 400}, {90, 740, 512}, {180, 0, 0}};
    for (const auto &c : cases) {
        double rx = 0, ry = 0, bx = 0, by = 0;
        ASSERT_EQ(PictoCore::CoordinateCorrection(c.angle, 0.0, 0.0, m, c.x, c.y, rx, ry), 1);
        // A turn about the principal point keeps the distance to it.
        EXPECT_NEAR(std::hypot(rx - 640, ry - 512), std::hypot(c.x - 640, c.y - 512), 1e-6) << c.angle;
        // At angle zero the correction must be the identity, so it is checked to the tighter 1e-9.
        if (c.angle == 0) {
            EXPECT_NEAR(rx, c.x, 1e-9);
            EXPECT_NEAR(ry, c.y, 1e-9);
        }
        // The set-back takes the corrected point, with the same angle and matrix, and must undo
        // the correction.
        ASSERT_EQ(PictoCore::SetBackCoordinateCorrection(c.angle, 0.0, 0.0, m, rx, ry, bx, by), 1);
        EXPECT_NEAR(bx, c.x, 1e-6) << c.angle;
        EXPECT_NEAR(by, c.y, 1e-6) << c.angle;
    }
    // The quarter turn lands a quarter round: 100 px right becomes 100 px up or down.
    double rx = 0, ry = 0;
    // (740, 512) lies 100 px right of the centre. After 90 degrees x must be back at 640 and y
    // must be 100 px off. The sign of y is left open, so either turning sense passes.
    PictoCore::CoordinateCorrection(90, 0.0, 0.0, m, 740, 512, rx, ry);
    EXPECT_NEAR(rx, 640, 1e-6);
    EXPECT_NEAR(std::abs(ry - 512), 100, 1e-6);
    // The offset the tool derives for a centred board is zero.
    PictoCore::CoordinateCorrection(2.0, 0.0, 0.0, m, 640, 512, rx, ry);
    EXPECT_NEAR(640.0 - rx, 0.0, 1e-9);
    EXPECT_NEAR(512.0 - ry, 0.0, 1e-9);
}

// A board as the camera sees it: dark discs on a bright ground, thresholded
// adaptively and inverted as the marker search does, so that the discs'
// rims are white regions.
cv::Mat boardRegions(const std::vector<int> &diameters, int blockSize) {
    // Each disc gets a 180 px cell. Disc i is centred at x = 110 + 180 i, y = 130, on a ground of
    // level 220, with a 40 px margin. Eight discs give a board 1480 px wide.
    cv::Mat board(260, 180 * int(diameters.size()) + 40, CV_8UC1, cv::Scalar(220));
    for (size_t i = 0; i < diameters.size(); ++i)
        cv::circle(board, cv::Point(110 + 180 * int(i), 130), diameters[i] / 2, cv::Scalar(30), cv::FILLED);
    cv::Mat regions;
    // In a uniform area a pixel equals its local mean, so it clears mean - 5 and turns white. This
    // holds on the ground and deep inside a large disc. Dark pixels near a disc's edge fall below
    // a mean raised by the bright ground and turn black. The block size must be odd, as 81 and 21
    // are.
    cv::adaptiveThreshold(board, regions, 255, cv::ADAPTIVE_THRESH_MEAN_C, cv::THRESH_BINARY, blockSize, 5.0);
    // Inversion makes the dark rim ring the foreground the labeling counts.
    cv::bitwise_not(regions, regions);
    return regions;
}

TEST(OutsideOperationsTest, LabelingWithTheMarkerFiltersKeepsRegionsWithinTheirBounds) {
    const int dmin = 70, dmax = 120;
    // The bounds are truncated, not rounded: 0.64 * 120 = 76.8 gives 76 and 0.64 * 70 = 44.8 gives
    // 44.
    const int largest = int(0.64 * dmax), smallest = int(0.64 * dmin);
    ASSERT_EQ(largest, 76);
    ASSERT_EQ(smallest, 44);
    // Kinds 2 and 3 bound width and height from above, 4 and 5 from below.
    const std::vector<int> diameters = {30, 43, 46, 60, 74, 80, 100, 120};
    // A wide and a narrow threshold window must keep the same discs, so the filtering cannot rest
    // on one window size.
    for (int blockSize : {81, 21}) {
        Labeling labeling;
        // Every SetFilter call must return 1. The upper bounds are set before the lower ones, and
        // height before width.
        ASSERT_EQ(labeling.SetFilter(1, 0), 1);
        ASSERT_EQ(labeling.SetFilter(3, largest), 1);
        ASSERT_EQ(labeling.SetFilter(2, largest), 1);
        ASSERT_EQ(labeling.SetFilter(5, smallest), 1);
        ASSERT_EQ(labeling.SetFilter(4, smallest), 1);
        ASSERT_EQ(labeling.SetFilter(8, 1), 1);
        // DoLabeling returns one bounding rectangle per region that passes every filter.
        const std::vector<cv::Rect> found = labeling.DoLabeling(boardRegions(diameters, blockSize));
        std::vector<int> kept;
        for (const cv::Rect &r : found) {
            EXPECT_GE(std::min(r.width, r.height), smallest);
            EXPECT_LE(std::max(r.width, r.height), largest);
            // The index maps a region's centre x back to its disc by rounding to the nearest cell.
            // For a disc at 650, (650 - 110 + 90) / 180 = 3.
            kept.push_back((r.x + r.width / 2 - 110 + 90) / 180);  // which disc
        }
        // Regions come in the order of their top rows: the larger disc first.
        std::sort(kept.begin(), kept.end());
        // Only the discs 46, 60 and 74 across fit within 44..76. 43 lies just below the lower
        // bound and 80 above the upper one, so indices 2, 3 and 4 remain.
        EXPECT_EQ(kept, (std::vector<int>{2, 3, 4})) << "block " << blockSize;
    }
}

TEST(OutsideOperationsTest, PseudoColourOfTheToolsRangeRunsBlueToRed) {
    constexpr int kW = 256, kH = 2;
    // Each of the two rows is a full ramp 0..255, so column v has grey level v.
    std::vector<uint8_t> grey(kW * kH);
    for (int i = 0; i < kW * kH; ++i)
        grey[i] = uint8_t(i % kW);
    // Six guard bytes of 0xEE follow the 3-bytes-per-pixel frame, to catch writes past its end.
    std::vector<uint8_t> bgr(kW * kH * 3 + 6, 0xEE);
    // The call uses the tool's range arguments, with 80 as the lower limit and 255 as the upper,
    // and must return 1.
    ASSERT_EQ(CImageConvert::PseudoColorMappingMono8ToBGR8(grey.data(), bgr.data(), kW, kH, 0, 80, 255), 1);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(bgr[kW * kH * 3 + i], 0xEE);  // nothing past the frame
    // at(v) reads the BGR triple the mapping gave grey level v in the first row. PseudoColorIndex
    // turns that triple back into its step on the colour scale.
    auto at = [&](int v) {
        return CImageConvert::PseudoColorIndex(bgr[3 * v], bgr[3 * v + 1], bgr[3 * v + 2]);
    };
    EXPECT_EQ(at(0), 0);
    EXPECT_EQ(at(80), 0);  // the lower limit and below: blue
    EXPECT_EQ(at(255), CImageConvert::kPseudoColorSteps);
    // Above the lower limit every level must map to a known colour, and the step must never fall
    // as the grey level rises.
    for (int v = 81; v < 256; ++v) {
        ASSERT_GE(at(v), 0) << v;
        EXPECT_GE(at(v), at(v - 1)) << v;
    }
    // A null source must be refused with 0.
    EXPECT_EQ(CImageConvert::PseudoColorMappingMono8ToBGR8(nullptr, bgr.data(), kW, kH, 0, 80, 255), 0);
}

TEST(OutsideOperationsTest, KtImageKeepsItsPixelPointerFirst) {
    const unsigned w = 6, h = 4;
    std::vector<uint8_t> pixels(w * h);
    // The values 1..24 are all distinct, so any shift in the copied layout shows in the
    // comparison.
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = uint8_t(i + 1);
    KtImage image;
    // The image is 6 x 4 with one channel, and SetImage loads exactly its 24 bytes.
    ASSERT_EQ(image.CreateImage(w, h, 1), 1);
    ASSERT_EQ(image.SetImage(pixels.data(), pixels.size()), 1);
    uint8_t *first = nullptr;
    std::memcpy(&first, &image, sizeof first);  // the tool reads the first field as the pixels
    // The object's leading pointer-sized bytes must equal GetImage(). Moving any field ahead of
    // the pixel pointer would break the tool's raw read.
    ASSERT_EQ(first, image.GetImage());
    EXPECT_EQ(std::memcmp(first, pixels.data(), pixels.size()), 0);
    // Index 15 is row 2, column 3 at a stride of 6, so rows follow each other with no padding.
    EXPECT_EQ(first[w * 2 + 3], pixels[w * 2 + 3]);  // rows contiguous
}

// Each converter the tool calls, on a frame of one grey level: the result
// holds that level in every sample and stops at the frame's end.
TEST(OutsideOperationsTest, ConvertersFillExactlyTheCallersFrame) {
    constexpr int kW = 8, kH = 6, kPixels = kW * kH;
    // 128 in 8 bits, 512 in 10, 2048 in 12, 8192 in 14 and 32768 in 16 are all half scale. Every
    // converter should therefore give 128 in every output sample.
    const std::vector<uint8_t> mono8(kPixels, 128);
    auto words = [](uint16_t v, size_t n) { return std::vector<uint16_t>(n, v); };
    const std::vector<uint16_t> at10 = words(512, kPixels), at12 = words(2048, kPixels),
                                at14 = words(8192, kPixels), at16 = words(32768, kPixels);
    const std::vector<uint16_t> rgb10 = words(512, 3 * kPixels), rgb12 = words(2048, 3 * kPixels);
    // Mono10Packed 512 and Mono12Packed 2048 pack alike: high bytes 0x80, low bits 0.
    std::vector<uint8_t> packed;
    for (int i = 0; i < kPixels / 2; ++i)
        packed.insert(packed.end(), {0x80, 0x00, 0x80});
    std::vector<uint8_t> yuv422;
    // All bytes are 128: mid luma with neutral chroma, which should come out as grey 128.
    for (int i = 0; i < kPixels / 2; ++i)
        yuv422.insert(yuv422.end(), {128, 128, 128, 128});
    // These are byte counts of the 16-bit inputs: 96 for the mono frames and 288 for the
    // three-channel ones.
    const size_t b16 = kPixels * 2, rgbBytes16 = 3 * kPixels * 2;

    using Plain = CPixelFormatConvert;
    using Tbb = CPixelFormatConvertTBB;
    struct Row {
        const char *name;
        int channels;  // 3 for BGR8, 1 for Mono8
        std::function<int(uint8_t *)> call;
    };
    // The Bayer and YUV converters take the frame's width and height. The RGB, BGR and TBB
    // converters take the input length in bytes instead.
    const Row rows[] = {
        {"BayerGR8", 3, [&](uint8_t *d) { return Plain::ConvertBAYGR8ToBGR8(mono8.data(), d, kW, kH); }},
        {"BayerRG8", 3, [&](uint8_t *d) { return Plain::ConvertBAYRG8ToBGR8(mono8.data(), d, kW, kH); }},
        {"BayerGB8", 3, [&](uint8_t *d) { return Plain::ConvertBAYGB8ToBGR8(mono8.data(), d, kW, kH); }},
        {"BayerBG8", 3, [&](uint8_t *d) { return Plain::ConvertBAYBG8ToBGR8(mono8.data(), d, kW, kH); }},
        {"BayerGR10", 3, [&](uint8_t *d) { return Plain::ConvertBAYGR10ToBGR8(at10.data(), d, kW, kH); }},
        {"BayerRG10", 3, [&](uint8_t *d) { return Plain::ConvertBAYRG10ToBGR8(at10.data(), d, kW, kH); }},
        {"BayerGB10", 3, [&](uint8_t *d) { return Plain::ConvertBAYGB10ToBGR8(at10.data(), d, kW, kH); }},
        {"BayerBG10", 3, [&](uint8_t *d) { return Plain::ConvertBAYBG10ToBGR8(at10.data(), d, kW, kH); }},
        {"BayerGR12", 3, [&](uint8_t *d) { return Plain::ConvertBAYGR12ToBGR8(at12.data(), d, kW, kH); }},
        {"BayerRG12", 3, [&](uint8_t *d) { return Plain::ConvertBAYRG12ToBGR8(at12.data(), d, kW, kH); }},
        {"BayerGB12", 3, [&](uint8_t *d) { return Plain::ConvertBAYGB12ToBGR8(at12.data(), d, kW, kH); }},
        {"BayerBG12", 3, [&](uint8_t *d) { return Plain::ConvertBAYBG12ToBGR8(at12.data(), d, kW, kH); }},
        {"RGB8", 3,
         [&](uint8_t *d) { return Plain::ConvertRGB8ToBGR8(mono8.data(), kPixels, d); }},  // 16 pixels' worth
        {"RGB10", 3, [&](uint8_t *d) { return Plain::ConvertRGB10ToBGR8(rgb10.data(), rgbBytes16, d); }},
        {"BGR10", 3, [&](uint8_t *d) { return Plain::ConvertBGR10ToBGR8(rgb10.data(), rgbBytes16, d); }},
        {"RGB12", 3, [&](uint8_t *d) { return Plain::ConvertRGB12ToBGR8(rgb12.data(), rgbBytes16, d); }},
        {"BGR12", 3, [&](uint8_t *d) { return Plain::ConvertBGR12ToBGR8(rgb12.data(), rgbBytes16, d); }},
        {"YUV422 UYVY", 3,
         [&](uint8_t *d) { return Plain::ConvertYUV422_UYVYToBGR8(yuv422.data(), kW, kH, d); }},
        {"YUV422 YUYV", 3,
         [&](uint8_t *d) { return Plain::ConvertYUV422_YUYVToBGR8(yuv422.data(), kW, kH, d); }},
        {"Mono10 TBB", 3, [&](uint8_t *d) { return Tbb::ConvertMono10ToBGR8(at10.data(), b16, d); }},
        {"Mono12 TBB", 3, [&](uint8_t *d) { return Tbb::ConvertMono12ToBGR8(at12.data(), b16, d); }},
        {"Mono14 TBB", 3, [&](uint8_t *d) { return Tbb::ConvertMono14ToBGR8(at14.data(), b16, d); }},
        {"Mono16 TBB", 3, [&](uint8_t *d) { return Tbb::ConvertMono16PackedToBGR8(at16.data(), b16, d); }},
        {"MonoPacked TBB", 3,
         [&](uint8_t *d) { return Tbb::ConvertMonoPackedToBGR8(packed.data(), packed.size(), d); }},
        {"Mono10 to Mono8 TBB", 1,
         [&](uint8_t *d) { return Tbb::ConvertMono10ToMono8(at10.data(), b16, d); }},
        {"Mono12 to Mono8 TBB", 1,
         [&](uint8_t *d) { return Tbb::ConvertMono12ToMono8(at12.data(), b16, d); }},
        {"Mono14 to Mono8 TBB", 1,
         [&](uint8_t *d) { return Tbb::ConvertMono14ToMono8(at14.data(), b16, d); }},
        {"Mono16 to Mono8 TBB", 1,
         [&](uint8_t *d) { return Tbb::ConvertMono16ToMono8(at16.data(), b16, d); }},
        {"MonoPacked to Mono8 TBB", 1,
         [&](uint8_t *d) { return Tbb::ConvertMonoPackedToMono8(packed.data(), packed.size(), d); }},
    };
    for (const Row &row : rows) {
        // RGB8 from the grey bytes: a third as many pixels.
        const int samples = std::string(row.name) == "RGB8" ? kPixels : kPixels * row.channels;
        // Eight guard bytes follow the expected samples.
        std::vector<uint8_t> out(size_t(samples) + 8, 0xEE);
        ASSERT_NE(row.call(out.data()), 0) << row.name;
        for (int i = 0; i < samples; ++i)
            ASSERT_NEAR(out[i], 128, 1) << row.name << " sample " << i;
        for (int i = 0; i < 8; ++i)
            ASSERT_EQ(out[samples + i], 0xEE) << row.name << " wrote past the frame";
    }

    struct Unpack {
        const char *name;
        uint16_t level;
        std::function<int(uint16_t *)> call;
    };
    // The plain and TBB unpackers read the same packed bytes and must agree exactly: 512 for 10
    // bits and 2048 for 12.
    const Unpack unpacks[] = {
        {"Mono10Packed", 512,
         [&](uint16_t *d) { return Plain::ConvertMono10PackedToMono16bit(packed.data(), kW, kH, d); }},
        {"Mono12Packed", 2048,
         [&](uint16_t *d) { return Plain::ConvertMono12PackedToMono16bit(packed.data(), kW, kH, d); }},
        {"Mono10Packed TBB", 512,
         [&](uint16_t *d) { return Tbb::ConvertMono10PackedToMono16bit(packed.data(), kW, kH, d); }},
        {"Mono12Packed TBB", 2048,
         [&](uint16_t *d) { return Tbb::ConvertMono12PackedToMono16bit(packed.data(), kW, kH, d); }},
    };
    for (const Unpack &u : unpacks) {
        // Four guard words of 0xEEEE catch a write past the 48 pixels.
        std::vector<uint16_t> out(kPixels + 4, 0xEEEE);
        ASSERT_NE(u.call(out.data()), 0) << u.name;
        for (int i = 0; i < kPixels; ++i)
            ASSERT_EQ(out[i], u.level) << u.name << " sample " << i;
        for (int i = 0; i < 4; ++i)
            ASSERT_EQ(out[kPixels + i], 0xEEEE) << u.name << " wrote past the frame";
    }
}

}  // namespace
