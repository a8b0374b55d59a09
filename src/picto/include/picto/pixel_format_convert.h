// Pixel-format converters: camera frames (mono, packed, Bayer, RGB, YUV) into Mono8, BGR8 or 16-bit BGR.
#pragma once

#include <cstddef>
#include <cstdint>

#include "shared/export.h"

/// How a converter runs: on the calling thread, or spread over oneTBB's workers.
enum class ConvertExecution { Plain, Parallel };

/// Static converters, each turning one whole frame into a result buffer that
/// the caller allocated. Stateless and thread-safe; nothing throws. The two
/// classes, CPixelFormatConvert (plain) and CPixelFormatConvertTBB (parallel,
/// in pixel_format_convert_tbb.h), offer the same operations with the same
/// results, bit for bit.
///
/// Results are row-major without padding: Mono8 one byte a pixel, BGR8 three
/// bytes a pixel (blue first), 16-bit BGR three uint16_t a pixel (blue first).
///
/// Sizes. An operation with a byte count converts exactly byteCount / bytes
/// per pixel of its format pixels, the fraction dropped (RGB12p has 4.5 bytes
/// a pixel, Mono12Packed 1.5, Mono10p 1.25). It reads no byte at or past
/// byteCount and writes only what those pixels take. The converters cannot
/// tell the count from the frame's size, so the count must not exceed the
/// frame: a larger one reads and writes past the buffers. An operation with a
/// width and height converts width x height pixels and reads only the bytes
/// those take. A null pointer, a count shorter than one pixel, or a width or
/// height of zero or below does nothing and returns 0; otherwise 1.
///
/// Sources of 16-bit samples hold one sample a uint16_t in host (little-
/// endian) order, aligned to the least significant bit, as the camera sends
/// them; the bits above the format's depth are padding and are ignored.
///
/// Reductions to 8 bits keep the top 8 of the format's significant bits
/// (Mono10 v -> v >> 2, Mono12 v >> 4, Mono14 v >> 6, Mono16 v >> 8; the same
/// for every colour channel), without rounding, so that a 10-bit 1023 or a
/// 12-bit 4095 gives 255.
///
/// Unpacking to 16 bits gives samples aligned to the least significant bit,
/// 0 to 2^bits - 1.
///
/// Packed layouts:
/// - GigE Vision Mono10Packed and Mono12Packed: two pixels in three bytes;
///   bytes 0 and 2 hold the top 8 bits of the first and the second pixel,
///   byte 1 the low bits (Mono10Packed: bits 1..0 of the first pixel in bits
///   1..0, of the second in bits 5..4; Mono12Packed: the first pixel's low
///   nibble in bits 3..0, the second's in bits 7..4). MonoPacked operations
///   read bytes 0 and 2 only, so they serve both formats.
/// - PFNC Mono10p, Mono12p, RGB10p, RGB12p: one bit stream, least significant
///   bit first; sample i occupies bits [i x bits, (i + 1) x bits); RGB samples
///   come red, green, blue.
/// - Mono10p and Mono12p "msb": one bit stream, most significant bit first;
///   sample i's top bit is bit 7 - (i x bits) % 8 of byte (i x bits) / 8.
/// - PFNC RGB10p32: one little-endian 32-bit word a pixel, red in bits 0..9,
///   green in 10..19, blue in 20..29.
/// - The maker's packed YUV 4:1:1 and 4:2:2 (18 and 24 bits a pixel): the
///   components of YUV411_8_UYYVYY (U Y Y V Y Y) and YUV422_8_UYVY (U Y V Y)
///   at 12 bits each, two components in three bytes as in Mono12Packed; the
///   top 8 bits of each component are used.
///
/// Bayer demosaicing is bilinear: a pixel keeps its own colour; green at a red
/// or blue site is the mean of its four side neighbours; red or blue at a
/// green site is the mean of the two neighbours of that colour (in the row or
/// in the column); blue at a red site and red at a blue site is the mean of
/// the four diagonal neighbours. Means are rounded to nearest at the source's
/// precision before any reduction to 8 bits. Beyond the frame's edges the
/// frame is mirrored about its outer rows and columns (the edge row itself is
/// not repeated), which keeps the pattern's phase; a frame one pixel wide or
/// high, which has nothing to mirror, takes its own column or row instead.
/// Pattern names give the colours of the first two pixels of the first row
/// (BayerRG: R G / G B).
///
/// YUV and YCbCr (full range, U and Cb, V and Cr offset by 128) become RGB by
/// ITU-R BT.601 as JFIF has it: R = Y + 1.402 (V - 128), G = Y - 0.344136
/// (U - 128) - 0.714136 (V - 128), B = Y + 1.772 (U - 128), computed exactly,
/// rounded to nearest (halves up) and clamped to 0..255. In 4:1:1 and 4:2:2
/// a pixel takes the chroma of its group; where a byte count or an odd pixel
/// count cuts a group short, a missing chroma value counts as 128 (none).
template <ConvertExecution Execution> class QS_EXPORT PixelFormatConverter {
public:
    // Grey to 8 bits (byteCount of the source).
    static int ConvertMono10ToMono8(const uint16_t *src, size_t byteCount, uint8_t *dst);
    static int ConvertMono12ToMono8(const uint16_t *src, size_t byteCount, uint8_t *dst);
    static int ConvertMono14ToMono8(const uint16_t *src, size_t byteCount, uint8_t *dst);
    static int ConvertMono16ToMono8(const uint16_t *src, size_t byteCount, uint8_t *dst);
    static int ConvertMono10pToMono8(const uint8_t *src, size_t byteCount, uint8_t *dst);
    static int ConvertMono12pToMono8(const uint8_t *src, size_t byteCount, uint8_t *dst);
    static int ConvertMono10pmsbToMono8(const uint8_t *src, size_t byteCount, uint8_t *dst);
    static int ConvertMono12pmsbToMono8(const uint8_t *src, size_t byteCount, uint8_t *dst);
    /// Mono10Packed or Mono12Packed.
    static int ConvertMonoPackedToMono8(const uint8_t *src, size_t byteCount, uint8_t *dst);

    // Grey to BGR8: the 8-bit grey value in all three channels.
    static int ConvertMono10ToBGR8(const uint16_t *src, size_t byteCount, uint8_t *dst);
    static int ConvertMono12ToBGR8(const uint16_t *src, size_t byteCount, uint8_t *dst);
    static int ConvertMono14ToBGR8(const uint16_t *src, size_t byteCount, uint8_t *dst);
    /// Mono16 (not a packed format, despite the name).
    static int ConvertMono16PackedToBGR8(const uint16_t *src, size_t byteCount, uint8_t *dst);
    /// Mono10Packed or Mono12Packed.
    static int ConvertMonoPackedToBGR8(const uint8_t *src, size_t byteCount, uint8_t *dst);

    // Unpacking to 16-bit samples, width x height of them.
    static int ConvertMono10PackedToMono16bit(const uint8_t *src, int width, int height, uint16_t *dst);
    static int ConvertMono12PackedToMono16bit(const uint8_t *src, int width, int height, uint16_t *dst);
    static int ConvertMono10pToMono16bit(const uint8_t *src, int width, int height, uint16_t *dst);
    static int ConvertMono12pToMono16bit(const uint8_t *src, int width, int height, uint16_t *dst);

    // Bayer demosaicing to BGR8.
    static int ConvertBAYGR8ToBGR8(const uint8_t *src, uint8_t *dst, int width, int height);
    static int ConvertBAYRG8ToBGR8(const uint8_t *src, uint8_t *dst, int width, int height);
    static int ConvertBAYGB8ToBGR8(const uint8_t *src, uint8_t *dst, int width, int height);
    static int ConvertBAYBG8ToBGR8(const uint8_t *src, uint8_t *dst, int width, int height);
    static int ConvertBAYGR10ToBGR8(const uint16_t *src, uint8_t *dst, int width, int height);
    static int ConvertBAYRG10ToBGR8(const uint16_t *src, uint8_t *dst, int width, int height);
    static int ConvertBAYGB10ToBGR8(const uint16_t *src, uint8_t *dst, int width, int height);
    static int ConvertBAYBG10ToBGR8(const uint16_t *src, uint8_t *dst, int width, int height);
    static int ConvertBAYGR12ToBGR8(const uint16_t *src, uint8_t *dst, int width, int height);
    static int ConvertBAYRG12ToBGR8(const uint16_t *src, uint8_t *dst, int width, int height);
    static int ConvertBAYGB12ToBGR8(const uint16_t *src, uint8_t *dst, int width, int height);
    static int ConvertBAYBG12ToBGR8(const uint16_t *src, uint8_t *dst, int width, int height);
    static int ConvertBAYGR14ToBGR8(const uint16_t *src, uint8_t *dst, int width, int height);
    static int ConvertBAYRG14ToBGR8(const uint16_t *src, uint8_t *dst, int width, int height);
    static int ConvertBAYGB14ToBGR8(const uint16_t *src, uint8_t *dst, int width, int height);
    static int ConvertBAYBG14ToBGR8(const uint16_t *src, uint8_t *dst, int width, int height);
    static int ConvertBAYRG16toBGR8(const uint16_t *src, uint8_t *dst, int width, int height);
    static int ConvertBAYBG16toBGR8(const uint16_t *src, uint8_t *dst, int width, int height);

    /// Bayer demosaicing of 16-bit samples of any depth to 16-bit BGR, at the
    /// samples' own scale. reserved: callers pass 0; it is not read.
    static int ConvertBAYGRToBGR(const uint16_t *src, uint16_t *dst, int width, int height, int reserved);
    static int ConvertBAYRGToBGR(const uint16_t *src, uint16_t *dst, int width, int height, int reserved);
    static int ConvertBAYGBToBGR(const uint16_t *src, uint16_t *dst, int width, int height, int reserved);
    static int ConvertBAYBGToBGR(const uint16_t *src, uint16_t *dst, int width, int height, int reserved);

    // Colour to BGR8.
    static int ConvertRGB8ToBGR8(const uint8_t *src, size_t byteCount, uint8_t *dst);
    static int ConvertRGB10ToBGR8(const uint16_t *src, size_t byteCount, uint8_t *dst);
    static int ConvertRGB12ToBGR8(const uint16_t *src, size_t byteCount, uint8_t *dst);
    static int ConvertBGR10ToBGR8(const uint16_t *src, size_t byteCount, uint8_t *dst);
    static int ConvertBGR12ToBGR8(const uint16_t *src, size_t byteCount, uint8_t *dst);
    /// PFNC RGB12p (36 bits a pixel, 9 bytes per two pixels).
    static int ConvertRGB12PackedToBGR8(const uint8_t *src, size_t byteCount, uint8_t *dst);
    /// PFNC RGB10p32 (four bytes a pixel).
    static int ConvertRGB10p32ToBGR8(const uint8_t *src, size_t byteCount, uint8_t *dst);

    /// RGB or BGR of 16-bit samples to 16-bit BGR keeping the low
    /// significantBits (1 to 16; RGB10, RGB12 take 10 and 12) of each sample.
    static int ConvertRGBToBGR(const uint16_t *src, size_t byteCount, uint16_t *dst, int significantBits);
    static int ConvertBGRToBGR(const uint16_t *src, size_t byteCount, uint16_t *dst, int significantBits);
    /// PFNC RGB10p (significantBits 10) or RGB12p (12) to 16-bit BGR; other
    /// depths do nothing and return 0.
    static int ConvertRGBpToBGR(const uint8_t *src, size_t byteCount, uint16_t *dst, int significantBits);

    // Luminance and chrominance to BGR8.
    /// YUV411_8_UYYVYY (U Y Y V Y Y, 1.5 bytes a pixel).
    static int ConvertYUV411ToBGR8(const uint8_t *src, size_t byteCount, uint8_t *dst);
    /// The maker's packed YUV 4:1:1 (2.25 bytes a pixel).
    static int ConvertYUV411PackedToBGR8(const uint8_t *src, size_t byteCount, uint8_t *dst);
    /// The maker's packed YUV 4:2:2 (3 bytes a pixel).
    static int ConvertYUV422PackedToBGR8(const uint8_t *src, size_t byteCount, uint8_t *dst);
    /// YUV8_UYV (U Y V, 3 bytes a pixel).
    static int ConvertYUV444ToBGR8(const uint8_t *src, size_t byteCount, uint8_t *dst);
    /// YCbCr8 (Y Cb Cr).
    static int ConvertYCbCr8toBGR8(const uint8_t *src, size_t byteCount, uint8_t *dst);
    /// YCbCr8_CbYCr (Cb Y Cr).
    static int ConvertYCbCr8_CbYCrtoBGR8(const uint8_t *src, size_t byteCount, uint8_t *dst);
    /// YCbCr411_8 (Y Y Cb Y Y Cr, 1.5 bytes a pixel).
    static int ConvertYCbCr411_8toBGR8(const uint8_t *src, size_t byteCount, uint8_t *dst);
    /// YUV422_8 (Y U Y V), width x height pixels.
    static int ConvertYUV422_YUYVToBGR8(const uint8_t *src, int width, int height, uint8_t *dst);
    /// YUV422_8_UYVY (U Y V Y), width x height pixels.
    static int ConvertYUV422_UYVYToBGR8(const uint8_t *src, int width, int height, uint8_t *dst);
};

/// The plain converters: everything on the calling thread.
using CPixelFormatConvert = PixelFormatConverter<ConvertExecution::Plain>;
extern template class PixelFormatConverter<ConvertExecution::Plain>;
