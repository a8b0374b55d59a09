// The adapter record of one network adapter: what the system object lists and each interface copies.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "stream_options.h"

namespace gige {

constexpr uint32_t kKindEthernet = 0;
constexpr uint32_t kKindLoopback = 3;

struct InterfaceRecord {
    unsigned networkIndex = 0;   ///< the system's interface index; the record's identity across rescans
    std::string id;              ///< "I%02d"
    std::string description;
    std::string adapterName;
    uint32_t address = 0;        ///< IPv4, network order; 0 without one
    uint32_t mask = 0;           ///< network order
    std::array<uint8_t, 8> mac{};
    uint32_t kind = kKindEthernet;
    uint32_t mtu = 0;
    StreamOptions options;
};

}  // namespace gige
