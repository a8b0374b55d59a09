// Bilinear Bayer demosaicing, row by row.
#include "bayer_demosaic.h"

#include <algorithm>
#include <cstddef>

#include "range_loop.h"

namespace picto {

namespace {

// Where the colours sit in one row of the mosaic.
struct RowPhase {
    bool redRow;      // the row holds red (else blue) beside green
    int greenParity;  // green sits at the columns of this parity
};

RowPhase rowPhase(BayerPattern pattern, int y) {
    const bool redInFirstRow = pattern == BayerPattern::RG || pattern == BayerPattern::GR;
    const int greenParityFirstRow = (pattern == BayerPattern::GR || pattern == BayerPattern::GB) ? 0 : 1;
    const bool odd = (y & 1) != 0;
    return {redInFirstRow != odd, greenParityFirstRow ^ int(odd)};
}

template <class In, class Out>
struct RowDemosaic {
    const In *up, *mid, *dn;  // the rows above, at and below (mirrored at the frame's edges)
    RowPhase phase;
    unsigned mask;
    int shift;

    unsigned at(const In *row, int x) const { return row[x] & mask; }

    // One pixel; xl and xr are its left and right neighbours' columns.
    void pixel(int x, int xl, int xr, Out *o) const {
        unsigned r, g, b;
        if (((x ^ phase.greenParity) & 1) == 0) {
            g = at(mid, x);
            const unsigned along = (at(mid, xl) + at(mid, xr) + 1) >> 1;
            const unsigned across = (at(up, x) + at(dn, x) + 1) >> 1;
            r = phase.redRow ? along : across;
            b = phase.redRow ? across : along;
        } else {
            const unsigned own = at(mid, x);
            g = (at(up, x) + at(dn, x) + at(mid, xl) + at(mid, xr) + 2) >> 2;
            const unsigned diagonal = (at(up, xl) + at(up, xr) + at(dn, xl) + at(dn, xr) + 2) >> 2;
            r = phase.redRow ? own : diagonal;
            b = phase.redRow ? diagonal : own;
        }
        o[0] = Out(b >> shift);
        o[1] = Out(g >> shift);
        o[2] = Out(r >> shift);
    }

    void row(int width, Out *o) const {
        if (width == 1) {
            // No neighbour in the row at all: the column stands in for it.
            pixel(0, 0, 0, o);
            return;
        }
        pixel(0, 1, 1, o);
        for (int x = 1; x < width - 1; ++x) pixel(x, x - 1, x + 1, o + 3 * size_t(x));
        pixel(width - 1, width - 2, width - 2, o + 3 * size_t(width - 1));
    }
};

}  // namespace

template <class In, class Out>
void demosaicBilinear(ConvertExecution execution, BayerPattern pattern, const In *src, int width, int height,
                      unsigned mask, int shift, Out *dst) {
    const size_t w = size_t(width);
    const auto rowAt = [&](int y) { return src + size_t(y) * w; };
    const size_t grain = std::max<size_t>(1, 65536 / w);
    forEachRange(execution, size_t(height), grain, [&](size_t begin, size_t end) {
        for (size_t yy = begin; yy < end; ++yy) {
            const int y = int(yy);
            // Mirrored about the edge rows: row -1 is row 1, row h is row h - 2.
            const int above = y > 0 ? y - 1 : std::min(1, height - 1);
            const int below = y < height - 1 ? y + 1 : std::max(0, height - 2);
            const RowDemosaic<In, Out> r{rowAt(above), rowAt(y), rowAt(below), rowPhase(pattern, y), mask, shift};
            r.row(width, dst + 3 * w * yy);
        }
    });
}

template void demosaicBilinear<uint8_t, uint8_t>(ConvertExecution, BayerPattern, const uint8_t *, int, int,
                                                 unsigned, int, uint8_t *);
template void demosaicBilinear<uint16_t, uint8_t>(ConvertExecution, BayerPattern, const uint16_t *, int, int,
                                                  unsigned, int, uint8_t *);
template void demosaicBilinear<uint16_t, uint16_t>(ConvertExecution, BayerPattern, const uint16_t *, int, int,
                                                   unsigned, int, uint16_t *);

}  // namespace picto
