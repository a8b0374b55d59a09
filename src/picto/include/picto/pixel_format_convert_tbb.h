// The parallel pixel-format converters: the operations of CPixelFormatConvert spread over oneTBB's workers.
#pragma once

#include "picto/pixel_format_convert.h"

/// Each frame is cut into ranges of rows or pixel groups that oneTBB's
/// workers convert at once; the calling thread waits for all of them. The
/// results equal CPixelFormatConvert's bit for bit. Where oneTBB cannot run
/// the loop, the frame is converted on the calling thread instead.
using CPixelFormatConvertTBB = PixelFormatConverter<ConvertExecution::Parallel>;
extern template class PixelFormatConverter<ConvertExecution::Parallel>;
