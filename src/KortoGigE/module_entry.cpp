// The module entry that the transport front resolves by name.
#include <new>

#include "korto_gige.h"

QS_EXTERN_C IKorto *AllocateKortoFunc(platform::EventSourceHandle eventLog, const char *) {
    // The description-file path is for other transport kinds; this module has none.
    return new (std::nothrow) CKortoGigE(eventLog);
}
