// The viewer's trace lines, formatted as every deliverable formats them.
#include "viewer_log.h"

#include "shared/trace_text.h"

namespace viewer {

void trace(const char *function, int line, const char *text) {
    LOG(Viewer, Debug) << FormatTraceText("KestranaGigEViewer", function, line, 0, "%s", text);
}

}  // namespace viewer
