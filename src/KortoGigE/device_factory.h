// Where an interface gets its device objects: one device per open, on the local control port of its slot.
#pragma once

#include <cstdint>
#include <string>

#include "discovery.h"
#include "interface_record.h"
#include "korto/korto_interfaces.h"
#include "settings.h"

class CInterfaceGigE;

namespace gige {

/// Everything a device needs to open: its interface, its identity and
/// discovery record, the adapter it is reached through, the local control
/// port of its slot, the privilege asked for (KortoPrivilege) and the settings.
struct DeviceOpenRequest {
    CInterfaceGigE *iface = nullptr;
    std::string deviceId;
    DiscoveryRecord record{};
    InterfaceRecord adapter;
    uint16_t localControlPort = 0;
    uint16_t privilege = 0;
    Settings *settings = nullptr;
    platform::EventSourceHandle eventLog = nullptr;
};

/// Creates and opens a device. On success *device is the open device, owned
/// by the interface from then on; otherwise a GC_ERROR and *device untouched.
GC_ERROR createDevice(const DeviceOpenRequest &request, IDevice **device);

}  // namespace gige
