// Bilinear Bayer demosaicing, row by row, with the pattern's phase fixed per row so the inner loop has no
// branch on the colour of a site.
#include "bayer_demosaic.h"

#include <algorithm>
#include <cstddef>

#include "range_loop.h"

namespace picto {

namespace {

template <class In, class Out, int Bits> struct Kernel {
    static constexpr int kShift = sizeof(Out) == 1 ? Bits - 8 : 0;

    const In *up, *mid, *dn;  // the rows above, at and below (mirrored at the frame's edges)

    static unsigned at(const In *row, int x) {
        if constexpr (Bits == 8 * int(sizeof(In)))
            return row[x];
        else
            return row[x] & ((1u << Bits) - 1);
    }
    static void store(Out *o, unsigned b, unsigned g, unsigned r) {
        o[0] = Out(b >> kShift);
        o[1] = Out(g >> kShift);
        o[2] = Out(r >> kShift);
    }

    // A green site; the row's own colour lies left and right, the other above and below.
    template <bool RedRow> void green(int x, int xl, int xr, Out *o) const {
        const unsigned along = (at(mid, xl) + at(mid, xr) + 1) >> 1;
        const unsigned across = (at(up, x) + at(dn, x) + 1) >> 1;
        store(o, RedRow ? across : along, at(mid, x), RedRow ? along : across);
    }
    // A red site in a red row, a blue one in a blue row; the other colour lies on the diagonals.
    template <bool RedRow> void colour(int x, int xl, int xr, Out *o) const {
        const unsigned own = at(mid, x);
        const unsigned g = (at(up, x) + at(dn, x) + at(mid, xl) + at(mid, xr) + 2) >> 2;
        const unsigned diagonal = (at(up, xl) + at(up, xr) + at(dn, xl) + at(dn, xr) + 2) >> 2;
        store(o, RedRow ? diagonal : own, g, RedRow ? own : diagonal);
    }

    template <bool RedRow, bool GreenAtEven> void row(int width, Out *o) const {
        const auto pixel = [&](int x, int xl, int xr) {
            if (((x & 1) == 0) == GreenAtEven)
                green<RedRow>(x, xl, xr, o + 3 * size_t(x));
            else
                colour<RedRow>(x, xl, xr, o + 3 * size_t(x));
        };
        if (width == 1) {
            // No neighbour in the row at all: the pixel itself stands in for them.
            pixel(0, 0, 0);
            return;
        }
        // Column -1 is column 1, column w is column w - 2.
        pixel(0, 1, 1);
        int x = 1;
        for (; x + 2 < width; x += 2) {
            if constexpr (GreenAtEven) {
                colour<RedRow>(x, x - 1, x + 1, o + 3 * size_t(x));
                green<RedRow>(x + 1, x, x + 2, o + 3 * size_t(x + 1));
            } else {
                green<RedRow>(x, x - 1, x + 1, o + 3 * size_t(x));
                colour<RedRow>(x + 1, x, x + 2, o + 3 * size_t(x + 1));
            }
        }
        for (; x < width - 1; ++x)
            pixel(x, x - 1, x + 1);
        pixel(width - 1, width - 2, width - 2);
    }
};

template <class In, class Out, int Bits>
void demosaicAll(ConvertExecution execution, BayerPattern pattern, const In *src, int width, int height,
                 Out *dst) {
    const size_t w = size_t(width);
    const bool redInFirstRow = pattern == BayerPattern::RG || pattern == BayerPattern::GR;
    const bool greenAtEvenInFirstRow = pattern == BayerPattern::GR || pattern == BayerPattern::GB;
    const size_t grain = std::max<size_t>(1, 65536 / w);
    forEachRange(execution, size_t(height), grain, [&](size_t begin, size_t end) {
        for (size_t yy = begin; yy < end; ++yy) {
            const int y = int(yy);
            // Row -1 is row 1, row h is row h - 2.
            const int above = y > 0 ? y - 1 : std::min(1, height - 1);
            const int below = y < height - 1 ? y + 1 : std::max(0, height - 2);
            const Kernel<In, Out, Bits> k{src + size_t(above) * w, src + yy * w, src + size_t(below) * w};
            Out *o = dst + 3 * w * yy;
            // Each row down swaps red for blue and moves green by one column.
            const bool odd = (y & 1) != 0;
            const bool redRow = redInFirstRow != odd, greenAtEven = greenAtEvenInFirstRow != odd;
            if (redRow && greenAtEven)
                k.template row<true, true>(width, o);
            else if (redRow)
                k.template row<true, false>(width, o);
            else if (greenAtEven)
                k.template row<false, true>(width, o);
            else
                k.template row<false, false>(width, o);
        }
    });
}

}  // namespace

template <class In, class Out>
bool demosaicBilinear(ConvertExecution execution, BayerPattern pattern, const In *src, int width, int height,
                      int bits, Out *dst) {
    if constexpr (sizeof(In) == 1) {
        if (bits != 8) return false;
        demosaicAll<In, Out, 8>(execution, pattern, src, width, height, dst);
        return true;
    } else {
        switch (bits) {
        case 10:
            demosaicAll<In, Out, 10>(execution, pattern, src, width, height, dst);
            return true;
        case 12:
            demosaicAll<In, Out, 12>(execution, pattern, src, width, height, dst);
            return true;
        case 14:
            demosaicAll<In, Out, 14>(execution, pattern, src, width, height, dst);
            return true;
        case 16:
            demosaicAll<In, Out, 16>(execution, pattern, src, width, height, dst);
            return true;
        default:
            return false;
        }
    }
}

template bool demosaicBilinear<uint8_t, uint8_t>(ConvertExecution, BayerPattern, const uint8_t *, int, int,
                                                 int, uint8_t *);
template bool demosaicBilinear<uint16_t, uint8_t>(ConvertExecution, BayerPattern, const uint16_t *, int, int,
                                                  int, uint8_t *);
template bool demosaicBilinear<uint16_t, uint16_t>(ConvertExecution, BayerPattern, const uint16_t *, int, int,
                                                   int, uint16_t *);

}  // namespace picto
