// The pixel-format converters: each operation names its format's layout and what its pixels become.
#include "picto/pixel_format_convert.h"

#include "bayer_demosaic.h"
#include "group_convert.h"
#include "picto/pixel_format_convert_tbb.h"
#include "sample_layouts.h"

namespace picto {
namespace {

// Each alias is a Layout of a source type and an output type, all fixed at compile time, so each
// operation is its own instantiation. Grey8's second argument is 1 in the Mono8 aliases and 3 in
// the BGR8 ones.
template <int Bits> using MonoToMono8 = Layout<Words16<Bits>, Grey8<Bits, 1>>;
template <int Bits> using MonoToBGR8 = Layout<Words16<Bits>, Grey8<Bits, 3>>;
// PackedToMono8 takes its bit count from the source type's kBits, so the packed types carry their
// own width.
template <class S> using PackedToMono8 = Layout<S, Grey8<S::kBits, 1>>;
template <class S> using PackedToMono16 = Layout<S, Grey16>;
// RedFirst is true for the RGB-named operations and false for the BGR-named ones below.
template <int Bits, bool RedFirst>
using ColourToBGR8 = Layout<Repeat<Words16<Bits>, 3>, Colour8<Bits, RedFirst>>;
// The 16-bit colour alias takes its mask as a value, filled in by colour16, rather than a bit
// count.
template <bool RedFirst> using ColourToBGR16 = Layout<Repeat<Words16<16>, 3>, Colour16<RedFirst>>;
// Yuv repeats S N times and passes 0x80 as Layout's third argument, which no other alias here
// gives.
template <class S, size_t N, class M> using Yuv = Layout<Repeat<S, N>, M, 0x80>;

// Builds a default L and passes the byte count straight to convertCount, returning its result as
// is.
template <class L> int count(ConvertExecution e, const void *src, size_t byteCount, void *dst) {
    return convertCount(e, L{}, src, byteCount, dst);
}

// Like count, but sized by width and height through convertFrame, for the operations that take a
// frame.
template <class L> int frame(ConvertExecution e, const void *src, int width, int height, void *dst) {
    return convertFrame(e, L{}, src, width, height, dst);
}

// In and Out come from the pointer types, so the same helper serves byte and 16-bit sources and
// BGR8 or 16-bit outputs.
template <class In, class Out>
int demosaic(ConvertExecution e, BayerPattern p, const In *src, Out *dst, int width, int height, int bits) {
    // Null pointers or a non-positive size return 0 before demosaicBilinear runs; its true or
    // false result becomes 1 or 0.
    if (!src || !dst || width <= 0 || height <= 0) return 0;
    return demosaicBilinear(e, p, src, width, height, bits, dst) ? 1 : 0;
}

int colour16(ConvertExecution e, bool redFirst, const uint16_t *src, size_t byteCount, uint16_t *dst,
             int bits) {
    // bits outside 1 to 16 return 0 and write nothing.
    if (bits < 1 || bits > 16) return 0;
    // Keeps the low bits: 12 gives 0x0FFF and 16 gives 0xFFFF, as 1u << 16 still fits in unsigned.
    const auto mask = uint16_t((1u << bits) - 1);
    // redFirst is only known at run time, so the branch picks one of two compiled layouts.
    return redFirst ? convertCount(e, ColourToBGR16<true>{{mask}}, src, byteCount, dst)
                    : convertCount(e, ColourToBGR16<false>{{mask}}, src, byteCount, dst);
}

}  // namespace
}  // namespace picto

using namespace picto;

// Grey to 8 bits.
template <ConvertExecution E>
int PixelFormatConverter<E>::ConvertMono10ToMono8(const uint16_t *src, size_t n, uint8_t *dst) {
    // E is the class's template argument, so the Plain and Parallel converters share every body
    // below; n is the source byte count.
    return count<MonoToMono8<10>>(E, src, n, dst);
}
template <ConvertExecution E>
int PixelFormatConverter<E>::ConvertMono12ToMono8(const uint16_t *src, size_t n, uint8_t *dst) {
    // 12, 14 and 16 change only the Bits argument; the source is always Words16 of that width.
    return count<MonoToMono8<12>>(E, src, n, dst);
}
template <ConvertExecution E>
int PixelFormatConverter<E>::ConvertMono14ToMono8(const uint16_t *src, size_t n, uint8_t *dst) {
    return count<MonoToMono8<14>>(E, src, n, dst);
}
template <ConvertExecution E>
int PixelFormatConverter<E>::ConvertMono16ToMono8(const uint16_t *src, size_t n, uint8_t *dst) {
    return count<MonoToMono8<16>>(E, src, n, dst);
}
template <ConvertExecution E>
int PixelFormatConverter<E>::ConvertMono10pToMono8(const uint8_t *src, size_t n, uint8_t *dst) {
    // The p formats read Lsb10 and Lsb12, the pmsb ones Msb10 and Msb12; otherwise these four
    // match.
    return count<PackedToMono8<Lsb10>>(E, src, n, dst);
}
template <ConvertExecution E>
int PixelFormatConverter<E>::ConvertMono12pToMono8(const uint8_t *src, size_t n, uint8_t *dst) {
    return count<PackedToMono8<Lsb12>>(E, src, n, dst);
}
template <ConvertExecution E>
int PixelFormatConverter<E>::ConvertMono10pmsbToMono8(const uint8_t *src, size_t n, uint8_t *dst) {
    return count<PackedToMono8<Msb10>>(E, src, n, dst);
}
template <ConvertExecution E>
int PixelFormatConverter<E>::ConvertMono12pmsbToMono8(const uint8_t *src, size_t n, uint8_t *dst) {
    return count<PackedToMono8<Msb12>>(E, src, n, dst);
}
template <ConvertExecution E>
int PixelFormatConverter<E>::ConvertMonoPackedToMono8(const uint8_t *src, size_t n, uint8_t *dst) {
    // Uses the GigETop8 source type with PackedToMono8, as the p formats do with theirs.
    return count<PackedToMono8<GigETop8>>(E, src, n, dst);
}

// Grey to BGR8.
template <ConvertExecution E>
int PixelFormatConverter<E>::ConvertMono10ToBGR8(const uint16_t *src, size_t n, uint8_t *dst) {
    // The BGR8 grey operations use the same sources as their Mono8 counterparts; only Grey8's
    // channel argument differs.
    return count<MonoToBGR8<10>>(E, src, n, dst);
}
template <ConvertExecution E>
int PixelFormatConverter<E>::ConvertMono12ToBGR8(const uint16_t *src, size_t n, uint8_t *dst) {
    return count<MonoToBGR8<12>>(E, src, n, dst);
}
template <ConvertExecution E>
int PixelFormatConverter<E>::ConvertMono14ToBGR8(const uint16_t *src, size_t n, uint8_t *dst) {
    return count<MonoToBGR8<14>>(E, src, n, dst);
}
template <ConvertExecution E>
int PixelFormatConverter<E>::ConvertMono16PackedToBGR8(const uint16_t *src, size_t n, uint8_t *dst) {
    // Reads 16-bit words with Bits 16, through the same MonoToBGR8 alias as the three above.
    return count<MonoToBGR8<16>>(E, src, n, dst);
}
template <ConvertExecution E>
int PixelFormatConverter<E>::ConvertMonoPackedToBGR8(const uint8_t *src, size_t n, uint8_t *dst) {
    // GigETop8 feeds Grey8<8, 3> directly, the BGR8 counterpart of ConvertMonoPackedToMono8.
    return count<Layout<GigETop8, Grey8<8, 3>>>(E, src, n, dst);
}

// Unpacking to 16 bits.
template <ConvertExecution E>
int PixelFormatConverter<E>::ConvertMono10PackedToMono16bit(const uint8_t *src, int width, int height,
                                                            uint16_t *dst) {
    // These unpacking operations take width and height rather than a byte count and go through
    // frame.
    return frame<PackedToMono16<GigE10>>(E, src, width, height, dst);
}
template <ConvertExecution E>
int PixelFormatConverter<E>::ConvertMono12PackedToMono16bit(const uint8_t *src, int width, int height,
                                                            uint16_t *dst) {
    // GigE10 and GigE12 here, Lsb10 and Lsb12 in the p operations below, all written through
    // Grey16.
    return frame<PackedToMono16<GigE12>>(E, src, width, height, dst);
}
template <ConvertExecution E>
int PixelFormatConverter<E>::ConvertMono10pToMono16bit(const uint8_t *src, int width, int height,
                                                       uint16_t *dst) {
    return frame<PackedToMono16<Lsb10>>(E, src, width, height, dst);
}
template <ConvertExecution E>
int PixelFormatConverter<E>::ConvertMono12pToMono16bit(const uint8_t *src, int width, int height,
                                                       uint16_t *dst) {
    return frame<PackedToMono16<Lsb12>>(E, src, width, height, dst);
}

// Bayer to BGR8.
template <ConvertExecution E>
int PixelFormatConverter<E>::ConvertBAYGR8ToBGR8(const uint8_t *src, uint8_t *dst, int width, int height) {
    // Every Bayer operation fixes its pattern and bit depth; the 8-bit ones read bytes, the rest
    // 16-bit words, and all share demosaic's checks.
    return demosaic(E, BayerPattern::GR, src, dst, width, height, 8);
}
template <ConvertExecution E>
int PixelFormatConverter<E>::ConvertBAYRG8ToBGR8(const uint8_t *src, uint8_t *dst, int width, int height) {
    return demosaic(E, BayerPattern::RG, src, dst, width, height, 8);
}
template <ConvertExecution E>
int PixelFormatConverter<E>::ConvertBAYGB8ToBGR8(const uint8_t *src, uint8_t *dst, int width, int height) {
    return demosaic(E, BayerPattern::GB, src, dst, width, height, 8);
}
template <ConvertExecution E>
int PixelFormatConverter<E>::ConvertBAYBG8ToBGR8(const uint8_t *src, uint8_t *dst, int width, int height) {
    return demosaic(E, BayerPattern::BG, src, dst, width, height, 8);
}
// Each depth repeats the same four patterns GR, RG, GB and BG in that order.
template <ConvertExecution E>
int PixelFormatConverter<E>::ConvertBAYGR10ToBGR8(const uint16_t *src, uint8_t *dst, int width, int height) {
    return demosaic(E, BayerPattern::GR, src, dst, width, height, 10);
}
template <ConvertExecution E>
int PixelFormatConverter<E>::ConvertBAYRG10ToBGR8(const uint16_t *src, uint8_t *dst, int width, int height) {
    return demosaic(E, BayerPattern::RG, src, dst, width, height, 10);
}
template <ConvertExecution E>
int PixelFormatConverter<E>::ConvertBAYGB10ToBGR8(const uint16_t *src, uint8_t *dst, int width, int height) {
    return demosaic(E, BayerPattern::GB, src, dst, width, height, 10);
}
template <ConvertExecution E>
int PixelFormatConverter<E>::ConvertBAYBG10ToBGR8(const uint16_t *src, uint8_t *dst, int width, int height) {
    return demosaic(E, BayerPattern::BG, src, dst, width, height, 10);
}
template <ConvertExecution E>
int PixelFormatConverter<E>::ConvertBAYGR12ToBGR8(const uint16_t *src, uint8_t *dst, int width, int height) {
    return demosaic(E, BayerPattern::GR, src, dst, width, height, 12);
}
template <ConvertExecution E>
int PixelFormatConverter<E>::ConvertBAYRG12ToBGR8(const uint16_t *src, uint8_t *dst, int width, int height) {
    return demosaic(E, BayerPattern::RG, src, dst, width, height, 12);
}
template <ConvertExecution E>
int PixelFormatConverter<E>::ConvertBAYGB12ToBGR8(const uint16_t *src, uint8_t *dst, int width, int height) {
    return demosaic(E, BayerPattern::GB, src, dst, width, height, 12);
}
template <ConvertExecution E>
int PixelFormatConverter<E>::ConvertBAYBG12ToBGR8(const uint16_t *src, uint8_t *dst, int width, int height) {
    return demosaic(E, BayerPattern::BG, src, dst, width, height, 12);
}
template <ConvertExecution E>
int PixelFormatConverter<E>::ConvertBAYGR14ToBGR8(const uint16_t *src, uint8_t *dst, int width, int height) {
    return demosaic(E, BayerPattern::GR, src, dst, width, height, 14);
}
template <ConvertExecution E>
int PixelFormatConverter<E>::ConvertBAYRG14ToBGR8(const uint16_t *src, uint8_t *dst, int width, int height) {
    return demosaic(E, BayerPattern::RG, src, dst, width, height, 14);
}
template <ConvertExecution E>
int PixelFormatConverter<E>::ConvertBAYGB14ToBGR8(const uint16_t *src, uint8_t *dst, int width, int height) {
    return demosaic(E, BayerPattern::GB, src, dst, width, height, 14);
}
template <ConvertExecution E>
int PixelFormatConverter<E>::ConvertBAYBG14ToBGR8(const uint16_t *src, uint8_t *dst, int width, int height) {
    return demosaic(E, BayerPattern::BG, src, dst, width, height, 14);
}
template <ConvertExecution E>
int PixelFormatConverter<E>::ConvertBAYRG16toBGR8(const uint16_t *src, uint8_t *dst, int width, int height) {
    // Only the RG and BG patterns have a 16-bit to BGR8 operation.
    return demosaic(E, BayerPattern::RG, src, dst, width, height, 16);
}
template <ConvertExecution E>
int PixelFormatConverter<E>::ConvertBAYBG16toBGR8(const uint16_t *src, uint8_t *dst, int width, int height) {
    return demosaic(E, BayerPattern::BG, src, dst, width, height, 16);
}

// Bayer to 16-bit BGR.
template <ConvertExecution E>
int PixelFormatConverter<E>::ConvertBAYGRToBGR(const uint16_t *src, uint16_t *dst, int width, int height,
                                               int) {
    // The unnamed int is ignored; the depth passed on is always 16.
    return demosaic(E, BayerPattern::GR, src, dst, width, height, 16);
}
template <ConvertExecution E>
int PixelFormatConverter<E>::ConvertBAYRGToBGR(const uint16_t *src, uint16_t *dst, int width, int height,
                                               int) {
    return demosaic(E, BayerPattern::RG, src, dst, width, height, 16);
}
template <ConvertExecution E>
int PixelFormatConverter<E>::ConvertBAYGBToBGR(const uint16_t *src, uint16_t *dst, int width, int height,
                                               int) {
    return demosaic(E, BayerPattern::GB, src, dst, width, height, 16);
}
template <ConvertExecution E>
int PixelFormatConverter<E>::ConvertBAYBGToBGR(const uint16_t *src, uint16_t *dst, int width, int height,
                                               int) {
    return demosaic(E, BayerPattern::BG, src, dst, width, height, 16);
}

// Colour to BGR8.
template <ConvertExecution E>
int PixelFormatConverter<E>::ConvertRGB8ToBGR8(const uint8_t *src, size_t n, uint8_t *dst) {
    // Plain bytes, three per pixel, with RedFirst set.
    return count<Layout<Repeat<Bytes8, 3>, Colour8<8, true>>>(E, src, n, dst);
}
template <ConvertExecution E>
int PixelFormatConverter<E>::ConvertRGB10ToBGR8(const uint16_t *src, size_t n, uint8_t *dst) {
    // The same bit depths as the grey operations, now three Words16 per pixel.
    return count<ColourToBGR8<10, true>>(E, src, n, dst);
}
template <ConvertExecution E>
int PixelFormatConverter<E>::ConvertRGB12ToBGR8(const uint16_t *src, size_t n, uint8_t *dst) {
    return count<ColourToBGR8<12, true>>(E, src, n, dst);
}
template <ConvertExecution E>
int PixelFormatConverter<E>::ConvertBGR10ToBGR8(const uint16_t *src, size_t n, uint8_t *dst) {
    // BGR input keeps its order: RedFirst is false here.
    return count<ColourToBGR8<10, false>>(E, src, n, dst);
}
template <ConvertExecution E>
int PixelFormatConverter<E>::ConvertBGR12ToBGR8(const uint16_t *src, size_t n, uint8_t *dst) {
    return count<ColourToBGR8<12, false>>(E, src, n, dst);
}
template <ConvertExecution E>
int PixelFormatConverter<E>::ConvertRGB12PackedToBGR8(const uint8_t *src, size_t n, uint8_t *dst) {
    // Three Lsb12 samples per pixel, unlike the Words16 of RGB12.
    return count<Layout<Repeat<Lsb12, 3>, Colour8<12, true>>>(E, src, n, dst);
}
template <ConvertExecution E>
int PixelFormatConverter<E>::ConvertRGB10p32ToBGR8(const uint8_t *src, size_t n, uint8_t *dst) {
    // Word10p32 is used without Repeat, unlike every other colour layout here.
    return count<Layout<Word10p32, Colour8<10, true>>>(E, src, n, dst);
}

// Colour to 16-bit BGR.
template <ConvertExecution E>
int PixelFormatConverter<E>::ConvertRGBToBGR(const uint16_t *src, size_t n, uint16_t *dst,
                                             int significantBits) {
    // significantBits becomes colour16's mask width, so values outside 1 to 16 return 0.
    return colour16(E, true, src, n, dst, significantBits);
}
template <ConvertExecution E>
int PixelFormatConverter<E>::ConvertBGRToBGR(const uint16_t *src, size_t n, uint16_t *dst,
                                             int significantBits) {
    // As ConvertRGBToBGR, with RedFirst false.
    return colour16(E, false, src, n, dst, significantBits);
}
template <ConvertExecution E>
int PixelFormatConverter<E>::ConvertRGBpToBGR(const uint8_t *src, size_t n, uint16_t *dst,
                                              int significantBits) {
    // Only 10 or 12 significant bits are handled; any other value returns 0 without touching dst.
    if (significantBits == 10) return count<Layout<Repeat<Lsb10, 3>, Colour16<true>>>(E, src, n, dst);
    if (significantBits == 12) return count<Layout<Repeat<Lsb12, 3>, Colour16<true>>>(E, src, n, dst);
    return 0;
}

// Luminance and chrominance to BGR8.
template <ConvertExecution E>
int PixelFormatConverter<E>::ConvertYUV411ToBGR8(const uint8_t *src, size_t n, uint8_t *dst) {
    // Yuv8's first argument matches the group size in the name: 4 for 411, 2 for 422, 1 for 444.
    // Where the name spells the order, as in YUYV and UYVY, the arguments after it follow it, with
    // kU and kV marking the chroma places.
    return count<Yuv<Bytes8, 6, Yuv8<4, kU, 0, 1, kV, 2, 3>>>(E, src, n, dst);
}
template <ConvertExecution E>
int PixelFormatConverter<E>::ConvertYUV411PackedToBGR8(const uint8_t *src, size_t n, uint8_t *dst) {
    // Same Yuv8 arguments as YUV411, but three GigETop8 samples replace six Bytes8.
    return count<Yuv<GigETop8, 3, Yuv8<4, kU, 0, 1, kV, 2, 3>>>(E, src, n, dst);
}
template <ConvertExecution E>
int PixelFormatConverter<E>::ConvertYUV422PackedToBGR8(const uint8_t *src, size_t n, uint8_t *dst) {
    // The same Yuv8 arguments as UYVY below, read from two GigETop8 samples.
    return count<Yuv<GigETop8, 2, Yuv8<2, kU, 0, kV, 1>>>(E, src, n, dst);
}
template <ConvertExecution E>
int PixelFormatConverter<E>::ConvertYUV444ToBGR8(const uint8_t *src, size_t n, uint8_t *dst) {
    // The same layout as ConvertYCbCr8_CbYCrtoBGR8, so both give equal output for equal input.
    return count<Yuv<Bytes8, 3, Yuv8<1, kU, 0, kV>>>(E, src, n, dst);
}
template <ConvertExecution E>
int PixelFormatConverter<E>::ConvertYCbCr8toBGR8(const uint8_t *src, size_t n, uint8_t *dst) {
    // Luma first here, chroma first in the CbYCr variant below.
    return count<Yuv<Bytes8, 3, Yuv8<1, 0, kU, kV>>>(E, src, n, dst);
}
template <ConvertExecution E>
int PixelFormatConverter<E>::ConvertYCbCr8_CbYCrtoBGR8(const uint8_t *src, size_t n, uint8_t *dst) {
    return count<Yuv<Bytes8, 3, Yuv8<1, kU, 0, kV>>>(E, src, n, dst);
}
template <ConvertExecution E>
int PixelFormatConverter<E>::ConvertYCbCr411_8toBGR8(const uint8_t *src, size_t n, uint8_t *dst) {
    // Two luma samples lead each chroma sample, unlike YUV411's chroma-led order.
    return count<Yuv<Bytes8, 6, Yuv8<4, 0, 1, kU, 2, 3, kV>>>(E, src, n, dst);
}
template <ConvertExecution E>
int PixelFormatConverter<E>::ConvertYUV422_YUYVToBGR8(const uint8_t *src, int width, int height,
                                                      uint8_t *dst) {
    // The two 4:2:2 byte orders are converted per frame, differing only in Yuv8's sample order.
    return frame<Yuv<Bytes8, 4, Yuv8<2, 0, kU, 1, kV>>>(E, src, width, height, dst);
}
template <ConvertExecution E>
int PixelFormatConverter<E>::ConvertYUV422_UYVYToBGR8(const uint8_t *src, int width, int height,
                                                      uint8_t *dst) {
    return frame<Yuv<Bytes8, 4, Yuv8<2, kU, 0, kV, 1>>>(E, src, width, height, dst);
}

// Both execution kinds are compiled here; the TBB header declares the Parallel one extern, so
// other files link to this copy.
template class PixelFormatConverter<ConvertExecution::Plain>;
template class PixelFormatConverter<ConvertExecution::Parallel>;
