// Pseudo-colour mappings onto the blue-to-red ramp.
#include "picto/image_convert.h"

#include <array>
#include <cmath>

namespace {

struct Bgr {
    uint8_t b, g, r;
};

// Inverse of CImageConvert::PseudoColorIndex: four legs of 255 steps, one channel moving on each
// leg. Index 300 lies on the second leg and gives B 210, G 255, R 0.
constexpr Bgr rampColour(int index) {
    if (index <= 255) return {255, static_cast<uint8_t>(index), 0};
    if (index <= 510) return {static_cast<uint8_t>(510 - index), 255, 0};
    if (index <= 765) return {0, 255, static_cast<uint8_t>(index - 510)};
    return {0, static_cast<uint8_t>(1020 - index), 255};
}

// Ramp position of v on lo..hi, clamped.
int rampIndex(int64_t v, int64_t lo, int64_t hi) {
    if (v <= lo) return 0;
    if (hi <= lo || v >= hi) return CImageConvert::kPseudoColorSteps;
    // Scales v onto 0..kPseudoColorSteps and rounds to nearest by doubling, adding one and
    // halving. With lo 0, hi 255 and v 128: 128 × 2040 / 255 = 1024, then (1024 + 1) / 2 = 512.
    return static_cast<int>((v - lo) * CImageConvert::kPseudoColorSteps * 2 / (hi - lo) + 1) / 2;
}

bool validArgs(const void *src, const void *dst, int width, int height) {
    return src && dst && width > 0 && height > 0;
}

// The weights sum to 256, so white (255, 255, 255) stays 255, and the 128 rounds the shift to
// nearest. For 16-bit samples the sum stays below 2^24.
int brightness(int b, int g, int r) { return (29 * b + 150 * g + 77 * r + 128) >> 8; }

// One colour per possible 8-bit value.
std::array<Bgr, 256> table8(int64_t lo, int64_t hi) {
    std::array<Bgr, 256> t{};
    // Building all 256 colours once lets the 8-bit mappings use one lookup per pixel.
    for (int v = 0; v < 256; ++v) t[v] = rampColour(rampIndex(v, lo, hi));
    return t;
}

// Pixel i occupies bytes 3i to 3i + 2, blue first.
void put(uint8_t *dst, size_t i, Bgr c) {
    dst[3 * i] = c.b;
    dst[3 * i + 1] = c.g;
    dst[3 * i + 2] = c.r;
}

}  // namespace

int CImageConvert::PseudoColorMappingMono8ToBGR8(const uint8_t *src, uint8_t *dst, int width, int height,
                                                 int wholeRange, int minimum, int maximum) {
    if (!validArgs(src, dst, width, height)) return 0;
    // A non-zero wholeRange ignores minimum and maximum and spans 0 to 255.
    const auto t = wholeRange ? table8(0, 255) : table8(minimum, maximum);
    const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
    for (size_t i = 0; i < n; ++i) put(dst, i, t[src[i]]);
    return 1;
}

int CImageConvert::PseudoColorMappingBGR8ToBGR8(const uint8_t *src, uint8_t *dst, int width, int height,
                                                int wholeRange, int minimum, int maximum) {
    if (!validArgs(src, dst, width, height)) return 0;
    const auto t = wholeRange ? table8(0, 255) : table8(minimum, maximum);
    const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
    // Source and destination may be one buffer: each pixel is read whole before it is written.
    for (size_t i = 0; i < n; ++i) put(dst, i, t[brightness(src[3 * i], src[3 * i + 1], src[3 * i + 2])]);
    return 1;
}

int CImageConvert::PseudoColorMappingBGR16To1024Level(const uint16_t *src, uint8_t *dst, int width, int height,
                                                      int wholeRange, int minimum, int maximum,
                                                      int largestLevel) {
    if (!validArgs(src, dst, width, height) || largestLevel <= 0) return 0;
    const int64_t lo = wholeRange ? 0 : minimum;
    const int64_t hi = wholeRange ? largestLevel : maximum;
    const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
    // A 16-bit brightness can reach 65535, so each pixel's ramp index is computed directly rather
    // than looked up.
    for (size_t i = 0; i < n; ++i)
        put(dst, i, rampColour(rampIndex(brightness(src[3 * i], src[3 * i + 1], src[3 * i + 2]), lo, hi)));
    return 1;
}
