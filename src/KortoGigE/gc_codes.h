// GenTL result codes as the GigE module returns them, with the unnamed codes of GVCP device statuses.
#pragma once

#include <cstdint>

namespace gige {

/// GC_ERROR values. Internal results carry these codes unchanged, so an
/// exported operation returns error().code as it stands.
enum class GcError : int32_t {
    Success = 0,
    Error = -1001,
    NotInitialized = -1002,
    NotImplemented = -1003,
    ResourceInUse = -1004,
    AccessDenied = -1005,
    InvalidHandle = -1006,
    InvalidId = -1007,
    NoData = -1008,
    InvalidParameter = -1009,
    Io = -1010,
    Timeout = -1011,
    Abort = -1012,
    InvalidBuffer = -1013,
    NotAvailable = -1014,
    InvalidAddress = -1015,
    BufferTooSmall = -1016,
    // The module's own codes.
    Socket = -10001,
    ShortAnswer = -10009,
    DeviceWriteProtect = -10010,
    DeviceBadAlignment = -10011,
    DeviceBusy = -10012,
    DeviceLocalProblem = -10013,
    DeviceMessageMismatch = -10014,
    DeviceInvalidProtocol = -10015,
    DeviceNoMessage = -10016,
    DevicePacketUnavailable = -10017,
    DeviceDataOverrun = -10018,
    DeviceInvalidHeader = -10019,
};

constexpr int32_t code(GcError e) { return static_cast<int32_t>(e); }

}  // namespace gige
