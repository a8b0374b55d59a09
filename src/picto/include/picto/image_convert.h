// Pseudo colour: grey values, or the brightness of colour pixels, shown on a blue-to-red colour ramp.
#pragma once

#include <cstdint>

#include "shared/export.h"

/// Static, stateless, thread-safe. Each mapping writes exactly width x height
/// BGR8 triplets (blue first, rows top first, no padding) to dst and nothing
/// else, and returns 1; it returns 0 without writing for null buffers or a
/// size that is not positive.
///
/// The ramp runs blue (255, 0, 0 in B, G, R) -> cyan -> green -> yellow ->
/// red (0, 0, 255) in kPseudoColorSteps + 1 colours. A value v is placed at
/// t = (v - lo) / (hi - lo), clamped to 0..1, so values below lo take the
/// first colour and values above hi the last; hi <= lo puts everything
/// above lo at the end. With wholeRange non-zero lo and hi are the whole
/// range of the data (0 to 255, or 0 to the largest level), else minimum and
/// maximum.
class QS_EXPORT CImageConvert {
public:
    static constexpr int kPseudoColorSteps = 1020;

    /// Position of a colour on the ramp, 0 (blue) to kPseudoColorSteps (red);
    /// -1 for a colour that is not on it. Increases with the mapped value.
    static constexpr int PseudoColorIndex(uint8_t b, uint8_t g, uint8_t r) {
        if (r == 0 && b == 255) return g;                 // blue -> cyan
        if (r == 0 && g == 255) return 255 + (255 - b);   // cyan -> green
        if (b == 0 && g == 255) return 510 + r;           // green -> yellow
        if (b == 0 && r == 255) return 765 + (255 - g);   // yellow -> red
        return -1;
    }

    /// 8-bit grey source.
    static int PseudoColorMappingMono8ToBGR8(const uint8_t *src, uint8_t *dst, int width, int height,
                                             int wholeRange, int minimum, int maximum);
    /// BGR8 source; the value of a pixel is its brightness
    /// (29 B + 150 G + 77 R + 128) / 256, 0 to 255.
    static int PseudoColorMappingBGR8ToBGR8(const uint8_t *src, uint8_t *dst, int width, int height,
                                            int wholeRange, int minimum, int maximum);
    /// BGR source of three 16-bit samples a pixel; the value is the
    /// brightness as above, in the source's units. largestLevel (2^bits - 1)
    /// tops the whole range; 0 for a largestLevel that is not positive.
    static int PseudoColorMappingBGR16To1024Level(const uint16_t *src, uint8_t *dst, int width, int height,
                                                  int wholeRange, int minimum, int maximum, int largestLevel);
};
