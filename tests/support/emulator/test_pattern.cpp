// The camera's test patterns: ramps for the grey and RGB formats, colour bars behind a Bayer mosaic.
#include "gev/gvsp.h"
#include "gev_emulator/emulator.h"

namespace gevemu {

namespace {

constexpr uint8_t kBarLevel = 191;
constexpr uint32_t kBars = 8;

}  // namespace

std::array<uint8_t, 3> colourBar(uint32_t width, uint32_t x, uint64_t frameNumber) {
    // Bits of the bar index's colour: 4 red, 2 green, 1 blue, from white down to black.
    static constexpr uint8_t kRgb[kBars] = {7, 6, 3, 2, 5, 4, 1, 0};
    const uint64_t k = frameNumber % kTestPatterns;
    const uint32_t bar = width == 0 ? 0 : uint32_t((uint64_t(x) * kBars / width + k) % kBars);
    const uint8_t c = kRgb[bar];
    const auto level = [&](uint8_t bit) { return (c & bit) ? kBarLevel : uint8_t(0); };
    return {level(1), level(2), level(4)};
}

std::vector<uint8_t> testPattern(uint32_t pixelFormat, uint32_t width, uint32_t height,
                                 uint64_t frameNumber) {
    const uint32_t w = width, h = height;
    const uint64_t k = frameNumber % kTestPatterns;
    std::vector<uint8_t> img(size_t(w) * h * ((gev::pfnc::bitsPerPixel(pixelFormat) + 7) / 8));
    switch (pixelFormat) {
    case gev::pfnc::kMono16:
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                const auto v = uint16_t((x + y) * 64 + k * 4096);
                img[(size_t(y) * w + x) * 2] = uint8_t(v);
                img[(size_t(y) * w + x) * 2 + 1] = uint8_t(v >> 8);
            }
        break;
    case gev::pfnc::kRGB8:
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                uint8_t *p = &img[(size_t(y) * w + x) * 3];
                p[0] = uint8_t(x + k * 32);
                p[1] = uint8_t(y);
                p[2] = uint8_t(k * 64);
            }
        break;
    case gev::pfnc::kBayerRG8:
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                const auto bgr = colourBar(w, x, frameNumber);
                // R at even row and column, B at odd row and column, G between.
                const int channel = (y & 1) == 0 ? ((x & 1) == 0 ? 2 : 1) : ((x & 1) == 0 ? 1 : 0);
                img[size_t(y) * w + x] = bgr[channel];
            }
        break;
    default:
        img.resize(size_t(w) * h);
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x)
                img[size_t(y) * w + x] = uint8_t(x + y + k * 16);
    }
    return img;
}

}  // namespace gevemu
