// The computer's network adapters as the operating system lists them: index, name, IPv4 address and mask, MAC, MTU.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "shared/result.h"

namespace gige {

/// One network link. Addresses in network byte order; 0 when the link has no IPv4 address.
struct AdapterRow {
    unsigned index = 0;
    std::string name;
    std::string description;
    std::array<uint8_t, 8> mac{};
    uint32_t mtu = 0;
    bool loopback = false;
    uint32_t address = 0;
    uint32_t mask = 0;
};

/// Lists every link (rtnetlink) with its first IPv4 address and mask (getifaddrs),
/// in the order of their interface indices. Error: GcError::Error.
shared::Result<std::vector<AdapterRow>> listAdapters();

/// MTU as the adapter record keeps it: an MTU of 4 or more that is not a
/// multiple of 4 is rounded down to one and capped at 9000.
uint32_t recordedMtu(uint32_t mtu);

}  // namespace gige
