// Every converter of both classes: the parallel result equals the plain one bit for bit, byte counts and
// sizes convert exactly the pixels they hold without touching a byte past the buffers, refusals write
// nothing.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "convert_test_support.h"
#include "picto/pixel_format_convert.h"
#include "picto/pixel_format_convert_tbb.h"

namespace {

using namespace converttest;

// Count operations take a byte count; Size operations take width and height with a byte source;
// Bayer operations take width and height with typed samples.
enum class Form { Count, Size, Bayer };

// One operation, callable on either class through one signature.
struct Op {
    std::string name;
    Form form;
    // Bits one pixel takes in the source, including padding: 16 for 10-bit samples stored in
    // 16-bit words, 12 for two pixels packed into three bytes.
    int sourceBitsPerPixel;
    // Bytes one pixel takes in the result: 1 for Mono8, 3 for BGR8, 6 for three 16-bit channels.
    size_t resultBytesPerPixel;
    // Used in ByteCountsConvertExactlyThePixelsTheyHold to compare only pixels whose shared chroma
    // the cut count kept whole.
    size_t chromaGroup;  // pixels that share chroma (1: none shared)
    // Runs the operation on CPixelFormatConvertTBB when parallel is true and on
    // CPixelFormatConvert otherwise.
    std::function<int(bool parallel, const uint8_t *src, size_t count, int width, int height, uint8_t *dst)>
        call;

    // Whole pixels the count holds, rounded down: 7 bytes at 12 bits hold 56 / 12 = 4 pixels.
    size_t pixelsFor(size_t count) const { return count * 8 / size_t(sourceBitsPerPixel); }
    // Bytes a number of pixels needs, rounded up: 5 pixels at 12 bits are 60 bits, (60 + 7) / 8 =
    // 8 bytes.
    size_t bytesFor(size_t pixels) const { return (pixels * size_t(sourceBitsPerPixel) + 7) / 8; }
};

// The type_identity tag lets one generic lambda name either class as K, so both classes' functions
// are instantiated from the same expression.
template <class F>
Op makeOp(std::string name, Form form, int bits, size_t resultBytes, size_t chromaGroup, F f) {
    Op op{std::move(name), form, bits, resultBytes, chromaGroup, {}};
    // f is copied into the closure, so the Op owns its callable.
    op.call = [f](bool parallel, const uint8_t *s, size_t n, int w, int h, uint8_t *d) {
        return parallel ? f(std::type_identity<CPixelFormatConvertTBB>{}, s, n, w, h, d)
                        : f(std::type_identity<CPixelFormatConvert>{}, s, n, w, h, d);
    };
    return op;
}

// Each entry names its operation once; K is the class it runs on, s, n, w, h, d the call's arguments.
#define OP(name, form, bits, outBytes, group, ...)                                                           \
    makeOp(name, form, bits, outBytes, group,                                                                \
           [](auto k, const uint8_t *s, size_t n, int w, int h, uint8_t *d) {                                \
               using K = typename decltype(k)::type;                                                         \
               return __VA_ARGS__;                                                                           \
           })
// The source arrives as bytes and is reinterpreted as the element type the function takes.
#define IN(T) reinterpret_cast<const T *>(s)
#define OUT(T) reinterpret_cast<T *>(d)
// The name is the function's spelling, which the traces print.
#define COUNT_OP(fn, In, Out, bits, outBytes, group)                                                         \
    OP(#fn, Form::Count, bits, outBytes, group, K::fn(IN(In), n, OUT(Out)))
// One function serves several depths, so the depth joins the name; the result is three 16-bit
// channels, 6 bytes a pixel.
#define COUNT_BITS_OP(fn, In, bits, significant)                                                             \
    OP(#fn "/" #significant, Form::Count, bits, 6, 1, K::fn(IN(In), n, OUT(uint16_t), significant))
// Size forms take the raw byte source and read width * height pixels from it.
#define SIZE_OP(fn, Out, bits, outBytes, group)                                                              \
    OP(#fn, Form::Size, bits, outBytes, group, K::fn(s, w, h, OUT(Out)))
// 8-bit Bayer sources declare 8 bits a pixel and all others 16, since deeper samples sit in 16-bit
// words.
#define BAYER_OP(fn, In, bits) OP(#fn, Form::Bayer, bits, 3, 1, K::fn(IN(In), d, w, h))
// The trailing 0 is passed unchanged to every 16-bit Bayer converter, as in the demosaic test.
#define BAYER16_OP(fn) OP(#fn, Form::Bayer, 16, 6, 1, K::fn(IN(uint16_t), OUT(uint16_t), w, h, 0))

// Each row sets the bit and byte counts that run() and the tests size buffers from.
const std::vector<Op> &allOps() {
    static const std::vector<Op> ops = {
        COUNT_OP(ConvertMono10ToMono8, uint16_t, uint8_t, 16, 1, 1),
        COUNT_OP(ConvertMono12ToMono8, uint16_t, uint8_t, 16, 1, 1),
        COUNT_OP(ConvertMono14ToMono8, uint16_t, uint8_t, 16, 1, 1),
        COUNT_OP(ConvertMono16ToMono8, uint16_t, uint8_t, 16, 1, 1),
        COUNT_OP(ConvertMono10pToMono8, uint8_t, uint8_t, 10, 1, 1),
        COUNT_OP(ConvertMono12pToMono8, uint8_t, uint8_t, 12, 1, 1),
        COUNT_OP(ConvertMono10pmsbToMono8, uint8_t, uint8_t, 10, 1, 1),
        COUNT_OP(ConvertMono12pmsbToMono8, uint8_t, uint8_t, 12, 1, 1),
        COUNT_OP(ConvertMonoPackedToMono8, uint8_t, uint8_t, 12, 1, 1),
        COUNT_OP(ConvertMono10ToBGR8, uint16_t, uint8_t, 16, 3, 1),
        COUNT_OP(ConvertMono12ToBGR8, uint16_t, uint8_t, 16, 3, 1),
        COUNT_OP(ConvertMono14ToBGR8, uint16_t, uint8_t, 16, 3, 1),
        COUNT_OP(ConvertMono16PackedToBGR8, uint16_t, uint8_t, 16, 3, 1),
        COUNT_OP(ConvertMonoPackedToBGR8, uint8_t, uint8_t, 12, 3, 1),
        SIZE_OP(ConvertMono10PackedToMono16bit, uint16_t, 12, 2, 1),
        SIZE_OP(ConvertMono12PackedToMono16bit, uint16_t, 12, 2, 1),
        SIZE_OP(ConvertMono10pToMono16bit, uint16_t, 10, 2, 1),
        SIZE_OP(ConvertMono12pToMono16bit, uint16_t, 12, 2, 1),
        BAYER_OP(ConvertBAYGR8ToBGR8, uint8_t, 8),
        BAYER_OP(ConvertBAYRG8ToBGR8, uint8_t, 8),
        BAYER_OP(ConvertBAYGB8ToBGR8, uint8_t, 8),
        BAYER_OP(ConvertBAYBG8ToBGR8, uint8_t, 8),
        BAYER_OP(ConvertBAYGR10ToBGR8, uint16_t, 16),
        BAYER_OP(ConvertBAYRG10ToBGR8, uint16_t, 16),
        BAYER_OP(ConvertBAYGB10ToBGR8, uint16_t, 16),
        BAYER_OP(ConvertBAYBG10ToBGR8, uint16_t, 16),
        BAYER_OP(ConvertBAYGR12ToBGR8, uint16_t, 16),
        BAYER_OP(ConvertBAYRG12ToBGR8, uint16_t, 16),
        BAYER_OP(ConvertBAYGB12ToBGR8, uint16_t, 16),
        BAYER_OP(ConvertBAYBG12ToBGR8, uint16_t, 16),
        BAYER_OP(ConvertBAYGR14ToBGR8, uint16_t, 16),
        BAYER_OP(ConvertBAYRG14ToBGR8, uint16_t, 16),
        BAYER_OP(ConvertBAYGB14ToBGR8, uint16_t, 16),
        BAYER_OP(ConvertBAYBG14ToBGR8, uint16_t, 16),
        BAYER_OP(ConvertBAYRG16toBGR8, uint16_t, 16),
        BAYER_OP(ConvertBAYBG16toBGR8, uint16_t, 16),
        BAYER16_OP(ConvertBAYGRToBGR),
        BAYER16_OP(ConvertBAYRGToBGR),
        BAYER16_OP(ConvertBAYGBToBGR),
        BAYER16_OP(ConvertBAYBGToBGR),
        COUNT_OP(ConvertRGB8ToBGR8, uint8_t, uint8_t, 24, 3, 1),
        COUNT_OP(ConvertRGB10ToBGR8, uint16_t, uint8_t, 48, 3, 1),
        COUNT_OP(ConvertRGB12ToBGR8, uint16_t, uint8_t, 48, 3, 1),
        COUNT_OP(ConvertBGR10ToBGR8, uint16_t, uint8_t, 48, 3, 1),
        COUNT_OP(ConvertBGR12ToBGR8, uint16_t, uint8_t, 48, 3, 1),
        COUNT_OP(ConvertRGB12PackedToBGR8, uint8_t, uint8_t, 36, 3, 1),
        COUNT_OP(ConvertRGB10p32ToBGR8, uint8_t, uint8_t, 32, 3, 1),
        COUNT_BITS_OP(ConvertRGBToBGR, uint16_t, 48, 10),
        COUNT_BITS_OP(ConvertRGBToBGR, uint16_t, 48, 12),
        COUNT_BITS_OP(ConvertBGRToBGR, uint16_t, 48, 10),
        COUNT_BITS_OP(ConvertBGRToBGR, uint16_t, 48, 12),
        COUNT_BITS_OP(ConvertRGBpToBGR, uint8_t, 30, 10),
        COUNT_BITS_OP(ConvertRGBpToBGR, uint8_t, 36, 12),
        COUNT_OP(ConvertYUV411ToBGR8, uint8_t, uint8_t, 12, 3, 4),
        COUNT_OP(ConvertYUV411PackedToBGR8, uint8_t, uint8_t, 18, 3, 4),
        COUNT_OP(ConvertYUV422PackedToBGR8, uint8_t, uint8_t, 24, 3, 2),
        COUNT_OP(ConvertYUV444ToBGR8, uint8_t, uint8_t, 24, 3, 1),
        COUNT_OP(ConvertYCbCr8toBGR8, uint8_t, uint8_t, 24, 3, 1),
        COUNT_OP(ConvertYCbCr8_CbYCrtoBGR8, uint8_t, uint8_t, 24, 3, 1),
        COUNT_OP(ConvertYCbCr411_8toBGR8, uint8_t, uint8_t, 12, 3, 4),
        SIZE_OP(ConvertYUV422_YUYVToBGR8, uint8_t, 16, 3, 2),
        SIZE_OP(ConvertYUV422_UYVYToBGR8, uint8_t, 16, 3, 2),
    };
    return ops;
}

// One run of an operation on a source of exactly `count` bytes (the address sanitizer reports any read past
// it) into a result of exactly the bytes `pixels` pixels take, between guards.
struct Outcome {
    // The converter's return value: 1 converted, 0 refused.
    int result;
    // The result buffer's bytes between the guards after the call.
    std::vector<uint8_t> contents;
    bool guardsIntact;
};
Outcome run(const Op &op, bool parallel, const std::vector<uint8_t> &frame, size_t count, int w, int h,
            size_t pixels, uint8_t fill = Guarded::kGuard) {
    // A source holding exactly count bytes of frame.
    ExactSource src(frame, count);
    // fill sets the result's starting bytes; by default the guard value, so
    // RefusedArgumentsWriteNothing can see untouched bytes.
    Guarded out(pixels * op.resultBytesPerPixel, fill);
    Outcome r;
    r.result = op.call(parallel, src.bytes(), count, w, h, out.data());
    r.contents = out.contents();
    r.guardsIntact = out.guardsIntact();
    return r;
}

TEST(ConvertBounds, ParallelEqualsPlainBitForBit) {
    // Large enough that oneTBB splits the frame into many ranges, odd in both directions.
    const std::pair<int, int> sizes[] = {{1031, 517}, {7, 5}};
    for (const Op &op : allOps())
        for (auto [w, h] : sizes) {
            SCOPED_TRACE(::testing::Message() << op.name << " " << w << "x" << h);
            const size_t pixels = size_t(w) * size_t(h);
            // Source sized by bytesFor, so packed formats get the rounded-up byte count.
            const size_t count = op.bytesFor(pixels);
            // Seeding by pixel count gives each size its own random frame.
            const std::vector<uint8_t> frame = randomBytes(count, uint32_t(pixels));
            // The two runs start from 0x00 and 0xFF, so any result byte either run leaves
            // unwritten keeps a different value and fails the equality below.
            const Outcome plain = run(op, false, frame, count, w, h, pixels, 0x00);
            const Outcome parallel = run(op, true, frame, count, w, h, pixels, 0xFF);
            ASSERT_EQ(plain.result, 1);
            ASSERT_EQ(parallel.result, 1);
            EXPECT_TRUE(plain.guardsIntact);
            EXPECT_TRUE(parallel.guardsIntact);
            // Results that started as zeros and as ones are equal: every byte was written.
            ASSERT_EQ(plain.contents, parallel.contents);
        }
}

TEST(ConvertBounds, ByteCountsConvertExactlyThePixelsTheyHold) {
    // Odd in both directions, so many packed formats end part-way through a group.
    const int w = 41, h = 9;  // a frame of 369 pixels
    for (const Op &op : allOps()) {
        if (op.form != Form::Count) continue;
        const size_t frameBytes = op.bytesFor(size_t(w) * size_t(h));
        const std::vector<uint8_t> frame = randomBytes(frameBytes, 17);
        // The reference: the whole frame converted into exactly the pixels its byte count holds.
        const Outcome whole = run(op, false, frame, frameBytes, w, h, op.pixelsFor(frameBytes));
        // frameBytes - 1 cuts the last pixel short; the thirds and halves land inside the frame at
        // arbitrary byte offsets.
        std::vector<size_t> counts = {frameBytes, frameBytes - 1, frameBytes / 3, frameBytes / 2 + 1};
        // Counts 0 to 40 cover nothing, part of one pixel and the first few whole pixels of every
        // format.
        for (size_t n = 0; n <= 40; ++n)
            counts.push_back(n);  // short counts, whole and fractional pixels
        for (size_t count : counts)
            for (bool parallel : {false, true}) {
                SCOPED_TRACE(::testing::Message()
                             << op.name << " count " << count << (parallel ? " parallel" : ""));
                // The result buffer is sized to exactly these pixels, so any write for a partial
                // pixel hits the guard.
                const size_t pixels = op.pixelsFor(count);
                const Outcome r = run(op, parallel, frame, count, w, h, pixels);
                // A count holding no whole pixel must be refused with 0; anything else converts.
                EXPECT_EQ(r.result, pixels > 0 ? 1 : 0);
                EXPECT_TRUE(r.guardsIntact) << "written past the " << pixels << " pixels of the count";
                // The pixels match the whole frame's, but for chroma that the count cut off.
                const size_t same = pixels / op.chromaGroup * op.chromaGroup * op.resultBytesPerPixel;
                ASSERT_TRUE(
                    std::equal(r.contents.begin(), r.contents.begin() + long(same), whole.contents.begin()));
            }
    }
}

// Only Size and Bayer forms take a frame size, so Count forms are skipped.
TEST(ConvertBounds, OddAndTinyFramesStayInside) {
    const std::pair<int, int> sizes[] = {{1, 1}, {1, 7}, {7, 1}, {2, 2}, {3, 5}, {33, 17}};
    for (const Op &op : allOps()) {
        if (op.form == Form::Count) continue;
        for (auto [w, h] : sizes)
            for (bool parallel : {false, true}) {
                SCOPED_TRACE(::testing::Message()
                             << op.name << " " << w << "x" << h << (parallel ? " parallel" : ""));
                const size_t pixels = size_t(w) * size_t(h);
                const size_t count = op.bytesFor(pixels);
                // A source of exactly the bytes the frame needs; reads beyond it are left to the
                // address sanitizer.
                const Outcome r = run(op, parallel, randomBytes(count, 5), count, w, h, pixels);
                EXPECT_EQ(r.result, 1);
                EXPECT_TRUE(r.guardsIntact);
            }
    }
}

TEST(ConvertBounds, RefusedArgumentsWriteNothing) {
    const std::vector<uint8_t> frame = randomBytes(4096, 23);
    // Each case spoils one argument of a call that would otherwise convert 8 x 8 pixels or 600 bytes.
    enum Applies { All, CountForm, SizeForms };
    struct Refusal {
        const char *what;
        Applies applies;
        bool nullSource, nullResult;
        size_t count;
        int width, height;
    };
    // 600 bytes and 8 x 8 are both within the 4096-byte frame and the 1024-byte result, so only
    // the spoiled argument can cause a refusal.
    const Refusal refusals[] = {
        {"null source", All, true, false, 600, 8, 8},
        {"null result", All, false, true, 600, 8, 8},
        {"zero count", CountForm, false, false, 0, 8, 8},
        {"a count short of one pixel", CountForm, false, false, 1, 8, 8},
        {"zero width", SizeForms, false, false, 600, 0, 8},
        {"zero height", SizeForms, false, false, 600, 8, 0},
        {"negative width", SizeForms, false, false, 600, -8, 8},
        {"negative height", SizeForms, false, false, 600, 8, -1},
    };
    for (const Op &op : allOps())
        for (const Refusal &f : refusals)
            for (bool parallel : {false, true}) {
                // Skips spoilt counts for forms that ignore the count and spoilt sizes for forms
                // that ignore the size.
                if (f.applies == CountForm && op.form != Form::Count) continue;
                if (f.applies == SizeForms && op.form == Form::Count) continue;
                SCOPED_TRACE(::testing::Message()
                             << op.name << ": " << f.what << (parallel ? " parallel" : ""));
                // Starts as guard bytes throughout, so any write shows as a changed byte.
                Guarded out(1024);
                const int r = op.call(parallel, f.nullSource ? nullptr : frame.data(), f.count, f.width,
                                      f.height, f.nullResult ? nullptr : out.data());
                EXPECT_EQ(r, 0);
                const std::vector<uint8_t> after = out.contents();
                EXPECT_TRUE(out.guardsIntact());
                // Every byte still holds the guard value: the refusal wrote nothing.
                EXPECT_EQ(std::count(after.begin(), after.end(), Guarded::kGuard), ptrdiff_t(after.size()));
            }
    // Depths an operation does not offer.
    uint16_t out[12] = {};
    const auto *words = reinterpret_cast<const uint16_t *>(frame.data());
    // The table uses RGBp only at 10 and 12 bits; these other depths must be refused.
    for (int bits : {0, 8, 11, 16})
        EXPECT_EQ(CPixelFormatConvertTBB::ConvertRGBpToBGR(frame.data(), 64, out, bits), 0);
    // Includes a negative depth and one beyond 16 bits.
    for (int bits : {0, -3, 17})
        EXPECT_EQ(CPixelFormatConvert::ConvertBGRToBGR(words, 24, out, bits), 0);
}

}  // namespace
