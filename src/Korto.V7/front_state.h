// The front's process-wide state: the table of loaded transport modules and the event-log source.
#pragma once

#include <array>
#include <string>

#include "korto/korto_interfaces.h"
#include "platform/event_log.h"
#include "platform/module.h"

namespace korto {

constexpr int kKindCount = 4;

/// One instance per process. No lock: initialisation and close run on one
/// thread, before and after all other use; other calls only read it.
struct FrontState {
    std::array<IKorto *, kKindCount> parrKorto{};
    std::array<platform::Module, kKindCount> modules;
    std::array<std::string, kKindCount> moduleNames;
    platform::EventSourceHandle eventLog = nullptr;
};

FrontState &state();

inline bool validKind(int kind) {
    return kind >= 0 && kind < kKindCount;
}

/// "GigE", "CameraLink", "CXP", "USB".
const char *kindName(int kind);

} // namespace korto
