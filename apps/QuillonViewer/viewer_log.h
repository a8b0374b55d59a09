// The viewer's logging category and its trace lines.
#pragma once

#include "platform/log.h"

LOG_CATEGORY(Viewer)

namespace viewer {

/// A trace line of the viewer (level Info, source "KestranaGigEViewer"),
/// logged at debug level and shown nowhere.
void trace(const char *function, int line, const char *text);

}  // namespace viewer
