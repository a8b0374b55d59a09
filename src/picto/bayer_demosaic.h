// Bilinear Bayer demosaicing of 8- and 16-bit mosaics into BGR of 8 or 16 bits a channel.
#pragma once

#include <cstdint>

#include "picto/pixel_format_convert.h"

namespace picto {

/// The colours of the first two pixels of the first row.
enum class BayerPattern { GR, RG, GB, BG };

/// Demosaics width x height samples of `bits` significant bits (8 for 8-bit
/// samples; 10, 12, 14 or 16 for 16-bit ones, whose bits above are ignored)
/// into width x height BGR triplets, rows spread over workers for Parallel.
/// An 8-bit result keeps the top 8 bits of each interpolated value, a 16-bit
/// result the value itself. Width and height must be positive; other depths
/// do nothing and return false.
template <class In, class Out>
bool demosaicBilinear(ConvertExecution execution, BayerPattern pattern, const In *src, int width, int height,
                      int bits, Out *dst);

}  // namespace picto
