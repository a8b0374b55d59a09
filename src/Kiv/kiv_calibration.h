// The search region of a sensor from its calibrated ready rectangle.
#pragma once

#include <optional>

#include "shared/export.h"
#include "shared/kt_r8_process.h"

namespace kiv {

/// The ready rectangle (left, top, right, bottom) kept 80 pixels inside a width × height sensor; nullopt
/// when nothing of it is left (a default or zero record's rectangle), so that no search runs on it.
QS_EXPORT std::optional<CRect> searchRegionFromReady(const int32_t rect[4], unsigned width, unsigned height);

}  // namespace kiv
