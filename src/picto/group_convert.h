// Converts a frame group by group: whole groups straight from the source, a cut-off last group through a
// copy.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "range_loop.h"

namespace picto {

/// Pixels that byteCount bytes of layout L hold, the fraction dropped.
template <class L> constexpr size_t pixelsIn(size_t byteCount) {
    return byteCount / L::kBytes * L::kPixels + byteCount % L::kBytes * L::kPixels / L::kBytes;
}

/// Bytes that `pixels` pixels of layout L take, the last byte counted whole.
template <class L> constexpr size_t bytesFor(size_t pixels) {
    return pixels / L::kPixels * L::kBytes + (pixels % L::kPixels * L::kBytes + L::kPixels - 1) / L::kPixels;
}

/// Converts `pixels` pixels of layout L from src, reading below
/// src + availableBytes only, into dst (pixels x L::kChannels values).
/// The last group, when the pixels end inside it, is decoded from a copy
/// padded with L::kFill and only its first pixels are written.
template <class L>
void convertGroups(ConvertExecution execution, const L &layout, const uint8_t *src, size_t availableBytes,
                   size_t pixels, typename L::Out *dst) {
    constexpr size_t kGroupValues = L::kPixels * L::kChannels;
    const size_t groups = pixels / L::kPixels;
    const size_t grain = std::max<size_t>(1, 32768 / L::kPixels);
    forEachRange(execution, groups, grain, [&](size_t begin, size_t end) {
        for (size_t g = begin; g < end; ++g)
            layout.decode(src + g * L::kBytes, dst + g * kGroupValues);
    });
    const size_t tail = pixels - groups * L::kPixels;
    if (tail == 0) return;
    uint8_t in[L::kBytes];
    std::memset(in, L::kFill, sizeof in);
    const size_t offset = groups * L::kBytes;
    if (availableBytes > offset) std::memcpy(in, src + offset, std::min(L::kBytes, availableBytes - offset));
    typename L::Out out[kGroupValues];
    layout.decode(in, out);
    std::memcpy(dst + groups * kGroupValues, out, tail * L::kChannels * sizeof(typename L::Out));
}

/// The byte-count form: every pixel that byteCount holds. Returns 0 (nothing
/// written) for null buffers or a count shorter than one pixel.
template <class L>
int convertCount(ConvertExecution execution, const L &layout, const void *src, size_t byteCount, void *dst) {
    const size_t pixels = pixelsIn<L>(byteCount);
    if (!src || !dst || pixels == 0) return 0;
    convertGroups(execution, layout, static_cast<const uint8_t *>(src), byteCount, pixels,
                  static_cast<typename L::Out *>(dst));
    return 1;
}

/// The width-and-height form: width x height pixels, reading the bytes they take.
template <class L>
int convertFrame(ConvertExecution execution, const L &layout, const void *src, int width, int height,
                 void *dst) {
    if (!src || !dst || width <= 0 || height <= 0) return 0;
    const size_t pixels = size_t(width) * size_t(height);
    convertGroups(execution, layout, static_cast<const uint8_t *>(src), bytesFor<L>(pixels), pixels,
                  static_cast<typename L::Out *>(dst));
    return 1;
}

}  // namespace picto
