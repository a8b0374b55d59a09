// The module's base of event objects: every operation left to the two event kinds.
#pragma once

#include "korto/korto_interfaces.h"

namespace gige {

/// What GetData hands out for a new-buffer event.
struct EVENT_NEW_BUFFER_DATA {
    uint64_t bufferHandle;
    uint64_t userPointer;  ///< the frame data: the buffer itself, or its copy in queue-manager mode
};
static_assert(sizeof(EVENT_NEW_BUFFER_DATA) == 16);

/// Base of the new-buffer and error events. GetData of a class that does not
/// answer it is refused as an invalid handle.
class CEventGigE : public IEvent {
public:
    GC_ERROR GetData(void *, size_t *, uint64_t) override { return GC_ERR_INVALID_HANDLE; }
};

}  // namespace gige
