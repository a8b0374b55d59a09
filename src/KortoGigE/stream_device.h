// What a data stream needs of its device: the control channel, the device's and adapter's records, settings,
// flags.
#pragma once

#include <cstdint>

#include "discovery.h"
#include "interface_record.h"
#include "platform/event_log.h"
#include "settings.h"

namespace gige {

class GvcpChannel;

/// Filled and owned by the device object, which outlives its streams. A null
/// pointer stands for a part the device lacks (no interface: no adapter).
/// The pointed-to records may be updated by the device between calls; the
/// stream reads them when it sets up and when acquisition starts.
struct StreamDevice {
    GvcpChannel *channel = nullptr;
    const DiscoveryRecord *record = nullptr;
    const InterfaceRecord *adapter = nullptr;
    Settings *settings = nullptr;
    platform::EventSourceHandle eventLog = nullptr;
    bool queueManager = false;  ///< fixed for each stream when it is created
    bool multicast = false;
    bool readOnly = false;  ///< opened with read access only: no packet-size step
};

}  // namespace gige
