// Pixel-format converters against references written from the formats' definitions: unpacking, reductions
// to 8 bits, channel order and the YUV matrix, on ramps and random frames of odd sizes.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "convert_test_support.h"
#include "picto/pixel_format_convert.h"

namespace {

using namespace converttest;
using C = CPixelFormatConvert;

// A frame's width and height in pixels; each test runs every one of its cases over all the sizes
// below.
struct Size {
    int width, height;
};
// Odd widths, single pixels, a single row and a single column reach the converters' tail paths:
// 37x11 gives 407 pixels, an odd count that leaves a half pair in the GigE packing, and 4070 bits
// in 10-bit LSB-first packing, so the last of its 509 bytes carries two spare bits.
const Size kSizes[] = {{37, 11}, {1, 1}, {3, 1}, {1, 5}, {64, 48}, {5, 3}};

// Both factors are widened to size_t before multiplying, so the product is not formed in int.
size_t pixelsOf(Size s) {
    return size_t(s.width) * size_t(s.height);
}

// Packed mono layouts, each with its packer.
using Packer = std::function<std::vector<uint8_t>(const std::vector<uint16_t> &)>;
// Each packer ties a bit depth to one packing layout, so a test case can hold its layout as one
// value; the cases keep references to these globals, which outlive every test.
const Packer kGigE10 = [](const std::vector<uint16_t> &s) { return packGigE(s, 10); };
const Packer kGigE12 = [](const std::vector<uint16_t> &s) { return packGigE(s, 12); };
const Packer kLsb10 = [](const std::vector<uint16_t> &s) { return packLsbFirst(s, 10); };
const Packer kLsb12 = [](const std::vector<uint16_t> &s) { return packLsbFirst(s, 12); };
const Packer kMsb10 = [](const std::vector<uint16_t> &s) { return packMsbFirst(s, 10); };
const Packer kMsb12 = [](const std::vector<uint16_t> &s) { return packMsbFirst(s, 12); };

// Random values that begin with the range's ends and middle.
std::vector<uint16_t> samplesFor(size_t n, int bits, uint32_t seed) {
    // randomSamples draws uniformly in [0, 2^bits - 1]; up to five leading entries are then
    // overwritten, so even a 1x1 frame tests 0 and a 3x1 frame tests 0, the top and the middle.
    std::vector<uint16_t> v = randomSamples(n, bits, seed);
    // For 10 bits top is 1023, so the fixed values are 0, 1023, 512, 1 and 1022.
    const auto top = uint16_t((1u << bits) - 1);
    const uint16_t ends[] = {0, top, uint16_t(top / 2 + 1), 1, uint16_t(top - 1)};
    // Bounded by n too, so frames of fewer than five pixels keep their size and are not written
    // past.
    for (size_t i = 0; i < n && i < std::size(ends); ++i)
        v[i] = ends[i];
    return v;
}

// Packs known samples with a packer written from the format's layout, unpacks them with the
// converter and requires the same values back, so packer and unpacker must agree on both bit order
// and alignment.
TEST(ConvertReference, UnpackingRoundTripsThroughThePacker) {
    struct Case {
        const char *name;
        int bits;
        const Packer &pack;
        int (*unpack)(const uint8_t *, int, int, uint16_t *);
    };
    // Mono10Packed and Mono12Packed use the GigE pair layout; Mono10p and Mono12p use the
    // LSB-first bit stream.
    const Case cases[] = {
        {"Mono10Packed", 10, kGigE10, &C::ConvertMono10PackedToMono16bit},
        {"Mono12Packed", 12, kGigE12, &C::ConvertMono12PackedToMono16bit},
        {"Mono10p", 10, kLsb10, &C::ConvertMono10pToMono16bit},
        {"Mono12p", 12, kLsb12, &C::ConvertMono12pToMono16bit},
    };
    for (const Case &c : cases)
        for (Size s : kSizes) {
            SCOPED_TRACE(::testing::Message() << c.name << " " << s.width << "x" << s.height);
            // The seed changes with the size (37x11 gives 37 * 31 + 11 = 1158), so each frame
            // draws different values, while a rerun draws the same ones.
            const std::vector<uint16_t> samples =
                samplesFor(pixelsOf(s), c.bits, uint32_t(s.width * 31 + s.height));
            const std::vector<uint8_t> packed = c.pack(samples);
            // Only the packed length is allocated, so a read beyond the last packed byte leaves
            // the heap buffer.
            ExactSource src(packed, packed.size());
            // Two bytes for each 16-bit result; the guard bytes around them catch writes beyond
            // the frame's pixels.
            Guarded out(samples.size() * 2);
            // These unpackers take width and height rather than a byte count, and the test
            // requires them to return 1.
            ASSERT_EQ(c.unpack(src.bytes(), s.width, s.height, out.data<uint16_t>()), 1);
            EXPECT_TRUE(out.guardsIntact());
            const uint16_t *got = out.data<uint16_t>();
            // Results are compared unshifted: a 10-bit sample must come back in bits 9..0 of its
            // word.
            for (size_t i = 0; i < samples.size(); ++i)
                ASSERT_EQ(got[i], samples[i]) << "sample " << i << ": values stay aligned to bit 0";
        }
}

// Reductions keep the top 8 of the significant bits; padding bits above the depth are ignored.
TEST(ConvertReference, GreyReductionsKeepTheTopEightBits) {
    using Fn = int (*)(const uint16_t *, size_t, uint8_t *);
    // channels is 1 for Mono8 output and 3 for BGR8, where the test expects the one grey value in
    // all three bytes.
    struct Case {
        const char *name;
        int bits;
        Fn fn;
        int channels;
    };
    // The Mono16 to BGR8 case calls the routine named Mono16Packed, fed here plain little-endian
    // 16-bit words like the other cases.
    const Case cases[] = {
        {"Mono10ToMono8", 10, &C::ConvertMono10ToMono8, 1},
        {"Mono12ToMono8", 12, &C::ConvertMono12ToMono8, 1},
        {"Mono14ToMono8", 14, &C::ConvertMono14ToMono8, 1},
        {"Mono16ToMono8", 16, &C::ConvertMono16ToMono8, 1},
        {"Mono10ToBGR8", 10, &C::ConvertMono10ToBGR8, 3},
        {"Mono12ToBGR8", 12, &C::ConvertMono12ToBGR8, 3},
        {"Mono14ToBGR8", 14, &C::ConvertMono14ToBGR8, 3},
        {"Mono16ToBGR8", 16, &C::ConvertMono16PackedToBGR8, 3},
    };
    for (const Case &c : cases)
        for (Size s : kSizes) {
            SCOPED_TRACE(::testing::Message() << c.name << " " << s.width << "x" << s.height);
            // The seed is fixed at 7 for every size; the first five samples are still the range's
            // ends.
            std::vector<uint16_t> samples = samplesFor(pixelsOf(s), c.bits, 7);
            // Garbage in the padding bits of every other sample.
            std::vector<uint16_t> sent = samples;
            // Odd-indexed samples get every bit above the depth set: 12-bit 0x0ABC is sent as
            // 0xFABC, while the expected value still comes from the clean sample. At 16 bits the
            // shifted mask lies wholly outside the word, so nothing changes.
            for (size_t i = 1; i < sent.size(); i += 2)
                sent[i] = uint16_t(sent[i] | (0xFFFFu << c.bits));
            const std::vector<uint8_t> bytes = bytesOf(sent);
            ExactSource src(bytes, bytes.size());
            Guarded out(samples.size() * size_t(c.channels));
            // These reductions take the frame's byte count, not its pixel count: 407 pixels pass
            // 814 bytes.
            ASSERT_EQ(c.fn(src.words(), bytes.size(), out.data()), 1);
            EXPECT_TRUE(out.guardsIntact());
            for (size_t i = 0; i < samples.size(); ++i)
                for (int ch = 0; ch < c.channels; ++ch)
                    ASSERT_EQ(out.data()[i * size_t(c.channels) + size_t(ch)], samples[i] >> (c.bits - 8))
                        << "pixel " << i << " channel " << ch;
        }
    // The tops of the ranges reach 255.
    const uint16_t tops[] = {1023, 4095, 16383, 65535};
    // Each call passes 2 bytes, one sample, and writes its own slot of out, so each routine's
    // full-scale value is checked on its own.
    uint8_t out[4] = {};
    ASSERT_EQ(C::ConvertMono10ToMono8(&tops[0], 2, &out[0]), 1);
    ASSERT_EQ(C::ConvertMono12ToMono8(&tops[1], 2, &out[1]), 1);
    ASSERT_EQ(C::ConvertMono14ToMono8(&tops[2], 2, &out[2]), 1);
    ASSERT_EQ(C::ConvertMono16ToMono8(&tops[3], 2, &out[3]), 1);
    for (uint8_t v : out)
        EXPECT_EQ(v, 255);
}

// Packed frames reduced straight to 8 bits; each expected value is again the top 8 bits of the
// sample before packing.
TEST(ConvertReference, PackedGreyToEightBits) {
    using Fn = int (*)(const uint8_t *, size_t, uint8_t *);
    struct Case {
        const char *name;
        int bits;
        const Packer &pack;
        Fn fn;
        int channels;
    };
    // Both GigE Vision packed formats keep their top bits in bytes 0 and 2, so one routine serves both.
    const Case cases[] = {
        {"Mono10p", 10, kLsb10, &C::ConvertMono10pToMono8, 1},
        {"Mono12p", 12, kLsb12, &C::ConvertMono12pToMono8, 1},
        {"Mono10p msb", 10, kMsb10, &C::ConvertMono10pmsbToMono8, 1},
        {"Mono12p msb", 12, kMsb12, &C::ConvertMono12pmsbToMono8, 1},
        {"Mono10Packed", 10, kGigE10, &C::ConvertMonoPackedToMono8, 1},
        {"Mono12Packed", 12, kGigE12, &C::ConvertMonoPackedToMono8, 1},
        {"Mono10Packed to BGR8", 10, kGigE10, &C::ConvertMonoPackedToBGR8, 3},
        {"Mono12Packed to BGR8", 12, kGigE12, &C::ConvertMonoPackedToBGR8, 3},
    };
    for (const Case &c : cases)
        for (Size s : kSizes) {
            SCOPED_TRACE(::testing::Message() << c.name << " " << s.width << "x" << s.height);
            // Seed 11 for every size; the range ends still lead.
            const std::vector<uint16_t> samples = samplesFor(pixelsOf(s), c.bits, 11);
            const std::vector<uint8_t> packed = c.pack(samples);
            ExactSource src(packed, packed.size());
            Guarded out(samples.size() * size_t(c.channels));
            // The byte count is the packed length: Mono12Packed at 407 pixels is (407 * 3 + 1) / 2
            // = 611 bytes, and Mono10p is 509 bytes whose two spare bits must not produce an extra
            // pixel.
            ASSERT_EQ(c.fn(src.bytes(), packed.size(), out.data()), 1);
            EXPECT_TRUE(out.guardsIntact()) << "the frame's whole byte count converts exactly its pixels";
            for (size_t i = 0; i < samples.size(); ++i)
                for (int ch = 0; ch < c.channels; ++ch)
                    ASSERT_EQ(out.data()[i * size_t(c.channels) + size_t(ch)], samples[i] >> (c.bits - 8))
                        << "pixel " << i;
        }
}

// Colour samples in red, green, blue order (the frame's order for RGB formats).
struct Rgb {
    // The three channels come from seeds seed, seed + 1 and seed + 2, so they differ and any swap
    // of two channels shows in the output.
    std::vector<uint16_t> r, g, b;
    explicit Rgb(size_t n, int bits, uint32_t seed)
        : r(randomSamples(n, bits, seed)), g(randomSamples(n, bits, seed + 1)),
          b(randomSamples(n, bits, seed + 2)) {}
    // Per pixel the frame order is R, G, B when redFirst and B, G, R otherwise; green stays in the
    // middle either way.
    std::vector<uint16_t> interleaved(bool redFirst) const {
        std::vector<uint16_t> v;
        for (size_t i = 0; i < r.size(); ++i) {
            v.push_back(redFirst ? r[i] : b[i]);
            v.push_back(g[i]);
            v.push_back(redFirst ? b[i] : r[i]);
        }
        return v;
    }
};

// Every colour format must produce BGR8 with blue in byte 0, whatever its own channel order.
TEST(ConvertReference, ColourFormatsComeOutBlueFirst) {
    // How the test lays out the interleaved samples: one byte each, 16-bit little-endian words, an
    // LSB-first bit stream, or one 32-bit word per pixel.
    enum class Source { Bytes, Words, Lsb, Word32 };
    struct Case {
        const char *name;
        int bits;
        bool redFirst;
        Source source;
        std::function<int(const uint8_t *, size_t, uint8_t *)> fn;
    };
    // Adapts a converter that takes uint16_t words to the byte-pointer signature, so all cases fit
    // one std::function; the byte count passes through unchanged.
    const auto words = [](auto fn) {
        return [fn](const uint8_t *s, size_t n, uint8_t *d) {
            return fn(reinterpret_cast<const uint16_t *>(s), n, d);
        };
    };
    const Case cases[] = {
        {"RGB8", 8, true, Source::Bytes, &C::ConvertRGB8ToBGR8},
        {"RGB10", 10, true, Source::Words, words(&C::ConvertRGB10ToBGR8)},
        {"RGB12", 12, true, Source::Words, words(&C::ConvertRGB12ToBGR8)},
        {"BGR10", 10, false, Source::Words, words(&C::ConvertBGR10ToBGR8)},
        {"BGR12", 12, false, Source::Words, words(&C::ConvertBGR12ToBGR8)},
        {"RGB12p", 12, true, Source::Lsb, &C::ConvertRGB12PackedToBGR8},
        {"RGB10p32", 10, true, Source::Word32, &C::ConvertRGB10p32ToBGR8},
    };
    for (const Case &c : cases)
        for (Size s : kSizes) {
            SCOPED_TRACE(::testing::Message() << c.name << " " << s.width << "x" << s.height);
            const size_t n = pixelsOf(s);
            const Rgb rgb(n, c.bits, 5);
            const std::vector<uint16_t> samples = rgb.interleaved(c.redFirst);
            std::vector<uint8_t> bytes;
            // Bytes narrows each 8-bit sample to one byte in frame order.
            if (c.source == Source::Bytes) bytes.assign(samples.begin(), samples.end());
            if (c.source == Source::Words) bytes = bytesOf(samples);
            if (c.source == Source::Lsb) bytes = packLsbFirst(samples, c.bits);
            if (c.source == Source::Word32)
                for (size_t i = 0; i < n; ++i) {
                    // Red sits in bits 9..0, green in 19..10 and blue in 29..20, with the top two
                    // bits set, so the converter must ignore bits 31..30; the word is then
                    // appended low byte first.
                    const uint32_t w =
                        uint32_t(rgb.r[i]) | uint32_t(rgb.g[i]) << 10 | uint32_t(rgb.b[i]) << 20 | 3u << 30;
                    for (int k = 0; k < 4; ++k)
                        bytes.push_back(uint8_t(w >> (8 * k)));
                }
            ExactSource src(bytes, bytes.size());
            Guarded out(n * 3);
            ASSERT_EQ(c.fn(src.bytes(), bytes.size(), out.data()), 1);
            EXPECT_TRUE(out.guardsIntact());
            // For RGB8 the shift is 0, so the bytes must pass through only reordered.
            const int shift = c.bits - 8;
            for (size_t i = 0; i < n; ++i) {
                ASSERT_EQ(out.data()[3 * i], rgb.b[i] >> shift) << "blue of pixel " << i;
                ASSERT_EQ(out.data()[3 * i + 1], rgb.g[i] >> shift) << "green of pixel " << i;
                ASSERT_EQ(out.data()[3 * i + 2], rgb.r[i] >> shift) << "red of pixel " << i;
            }
        }
}

// Deep colour keeps its full depth in 16-bit output words: the expected values are the raw
// samples, unshifted, in B, G, R order.
TEST(ConvertReference, DeepColourKeepsItsSignificantBits) {
    struct Case {
        const char *name;
        int bits;
        bool redFirst, packed;
    };
    const Case cases[] = {{"RGB10", 10, true, false},  {"RGB12", 12, true, false},
                          {"BGR10", 10, false, false}, {"BGR12", 12, false, false},
                          {"RGB10p", 10, true, true},  {"RGB12p", 12, true, true}};
    for (const Case &c : cases)
        for (Size s : kSizes) {
            SCOPED_TRACE(::testing::Message() << c.name << " " << s.width << "x" << s.height);
            const size_t n = pixelsOf(s);
            const Rgb rgb(n, c.bits, 9);
            std::vector<uint16_t> samples = rgb.interleaved(c.redFirst);
            std::vector<uint8_t> bytes;
            // Packed frames are bit streams with no padding; unpacked frames are 16-bit words with
            // padding bit 15 set.
            if (c.packed) {
                bytes = packLsbFirst(samples, c.bits);
            } else {
                for (auto &v : samples)
                    v = uint16_t(v | 0x8000);  // padding above the depth is dropped
                bytes = bytesOf(samples);
            }
            ExactSource src(bytes, bytes.size());
            // Six bytes per pixel, three 16-bit words.
            Guarded out(n * 6);
            uint16_t *d = out.data<uint16_t>();
            // Packed input goes as bytes to ConvertRGBpToBGR; unpacked RGB and BGR go as words to
            // separate routines; each gets the depth as its last argument.
            const int r = c.packed     ? C::ConvertRGBpToBGR(src.bytes(), bytes.size(), d, c.bits)
                          : c.redFirst ? C::ConvertRGBToBGR(src.words(), bytes.size(), d, c.bits)
                                       : C::ConvertBGRToBGR(src.words(), bytes.size(), d, c.bits);
            ASSERT_EQ(r, 1);
            EXPECT_TRUE(out.guardsIntact());
            for (size_t i = 0; i < n; ++i) {
                ASSERT_EQ(d[3 * i], rgb.b[i]) << "pixel " << i;
                ASSERT_EQ(d[3 * i + 1], rgb.g[i]) << "pixel " << i;
                ASSERT_EQ(d[3 * i + 2], rgb.r[i]) << "pixel " << i;
            }
        }
    // Packed RGB has no other depths.
    const uint8_t bytes[16] = {};
    uint16_t out[6] = {};
    // Depth 8 must be refused by the packed routine and depth 17 by the unpacked one, both
    // returning 0; the all-zero bytes only give them something to read.
    EXPECT_EQ(C::ConvertRGBpToBGR(bytes, sizeof bytes, out, 8), 0);
    EXPECT_EQ(C::ConvertRGBToBGR(reinterpret_cast<const uint16_t *>(bytes), sizeof bytes, out, 17), 0);
}

// YUV and YCbCr: a group's components in frame order, each a pixel's Y (0, 1, ...) or the group's U or V.
constexpr int U = -1, V = -2;

// Exactly one of byCount and bySize is set, picked by byWidthAndHeight. order lists one group's
// components as they appear in the frame, and groupPixels is how many pixels share that group's U
// and V.
struct YuvCase {
    const char *name;
    std::vector<int> order;
    int groupPixels;
    bool packed12;  // components at 12 bits, two in three bytes as in Mono12Packed
    bool byWidthAndHeight;
    int (*byCount)(const uint8_t *, size_t, uint8_t *);
    int (*bySize)(const uint8_t *, int, int, uint8_t *);
};

// BT.601 full range as JFIF has it, rounded to nearest with halves up. The
// coefficients have six decimals, so a value is a tie or at least 1e-6 from
// one; the small bias keeps ties that double arithmetic lands just below.
uint8_t ref8(double v) {
    // Values outside 0..255, such as Y 255 plus a positive blue term, are clamped before
    // narrowing, so they saturate rather than wrap.
    return uint8_t(std::clamp(std::floor(v + 0.5 + 1e-9), 0.0, 255.0));
}
// Writes B, G, R from one Y and the group's U and V, both centred at 128; with U = V = 128 each
// channel equals Y.
void referenceBgr(int y, int u, int v, uint8_t *o) {
    o[0] = ref8(y + 1.772 * (u - 128));
    o[1] = ref8(y - 0.344136 * (u - 128) - 0.714136 * (v - 128));
    o[2] = ref8(y + 1.402 * (v - 128));
}

TEST(ConvertReference, YuvFollowsTheBt601Matrix) {
    // The two packed cases hold every component at 12 bits in the GigE pair layout; all other
    // cases use one byte per component.
    const YuvCase cases[] = {
        {"YUV411_8_UYYVYY", {U, 0, 1, V, 2, 3}, 4, false, false, &C::ConvertYUV411ToBGR8, nullptr},
        {"YCbCr411_8", {0, 1, U, 2, 3, V}, 4, false, false, &C::ConvertYCbCr411_8toBGR8, nullptr},
        {"YUV411 packed", {U, 0, 1, V, 2, 3}, 4, true, false, &C::ConvertYUV411PackedToBGR8, nullptr},
        {"YUV422 packed", {U, 0, V, 1}, 2, true, false, &C::ConvertYUV422PackedToBGR8, nullptr},
        {"YUV8_UYV", {U, 0, V}, 1, false, false, &C::ConvertYUV444ToBGR8, nullptr},
        {"YCbCr8", {0, U, V}, 1, false, false, &C::ConvertYCbCr8toBGR8, nullptr},
        {"YCbCr8_CbYCr", {U, 0, V}, 1, false, false, &C::ConvertYCbCr8_CbYCrtoBGR8, nullptr},
        {"YUV422_8", {0, U, 1, V}, 2, false, true, nullptr, &C::ConvertYUV422_YUYVToBGR8},
        {"YUV422_8_UYVY", {U, 0, V, 1}, 2, false, true, nullptr, &C::ConvertYUV422_UYVYToBGR8},
    };
    // One generator serves the whole test, so the values a case draws depend on the cases before
    // it.
    std::mt19937 rng(3);
    for (const YuvCase &c : cases)
        for (Size s : kSizes) {
            SCOPED_TRACE(::testing::Message() << c.name << " " << s.width << "x" << s.height);
            const size_t n = pixelsOf(s);
            // Rounded up: 407 pixels in groups of 4 make 102 groups, the last covering three real
            // pixels and one beyond the frame.
            const size_t groups = (n + size_t(c.groupPixels) - 1) / size_t(c.groupPixels);
            // Components in frame order, 8-bit values (the top 8 bits when packed).
            std::vector<uint16_t> comps;
            for (size_t g = 0; g < groups; ++g)
                for (size_t k = 0; k < c.order.size(); ++k)
                    comps.push_back(uint16_t(rng() & 0xFF));
            // The first groups show grey and the saturated corners of the matrix.
            const uint8_t fixed[][3] = {
                {128, 128, 128}, {255, 255, 255}, {0, 0, 0}, {76, 85, 255}, {29, 255, 107}};
            // Each fixed row is Y, U, V; the order entry picks which of the three a component
            // takes, so every Y slot in the group gets the same Y.
            for (size_t g = 0; g < groups && g < std::size(fixed); ++g)
                for (size_t k = 0; k < c.order.size(); ++k)
                    comps[g * c.order.size() + k] = c.order[k] == U   ? fixed[g][1]
                                                    : c.order[k] == V ? fixed[g][2]
                                                                      : fixed[g][0];
            std::vector<uint8_t> bytes;
            const int bitsPerComponent = c.packed12 ? 12 : 8;
            if (c.packed12) {
                std::vector<uint16_t> wide;
                for (uint16_t v : comps)
                    wide.push_back(uint16_t(v << 4 | (rng() & 0x0F)));
                bytes = packGigE(wide, 12);
            } else {
                bytes.assign(comps.begin(), comps.end());
            }
            // The frame's own byte count: n pixels at its bits per pixel, the last byte counted whole.
            const size_t bitsPerPixel = c.order.size() * size_t(bitsPerComponent) / size_t(c.groupPixels);
            // 407 pixels at 12 bits give (4884 + 7) / 8 = 611 bytes, one short of the 612 that 102
            // whole groups fill, so the last group is cut.
            const size_t count = (n * bitsPerPixel + 7) / 8;
            ASSERT_LE(count, bytes.size());
            const auto componentAt = [&](size_t k) -> int {
                // Component k's top byte: in 12-bit packing each pair of components shares three
                // bytes, the first's top in byte 0 and the second's in byte 2, so k = 5 sits at 2
                // * 3 + 2 = 8.
                const size_t byte = c.packed12 ? k / 2 * 3 + k % 2 * 2 : k;
                return byte < count ? comps[k] : -1;  // -1: cut off by the count
            };
            // The source holds only count bytes, so reading a component the count cut off goes
            // past the heap buffer.
            ExactSource src(bytes, count);
            Guarded out(n * 3);
            const int r = c.byWidthAndHeight ? c.bySize(src.bytes(), s.width, s.height, out.data())
                                             : c.byCount(src.bytes(), count, out.data());
            ASSERT_EQ(r, 1);
            EXPECT_TRUE(out.guardsIntact());
            for (size_t p = 0; p < n; ++p) {
                const size_t g = p / size_t(c.groupPixels);
                int y = -1, u = 128, v = 128;  // a chroma value the count cut off counts as none
                // Walks the pixel's group: U and V apply to every pixel in it, a Y slot only to
                // the pixel whose index in the group matches.
                for (size_t k = 0; k < c.order.size(); ++k) {
                    const int value = componentAt(g * c.order.size() + k);
                    if (value < 0) continue;
                    if (c.order[k] == U)
                        u = value;
                    else if (c.order[k] == V)
                        v = value;
                    else if (size_t(c.order[k]) == p % size_t(c.groupPixels))
                        y = value;
                }
                // Only chroma may fall outside the count; every pixel of the frame must still find
                // its Y inside it.
                ASSERT_GE(y, 0) << "pixel " << p << ": its luminance lies inside the count";
                uint8_t want[3];
                referenceBgr(y, u, v, want);
                for (int ch = 0; ch < 3; ++ch)
                    ASSERT_EQ(out.data()[3 * p + size_t(ch)], want[ch])
                        << "pixel " << p << " channel " << ch << " from Y " << y << " U " << u << " V " << v;
            }
        }
    // Grey stays grey exactly, whatever the rounding.
    const uint8_t grey[] = {128, 77, 128};
    uint8_t out[3] = {};
    // In the UYV order 128 is U, 77 is Y and 128 is V, so all three channels must come out 77.
    ASSERT_EQ(C::ConvertYUV444ToBGR8(grey, 3, out), 1);
    EXPECT_EQ(out[0], 77);
    EXPECT_EQ(out[1], 77);
    EXPECT_EQ(out[2], 77);
}

}  // namespace
