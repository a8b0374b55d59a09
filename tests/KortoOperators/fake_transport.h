// A scripted transport: device memory, a URL, a privilege register and failures on chosen addresses.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "kortoops/transport_calls.h"

namespace opstest {

/// One device behind one interface. Tests fill it, then hand calls() to the code under test.
struct FakeDevice {
    std::map<uint64_t, uint8_t> memory;
    std::set<uint64_t> failingReads;  // a read starting here fails with readError
    GC_ERROR readError = GC_ERR_TIMEOUT;
    bool leaveOnFailure = false;      // a failing read still fills the buffer with 0xAB
    std::string url;
    GC_ERROR urlError = GC_ERR_SUCCESS;
    std::string deviceId = "GEV::00:11:22:33:44:55";
    std::string model = "QS-2000";
    uint32_t privilege = 0;
    GC_ERROR openError = GC_ERR_SUCCESS;

    // What happened.
    int opens = 0;
    int closes = 0;
    DEVICE_ACCESS_FLAGS openFlags = 0;
    std::vector<uint32_t> privilegeWrites;
    std::vector<uint64_t> reads;  // every address read

    void put(uint64_t address, const std::vector<uint8_t> &bytes);
    void putBE32(uint64_t address, uint32_t value);
    void putBytes(uint64_t address, const std::string &bytes);
};

/// The device the calls reach; reset by each test's fixture.
FakeDevice &fake();
void resetFake();
const kortoops::TransportCalls &fakeCalls();

inline void *const kDevice = reinterpret_cast<void *>(0xD0);
inline void *const kInterface = reinterpret_cast<void *>(0x1F);

}  // namespace opstest
