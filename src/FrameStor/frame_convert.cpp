// The savers' pixel-format table: which converter serves which format for BMP and AVI, JPEG, TIFF and raw.
#include "frame_convert.h"

#include <cstring>

#include <opencv2/imgproc.hpp>

#include "gev/gvsp.h"
#include "picto/pixel_format_convert_tbb.h"

namespace framestor {

namespace pf = gev::pfnc;
using PC = CPixelFormatConvert;
using TBB = CPixelFormatConvertTBB;

namespace {

// Views the frame as 16-bit samples, for the unpacked 10-, 12-, 14- and 16-bit formats that store
// each sample in two bytes.
const uint16_t *samples(const uint8_t *src) { return reinterpret_cast<const uint16_t *>(src); }
// The product is taken in size_t so width × height cannot wrap in unsigned.
size_t pixels(unsigned width, unsigned height) { return size_t(width) * height; }

bool isPacked10(int f) {
    // Every PFNC value from kBayerGR10Packed through kBayerBG10Packed counts as packed, and
    // likewise for the 12-bit range below.
    return f == int(pf::kMono10Packed) || (f >= int(pf::kBayerGR10Packed) && f <= int(pf::kBayerBG10Packed));
}
bool isPacked12(int f) {
    return f == int(pf::kMono12Packed) || (f >= int(pf::kBayerGR12Packed) && f <= int(pf::kBayerBG12Packed));
}

// Packed Bayer frames are unpacked into 16-bit samples (least significant
// bits) first; the Bayer converters take those.
const uint16_t *unpackPacked(const uint8_t *src, unsigned width, unsigned height, int f, std::vector<uint16_t> &unpack) {
    // One 16-bit sample per pixel; the caller's vector is reused between frames.
    unpack.resize(pixels(width, height));
    // Anything not 10-bit packed is unpacked as 12-bit packed, so only packed formats may be
    // passed.
    const int ok = isPacked10(f) ? TBB::ConvertMono10PackedToMono16bit(src, int(width), int(height), unpack.data())
                                 : TBB::ConvertMono12PackedToMono16bit(src, int(width), int(height), unpack.data());
    return ok ? unpack.data() : nullptr;
}

// The Bayer and colour rows that BMP, AVI, JPEG and TIFF share; false when
// the format is not one of them.
bool colourToBgr8(const uint8_t *src, unsigned w, unsigned h, int f, uint8_t *dst, std::vector<uint16_t> &unpack,
                  bool &ok) {
    // The return value says whether the format is in the table, while ok carries the converter's
    // success. A known format that fails to convert still returns true.
    const int W = int(w), H = int(h);
    const size_t n = pixels(w, h);
    switch (uint32_t(f)) {
    case pf::kBayerGR8: ok = PC::ConvertBAYGR8ToBGR8(src, dst, W, H); return true;
    case pf::kBayerRG8: ok = PC::ConvertBAYRG8ToBGR8(src, dst, W, H); return true;
    case pf::kBayerGB8: ok = PC::ConvertBAYGB8ToBGR8(src, dst, W, H); return true;
    case pf::kBayerBG8: ok = PC::ConvertBAYBG8ToBGR8(src, dst, W, H); return true;
    case pf::kBayerGR10: ok = PC::ConvertBAYGR10ToBGR8(samples(src), dst, W, H); return true;
    case pf::kBayerRG10: ok = PC::ConvertBAYRG10ToBGR8(samples(src), dst, W, H); return true;
    case pf::kBayerGB10: ok = PC::ConvertBAYGB10ToBGR8(samples(src), dst, W, H); return true;
    case pf::kBayerBG10: ok = PC::ConvertBAYBG10ToBGR8(samples(src), dst, W, H); return true;
    case pf::kBayerGR12: ok = PC::ConvertBAYGR12ToBGR8(samples(src), dst, W, H); return true;
    case pf::kBayerRG12: ok = PC::ConvertBAYRG12ToBGR8(samples(src), dst, W, H); return true;
    case pf::kBayerGB12: ok = PC::ConvertBAYGB12ToBGR8(samples(src), dst, W, H); return true;
    case pf::kBayerBG12: ok = PC::ConvertBAYBG12ToBGR8(samples(src), dst, W, H); return true;
    case pf::kBayerGR10Packed:
    case pf::kBayerRG10Packed:
    case pf::kBayerGB10Packed:
    case pf::kBayerBG10Packed:
    case pf::kBayerGR12Packed:
    case pf::kBayerRG12Packed:
    case pf::kBayerGB12Packed:
    case pf::kBayerBG12Packed: {
        // Packed Bayer rows are unpacked first, then go through the same 10- and 12-bit Bayer
        // converters as the unpacked rows.
        const uint16_t *s = unpackPacked(src, w, h, f, unpack);
        if (!s) {
            ok = false;
            return true;
        }
        switch (uint32_t(f)) {
        case pf::kBayerGR10Packed: ok = PC::ConvertBAYGR10ToBGR8(s, dst, W, H); break;
        case pf::kBayerRG10Packed: ok = PC::ConvertBAYRG10ToBGR8(s, dst, W, H); break;
        case pf::kBayerGB10Packed: ok = PC::ConvertBAYGB10ToBGR8(s, dst, W, H); break;
        case pf::kBayerBG10Packed: ok = PC::ConvertBAYBG10ToBGR8(s, dst, W, H); break;
        case pf::kBayerGR12Packed: ok = PC::ConvertBAYGR12ToBGR8(s, dst, W, H); break;
        case pf::kBayerRG12Packed: ok = PC::ConvertBAYRG12ToBGR8(s, dst, W, H); break;
        case pf::kBayerGB12Packed: ok = PC::ConvertBAYGB12ToBGR8(s, dst, W, H); break;
        // Only kBayerBG12Packed can reach the default here.
        default: ok = PC::ConvertBAYBG12ToBGR8(s, dst, W, H); break;
        }
        return true;
    }
    case pf::kYUV422_8_UYVY: ok = PC::ConvertYUV422_UYVYToBGR8(src, W, H, dst); return true;
    case pf::kYUV422_8: ok = PC::ConvertYUV422_YUYVToBGR8(src, W, H, dst); return true;
    // The RGB sizes are in bytes: n × 3 for 8-bit channels, and n × 6 for 10- and 12-bit channels
    // at two bytes each.
    case pf::kRGB8: ok = PC::ConvertRGB8ToBGR8(src, n * 3, dst); return true;
    case pf::kBGR8:
        std::memcpy(dst, src, n * 3);
        ok = true;
        return true;
    case pf::kRGB10: ok = PC::ConvertRGB10ToBGR8(samples(src), n * 6, dst); return true;
    case pf::kBGR10: ok = PC::ConvertBGR10ToBGR8(samples(src), n * 6, dst); return true;
    case pf::kRGB12: ok = PC::ConvertRGB12ToBGR8(samples(src), n * 6, dst); return true;
    case pf::kBGR12: ok = PC::ConvertBGR12ToBGR8(samples(src), n * 6, dst); return true;
    default: return false;
    }
}

// GigE Vision packed grey to 16-bit samples with the value in the upper
// bits, as a 16-bit TIFF holds them. An odd pixel count ends in half a
// group: the frame then has no byte for the second sample.
void unpackPackedMonoHigh(const uint8_t *src, size_t count, size_t srcBytes, bool tenBit, uint16_t *dst) {
    // Bytes past srcBytes read as 0, so a frame that ends in half a group is never read beyond its
    // end.
    auto byteAt = [&](size_t i) -> unsigned { return i < srcBytes ? src[i] : 0u; };
    // Each pair of pixels takes three bytes.
    for (size_t p = 0, o = 0; p < count; p += 2, o += 3) {
        const unsigned s0 = byteAt(o), s1 = byteAt(o + 1), s2 = byteAt(o + 2);
        if (tenBit) {
            // The high eight bits come from s0 and the low two bits from bits 0-1 of s1, shifted
            // into the top of 16 bits. For s0 = 0xFF and low bits 3: 65280 + 192 = 65472, which is
            // 1023 << 6.
            dst[p] = uint16_t(s0 * 256 + (s1 & 0x03) * 64);
            if (p + 1 < count) dst[p + 1] = uint16_t(s2 * 256 + ((s1 >> 4) & 0x03) * 64);
        } else {
            dst[p] = uint16_t(s0 * 256 + (s1 & 0x0F) * 16);
            // For the second 12-bit pixel, the low nibble sits in the upper half of s1 and stays
            // in place. For s2 = 0x12 and s1 = 0xA0 the result is 0x12A0, which is 0x12A << 4.
            if (p + 1 < count) dst[p + 1] = uint16_t(s2 * 256 + (s1 & 0xF0));
        }
    }
}

}  // namespace

size_t frameBytes(unsigned width, unsigned height, int pixelFormat) {
    // For 640 × 480 at 12 bits: 640 × 480 × 1.5 = 460800 bytes. A 3 × 1 frame gives 4.5, truncated
    // to 4.
    const unsigned bits = (unsigned(pixelFormat) >> 16) & 0xFF;
    return size_t(double(height) * double(width) * (double(bits) * 0.125));
}

bool isMonoFormat(int f) {
    switch (uint32_t(f)) {
    case pf::kMono8:
    case pf::kMono10:
    case pf::kMono12:
    case pf::kMono14:
    case pf::kMono16:
    case pf::kMono10Packed:
    case pf::kMono12Packed: return true;
    default: return false;
    }
}

bool convertToBgr8(const uint8_t *src, unsigned w, unsigned h, int f, uint8_t *dst, std::vector<uint16_t> &unpack) {
    if (!src || !dst || w == 0 || h == 0) return false;
    const size_t n = pixels(w, h);
    switch (uint32_t(f)) {
    case pf::kMono8:
        // Mono8 copies the grey value into all three channels.
        for (size_t i = 0; i < n; ++i) dst[3 * i] = dst[3 * i + 1] = dst[3 * i + 2] = src[i];
        return true;
    case pf::kMono10Packed:
    // The packed converters take the frame's byte count rather than its dimensions.
    case pf::kMono12Packed: return TBB::ConvertMonoPackedToBGR8(src, frameBytes(w, h, f), dst) != 0;
    case pf::kMono10: return TBB::ConvertMono10ToBGR8(samples(src), n * 2, dst) != 0;
    case pf::kMono12: return TBB::ConvertMono12ToBGR8(samples(src), n * 2, dst) != 0;
    case pf::kMono14: return TBB::ConvertMono14ToBGR8(samples(src), n * 2, dst) != 0;
    case pf::kMono16: return TBB::ConvertMono16PackedToBGR8(samples(src), n * 2, dst) != 0;
    default: break;
    }
    bool ok = false;
    // Colour formats go to the shared table. The result is false when the format is not there or
    // its converter failed.
    return colourToBgr8(src, w, h, f, dst, unpack, ok) && ok;
}

cv::Mat imageForJpeg(const uint8_t *src, unsigned w, unsigned h, int f) {
    if (!src || w == 0 || h == 0) return {};
    const int W = int(w), H = int(h);
    const size_t n = pixels(w, h);
    if (isMonoFormat(f)) {
        cv::Mat grey(H, W, CV_8UC1);
        uint8_t *dst = grey.ptr<uint8_t>();
        int ok = 1;
        switch (uint32_t(f)) {
        case pf::kMono8: std::memcpy(dst, src, n); break;
        case pf::kMono10Packed:
        case pf::kMono12Packed: ok = TBB::ConvertMonoPackedToMono8(src, frameBytes(w, h, f), dst); break;
        case pf::kMono10: ok = TBB::ConvertMono10ToMono8(samples(src), n * 2, dst); break;
        case pf::kMono12: ok = TBB::ConvertMono12ToMono8(samples(src), n * 2, dst); break;
        case pf::kMono14: ok = TBB::ConvertMono14ToMono8(samples(src), n * 2, dst); break;
        // Of the grey formats, only Mono16 reaches the default.
        default: ok = TBB::ConvertMono16ToMono8(samples(src), n * 2, dst); break;
        }
        return ok ? grey : cv::Mat();
    }
    // Some Bayer rows take OpenCV's demosaicing; its codes name the pattern
    // one row and column on from the PFNC name.
    int code = -1;
    double scale = 1.0;
    switch (uint32_t(f)) {
    case pf::kBayerGR8: code = cv::COLOR_BayerGB2BGR; break;
    // 0.2492 is about 255/1023, mapping 10-bit samples to 8 bits. 0.0625 is 1/16, so 4095 becomes
    // 255.9 and saturates to 255.
    case pf::kBayerGR10Packed: code = cv::COLOR_BayerGB2BGR, scale = 0.2492; break;
    case pf::kBayerRG10Packed: code = cv::COLOR_BayerBG2BGR, scale = 0.2492; break;
    case pf::kBayerGB10Packed: code = cv::COLOR_BayerGR2BGR, scale = 0.2492; break;
    case pf::kBayerGR12Packed: code = cv::COLOR_BayerGB2BGR, scale = 0.0625; break;
    case pf::kBayerRG12Packed: code = cv::COLOR_BayerBG2BGR, scale = 0.0625; break;
    case pf::kBayerGB12Packed: code = cv::COLOR_BayerGR2BGR, scale = 0.0625; break;
    default: break;
    }
    // Formats not in the demosaicing switch, such as kBayerRG8 or kBayerBG10Packed, fall through
    // to convertToBgr8 below.
    cv::Mat bgr(H, W, CV_8UC3);
    if (code >= 0) {
        cv::Mat mosaic;
        if (f == int(pf::kBayerGR8)) {
            // The frame is wrapped without a copy. cvtColor writes into bgr, so the returned image
            // does not point into src.
            mosaic = cv::Mat(H, W, CV_8UC1, const_cast<uint8_t *>(src));
        } else {
            std::vector<uint16_t> unpack;
            const uint16_t *s = unpackPacked(src, w, h, f, unpack);
            if (!s) return {};
            // convertTo copies the scaled samples into mosaic before the local unpack vector goes
            // out of scope.
            cv::Mat(H, W, CV_16UC1, const_cast<uint16_t *>(s)).convertTo(mosaic, CV_8U, scale);
        }
        cv::cvtColor(mosaic, bgr, code);
        return bgr;
    }
    std::vector<uint16_t> unpack;
    // A freshly allocated CV_8UC3 matrix is continuous, so its buffer takes the unpadded W × H × 3
    // bytes convertToBgr8 writes.
    return convertToBgr8(src, w, h, f, bgr.ptr<uint8_t>(), unpack) ? bgr : cv::Mat();
}

cv::Mat imageForTiff(const uint8_t *src, unsigned w, unsigned h, int f) {
    if (!src || w == 0 || h == 0) return {};
    const int W = int(w), H = int(h);
    const size_t n = pixels(w, h);
    // clone gives the returned image its own pixels instead of the caller's frame buffer.
    if (f == int(pf::kMono8)) return cv::Mat(H, W, CV_8UC1, const_cast<uint8_t *>(src)).clone();
    if (isMonoFormat(f)) {
        cv::Mat grey(H, W, CV_16UC1);
        uint16_t *dst = grey.ptr<uint16_t>();
        const uint16_t *s = samples(src);
        switch (uint32_t(f)) {
        case pf::kMono10Packed:
        case pf::kMono12Packed: unpackPackedMonoHigh(src, n, frameBytes(w, h, f), f == int(pf::kMono10Packed), dst); break;
        // Shifts move each sample into the upper bits: a 10-bit 1023 becomes 65472, and a 12-bit
        // 4095 becomes 65520.
        case pf::kMono10: for (size_t i = 0; i < n; ++i) dst[i] = uint16_t(s[i] << 6); break;
        case pf::kMono12: for (size_t i = 0; i < n; ++i) dst[i] = uint16_t(s[i] << 4); break;
        case pf::kMono14: for (size_t i = 0; i < n; ++i) dst[i] = uint16_t(s[i] << 2); break;
        // Only Mono16 reaches the default and is copied unchanged.
        default: std::memcpy(dst, s, n * 2); break;
        }
        return grey;
    }
    cv::Mat bgr(H, W, CV_8UC3);
    std::vector<uint16_t> unpack;
    return convertToBgr8(src, w, h, f, bgr.ptr<uint8_t>(), unpack) ? bgr : cv::Mat();
}

std::optional<std::vector<uint8_t>> rawBytes(const uint8_t *src, unsigned w, unsigned h, int f) {
    if (!src) return std::nullopt;
    if (isPacked10(f) || isPacked12(f)) {
        // Packed formats are widened to two bytes per pixel.
        std::vector<uint8_t> out(pixels(w, h) * 2);
        uint16_t *dst = reinterpret_cast<uint16_t *>(out.data());
        const int ok = isPacked10(f) ? PC::ConvertMono10PackedToMono16bit(src, int(w), int(h), dst)
                                     : PC::ConvertMono12PackedToMono16bit(src, int(w), int(h), dst);
        if (!ok) return std::nullopt;
        return out;
    }
    // Written as the recorder stored it: the frame's own bytes, never more.
    return std::vector<uint8_t>(src, src + frameBytes(w, h, f));
}

}  // namespace framestor
