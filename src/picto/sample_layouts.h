// Byte layouts of camera pixel formats as groups of samples, and what each group of samples becomes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace picto {

inline uint16_t load16(const uint8_t *p) {
    uint16_t v;
    std::memcpy(&v, p, sizeof v);  // sources need not be aligned
    return v;
}

inline uint8_t clamp8(int v) {
    return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
}

// Sample unpackers: kBytes bytes give kSamples samples of kBits bits each,
// aligned to the least significant bit.

/// One byte a sample.
struct Bytes8 {
    static constexpr size_t kBytes = 1, kSamples = 1;
    static constexpr int kBits = 8;
    static void unpack(const uint8_t *in, uint16_t *s) { s[0] = in[0]; }
};

/// One little-endian uint16_t a sample; the bits above Bits are padding.
template <int Bits> struct Words16 {
    static constexpr size_t kBytes = 2, kSamples = 1;
    static constexpr int kBits = Bits;
    static void unpack(const uint8_t *in, uint16_t *s) { s[0] = uint16_t(load16(in) & ((1u << Bits) - 1)); }
};

/// GigE Vision Mono10Packed: top bits in bytes 0 and 2, low bits in byte 1 (bits 1..0 and 5..4).
struct GigE10 {
    static constexpr size_t kBytes = 3, kSamples = 2;
    static constexpr int kBits = 10;
    static void unpack(const uint8_t *in, uint16_t *s) {
        s[0] = uint16_t(in[0] << 2 | (in[1] & 0x03));
        s[1] = uint16_t(in[2] << 2 | ((in[1] >> 4) & 0x03));
    }
};

/// GigE Vision Mono12Packed: top bits in bytes 0 and 2, low nibbles in byte 1.
struct GigE12 {
    static constexpr size_t kBytes = 3, kSamples = 2;
    static constexpr int kBits = 12;
    static void unpack(const uint8_t *in, uint16_t *s) {
        s[0] = uint16_t(in[0] << 4 | (in[1] & 0x0F));
        s[1] = uint16_t(in[2] << 4 | (in[1] >> 4));
    }
};

/// The top 8 bits of either GigE Vision packed format (and of two 12-bit packed components).
struct GigETop8 {
    static constexpr size_t kBytes = 3, kSamples = 2;
    static constexpr int kBits = 8;
    static void unpack(const uint8_t *in, uint16_t *s) {
        s[0] = in[0];
        s[1] = in[2];
    }
};

/// PFNC 10p: a bit stream, least significant bit first; four samples in five bytes.
struct Lsb10 {
    static constexpr size_t kBytes = 5, kSamples = 4;
    static constexpr int kBits = 10;
    static void unpack(const uint8_t *in, uint16_t *s) {
        s[0] = uint16_t(in[0] | (in[1] & 0x03) << 8);
        s[1] = uint16_t(in[1] >> 2 | (in[2] & 0x0F) << 6);
        s[2] = uint16_t(in[2] >> 4 | (in[3] & 0x3F) << 4);
        s[3] = uint16_t(in[3] >> 6 | in[4] << 2);
    }
};

/// PFNC 12p: a bit stream, least significant bit first; two samples in three bytes.
struct Lsb12 {
    static constexpr size_t kBytes = 3, kSamples = 2;
    static constexpr int kBits = 12;
    static void unpack(const uint8_t *in, uint16_t *s) {
        s[0] = uint16_t(in[0] | (in[1] & 0x0F) << 8);
        s[1] = uint16_t(in[1] >> 4 | in[2] << 4);
    }
};

/// 10-bit samples in a bit stream, most significant bit first.
struct Msb10 {
    static constexpr size_t kBytes = 5, kSamples = 4;
    static constexpr int kBits = 10;
    static void unpack(const uint8_t *in, uint16_t *s) {
        s[0] = uint16_t(in[0] << 2 | in[1] >> 6);
        s[1] = uint16_t((in[1] & 0x3F) << 4 | in[2] >> 4);
        s[2] = uint16_t((in[2] & 0x0F) << 6 | in[3] >> 2);
        s[3] = uint16_t((in[3] & 0x03) << 8 | in[4]);
    }
};

/// 12-bit samples in a bit stream, most significant bit first.
struct Msb12 {
    static constexpr size_t kBytes = 3, kSamples = 2;
    static constexpr int kBits = 12;
    static void unpack(const uint8_t *in, uint16_t *s) {
        s[0] = uint16_t(in[0] << 4 | in[1] >> 4);
        s[1] = uint16_t((in[1] & 0x0F) << 8 | in[2]);
    }
};

/// PFNC RGB10p32: red, green, blue in bits 0..29 of a little-endian 32-bit word.
struct Word10p32 {
    static constexpr size_t kBytes = 4, kSamples = 3;
    static constexpr int kBits = 10;
    static void unpack(const uint8_t *in, uint16_t *s) {
        const uint32_t w =
            uint32_t(in[0]) | uint32_t(in[1]) << 8 | uint32_t(in[2]) << 16 | uint32_t(in[3]) << 24;
        s[0] = uint16_t(w & 0x3FF);
        s[1] = uint16_t((w >> 10) & 0x3FF);
        s[2] = uint16_t((w >> 20) & 0x3FF);
    }
};

/// N unpacker groups side by side, so that a group holds whole pixels.
template <class S, size_t N> struct Repeat {
    static constexpr size_t kBytes = S::kBytes * N, kSamples = S::kSamples * N;
    static constexpr int kBits = S::kBits;
    static void unpack(const uint8_t *in, uint16_t *s) {
        for (size_t i = 0; i < N; ++i)
            S::unpack(in + i * S::kBytes, s + i * S::kSamples);
    }
};

// Pixel makers: kSamples samples of InBits bits become kPixels pixels of
// kChannels values of type Out.

/// Grey to 8 bits: the top 8 of the sample's bits, in 1 or 3 channels.
template <int InBits, size_t Channels> struct Grey8 {
    using Out = uint8_t;
    static constexpr size_t kSamples = 1, kPixels = 1, kChannels = Channels;
    void make(const uint16_t *s, uint8_t *o) const {
        const auto v = uint8_t(s[0] >> (InBits - 8));
        for (size_t c = 0; c < Channels; ++c)
            o[c] = v;
    }
};

/// Grey to a 16-bit sample as it is.
struct Grey16 {
    using Out = uint16_t;
    static constexpr size_t kSamples = 1, kPixels = 1, kChannels = 1;
    void make(const uint16_t *s, uint16_t *o) const { o[0] = s[0]; }
};

/// Three colour samples (red first when RedFirst, else blue first) to BGR8.
template <int InBits, bool RedFirst> struct Colour8 {
    using Out = uint8_t;
    static constexpr size_t kSamples = 3, kPixels = 1, kChannels = 3;
    void make(const uint16_t *s, uint8_t *o) const {
        o[0] = uint8_t(s[RedFirst ? 2 : 0] >> (InBits - 8));
        o[1] = uint8_t(s[1] >> (InBits - 8));
        o[2] = uint8_t(s[RedFirst ? 0 : 2] >> (InBits - 8));
    }
};

/// Three colour samples to 16-bit BGR, keeping the bits of `mask`.
template <bool RedFirst> struct Colour16 {
    using Out = uint16_t;
    static constexpr size_t kSamples = 3, kPixels = 1, kChannels = 3;
    uint16_t mask = 0xFFFF;
    void make(const uint16_t *s, uint16_t *o) const {
        o[0] = uint16_t(s[RedFirst ? 2 : 0] & mask);
        o[1] = uint16_t(s[1] & mask);
        o[2] = uint16_t(s[RedFirst ? 0 : 2] & mask);
    }
};

// A value in millionths to 0..255, rounded to nearest with halves up.
inline uint8_t fromMillionths(int v) {
    const int t = v + 500000;
    return t <= 0 ? 0 : t >= 256000000 ? 255 : uint8_t(t / 1000000);
}

/// Full-range BT.601 as JFIF has it; the matrix's six decimals make whole
/// millionths, so integer arithmetic gives its exact values.
inline void yuvToBgr8(int y, int u, int v, uint8_t *o) {
    const int du = u - 128, dv = v - 128, y6 = y * 1000000;
    o[0] = fromMillionths(y6 + 1772000 * du);
    o[1] = fromMillionths(y6 - 344136 * du - 714136 * dv);
    o[2] = fromMillionths(y6 + 1402000 * dv);
}

/// Luminance and chrominance to BGR8. Order gives, for each component of a
/// group, the pixel whose Y it is (0..Pixels-1) or -1 for U (Cb), -2 for V (Cr).
template <size_t Pixels, int... Order> struct Yuv8 {
    using Out = uint8_t;
    static constexpr size_t kSamples = sizeof...(Order), kPixels = Pixels, kChannels = 3;
    void make(const uint16_t *s, uint8_t *o) const {
        constexpr int order[] = {Order...};
        int y[Pixels] = {}, u = 128, v = 128;
        for (size_t i = 0; i < kSamples; ++i) {
            if (order[i] == -1)
                u = s[i];
            else if (order[i] == -2)
                v = s[i];
            else
                y[order[i]] = s[i];
        }
        for (size_t p = 0; p < Pixels; ++p)
            yuvToBgr8(y[p], u, v, o + 3 * p);
    }
};
constexpr int kU = -1, kV = -2;

/// A pixel format: unpacker S feeding pixel maker M. A group is the smallest
/// run of whole bytes and whole pixels; kFill stands in for the bytes a short
/// count cuts off the last group (0x80: chroma none, for the YUV formats).
template <class S, class M, uint8_t Fill = 0> struct Layout {
    static_assert(S::kSamples % M::kSamples == 0, "a group must hold whole pixels");
    using Out = typename M::Out;
    static constexpr size_t kBytes = S::kBytes;
    static constexpr size_t kPixels = S::kSamples / M::kSamples * M::kPixels;
    static constexpr size_t kChannels = M::kChannels;
    static constexpr uint8_t kFill = Fill;
    M maker{};
    void decode(const uint8_t *in, Out *out) const {
        uint16_t s[S::kSamples];
        S::unpack(in, s);
        for (size_t i = 0; i < S::kSamples / M::kSamples; ++i)
            maker.make(s + i * M::kSamples, out + i * M::kPixels * M::kChannels);
    }
};

}  // namespace picto
