// Bilinear Bayer demosaicing of 8- and 16-bit mosaics into BGR of 8 or 16 bits a channel.
#pragma once

#include <cstdint>

#include "picto/pixel_format_convert.h"

namespace picto {

/// The colours of the first two pixels of the first row.
enum class BayerPattern { GR, RG, GB, BG };

/// Demosaics width x height samples into width x height BGR triplets, rows
/// spread over workers for Parallel. Each sample is masked with `mask` before
/// use; each interpolated value (rounded to nearest) is shifted right by
/// `shift` before it is stored. Width and height must be positive.
template <class In, class Out>
void demosaicBilinear(ConvertExecution execution, BayerPattern pattern, const In *src, int width, int height,
                      unsigned mask, int shift, Out *dst);

}  // namespace picto
