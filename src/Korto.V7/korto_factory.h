// Finds a transport module file by interface kind, loads it from the front's own folder and creates its
// system object.
#pragma once

#include <cstdint>

#include "korto/korto_interfaces.h"

namespace korto {

/// Owner thread only (initialisation and close).
class CKortoFactory {
public:
    enum Result : int {
        kLoaded = 0,
        kEntryReturnedNull = 1,
        kLoadFailed = 2,
        kNoEntry = 3,
        kUndefinedKind = 4
    };

    /// Loads the module of `kind` from the folder of Korto.V7.so and stores
    /// its new system object in *slot. The module file stays in the state's
    /// table until DeallocateKorto. reserved is not read.
    static int AllocateKorto(int kind, void **reserved, IKorto **slot);
    /// Frees the module file of `kind`: 0 success, 1 failure (nothing loaded, or a kind outside 0 to 3).
    static int DeallocateKorto(int kind);
    /// The key-store value that picks the CoaXPress module file; written as 0 when absent.
    static uint32_t ReadUseMultiBankCamera();
};

/// Maps a loader result to the last error and the event log, as GCInitLib
/// keeps it: nothing for success.
void reportLoaderResult(int loaderResult);

} // namespace korto
