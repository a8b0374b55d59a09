// Pseudo colour: the ramp position follows the value, range and clamping, and no byte past the result.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "picto/image_convert.h"

namespace {

constexpr uint8_t kGuard = 0xA5;

// A result buffer with guard bytes after w x h x 3: nothing may be written there.
struct Guarded {
    std::vector<uint8_t> bytes;
    size_t size;
    explicit Guarded(size_t n) : bytes(n + 64, kGuard), size(n) {}
    uint8_t *data() { return bytes.data(); }
    bool guardsIntact() const {
        for (size_t i = size; i < bytes.size(); ++i)
            if (bytes[i] != kGuard) return false;
        return true;
    }
    int index(size_t pixel) const {
        return CImageConvert::PseudoColorIndex(bytes[3 * pixel], bytes[3 * pixel + 1], bytes[3 * pixel + 2]);
    }
};

// The position of every mapped pixel, -1 where a colour is off the ramp.
enum class Source { Mono8, Bgr8, Bgr16 };
struct RangeCase {
    Source source;
    int wholeRange, minimum, maximum, largestLevel;
    int lowValue, highValue;   // the value range fed in, one pixel per value
};

std::vector<int> mapRamp(const RangeCase &c, int width, int height) {
    const int n = width * height;
    Guarded out(size_t(n) * 3);
    int r = 0;
    if (c.source == Source::Mono8) {
        std::vector<uint8_t> src(n);
        for (int i = 0; i < n; ++i) src[i] = uint8_t(c.lowValue + (c.highValue - c.lowValue) * i / (n - 1));
        r = CImageConvert::PseudoColorMappingMono8ToBGR8(src.data(), out.data(), width, height, c.wholeRange,
                                                         c.minimum, c.maximum);
    } else if (c.source == Source::Bgr8) {
        std::vector<uint8_t> src(size_t(n) * 3);
        for (int i = 0; i < n; ++i)
            src[3 * i] = src[3 * i + 1] = src[3 * i + 2] = uint8_t(c.lowValue + (c.highValue - c.lowValue) * i / (n - 1));
        r = CImageConvert::PseudoColorMappingBGR8ToBGR8(src.data(), out.data(), width, height, c.wholeRange,
                                                        c.minimum, c.maximum);
    } else {
        std::vector<uint16_t> src(size_t(n) * 3);
        for (int i = 0; i < n; ++i)
            src[3 * i] = src[3 * i + 1] = src[3 * i + 2] =
                uint16_t(c.lowValue + int64_t(c.highValue - c.lowValue) * i / (n - 1));
        r = CImageConvert::PseudoColorMappingBGR16To1024Level(src.data(), out.data(), width, height, c.wholeRange,
                                                              c.minimum, c.maximum, c.largestLevel);
    }
    EXPECT_EQ(r, 1);
    EXPECT_TRUE(out.guardsIntact());
    std::vector<int> positions;
    for (int i = 0; i < n; ++i) positions.push_back(out.index(size_t(i)));
    return positions;
}

TEST(PseudoColor, RampPositionFollowsTheValue) {
    const RangeCase cases[] = {
        {Source::Mono8, 1, 0, 0, 0, 0, 255},
        {Source::Bgr8, 1, 0, 0, 0, 0, 255},
        {Source::Bgr16, 1, 0, 0, 1023, 0, 1023},     // 10-bit data over its whole range
        {Source::Bgr16, 1, 0, 0, 4095, 0, 4095},
        {Source::Bgr16, 1, 0, 0, 65535, 0, 65535},
        {Source::Mono8, 0, 40, 200, 0, 0, 255},      // clamped below 40 and above 200
        {Source::Bgr16, 0, 300, 3000, 4095, 0, 4095},
    };
    for (const RangeCase &c : cases) {
        SCOPED_TRACE(::testing::Message() << "source " << int(c.source) << " whole " << c.wholeRange << " "
                                          << c.minimum << ".." << c.maximum << " top " << c.largestLevel);
        const std::vector<int> pos = mapRamp(c, 64, 33);
        for (size_t i = 0; i < pos.size(); ++i) ASSERT_GE(pos[i], 0) << "pixel " << i << " is off the ramp";
        for (size_t i = 1; i < pos.size(); ++i) ASSERT_LE(pos[i - 1], pos[i]) << "pixel " << i;
        EXPECT_EQ(pos.front(), 0) << "the lowest value takes the first colour";
        EXPECT_EQ(pos.back(), CImageConvert::kPseudoColorSteps) << "the range's top takes the last colour";
        // Values strictly inside the range spread over the ramp, not onto its ends only.
        EXPECT_GT(pos[pos.size() / 2], 0);
        EXPECT_LT(pos[pos.size() / 2], CImageConvert::kPseudoColorSteps);
    }
}

TEST(PseudoColor, LimitsAndWholeRangeFlag) {
    const uint8_t values[] = {0, 39, 40, 120, 200, 201, 255};
    uint8_t out[std::size(values) * 3];
    ASSERT_EQ(CImageConvert::PseudoColorMappingMono8ToBGR8(values, out, int(std::size(values)), 1, 0, 40, 200), 1);
    const auto at = [&](size_t i) { return CImageConvert::PseudoColorIndex(out[3 * i], out[3 * i + 1], out[3 * i + 2]); };
    EXPECT_EQ(at(0), 0);
    EXPECT_EQ(at(1), 0);
    EXPECT_EQ(at(2), 0);
    EXPECT_EQ(at(3), CImageConvert::kPseudoColorSteps / 2);
    EXPECT_EQ(at(4), CImageConvert::kPseudoColorSteps);
    EXPECT_EQ(at(6), CImageConvert::kPseudoColorSteps);
    // The flag ignores the limits.
    ASSERT_EQ(CImageConvert::PseudoColorMappingMono8ToBGR8(values, out, int(std::size(values)), 1, 1, 40, 200), 1);
    EXPECT_EQ(at(0), 0);
    EXPECT_GT(at(1), 0);
    EXPECT_LT(at(5), CImageConvert::kPseudoColorSteps);
    // A 12-bit top: a 16-bit value above it is clamped, one at half of it lands mid-ramp.
    const uint16_t deep[] = {0, 0, 0, 2048, 2048, 2048, 9000, 9000, 9000};
    ASSERT_EQ(CImageConvert::PseudoColorMappingBGR16To1024Level(deep, out, 3, 1, 1, 0, 0, 4095), 1);
    EXPECT_EQ(at(0), 0);
    EXPECT_NEAR(at(1), CImageConvert::kPseudoColorSteps / 2, 1);
    EXPECT_EQ(at(2), CImageConvert::kPseudoColorSteps);
    // Blue, green and red channels are weighed by brightness: pure green is brighter than pure blue.
    const uint8_t colours[] = {255, 0, 0, 0, 255, 0, 0, 0, 255};
    ASSERT_EQ(CImageConvert::PseudoColorMappingBGR8ToBGR8(colours, out, 3, 1, 1, 0, 0), 1);
    EXPECT_LT(at(0), at(2));
    EXPECT_LT(at(2), at(1));
}

TEST(PseudoColor, RefusedArgumentsWriteNothing) {
    uint8_t src[12] = {};
    uint16_t deep[12] = {};
    Guarded out(0);
    EXPECT_EQ(CImageConvert::PseudoColorMappingMono8ToBGR8(nullptr, out.data(), 2, 2, 1, 0, 0), 0);
    EXPECT_EQ(CImageConvert::PseudoColorMappingMono8ToBGR8(src, nullptr, 2, 2, 1, 0, 0), 0);
    EXPECT_EQ(CImageConvert::PseudoColorMappingMono8ToBGR8(src, out.data(), 0, 2, 1, 0, 0), 0);
    EXPECT_EQ(CImageConvert::PseudoColorMappingBGR8ToBGR8(src, out.data(), 2, -1, 1, 0, 0), 0);
    EXPECT_EQ(CImageConvert::PseudoColorMappingBGR16To1024Level(deep, out.data(), 2, 2, 1, 0, 0, 0), 0);
    EXPECT_TRUE(out.guardsIntact());
}

}  // namespace
