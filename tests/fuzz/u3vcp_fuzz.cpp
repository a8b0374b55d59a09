// U3VCP acknowledges as the control channel reads them: the device answers each command with the bytes given
// (its request ID put in when asked), for reads and writes of memory.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "KtU3VFilterIF/usb_handler.h"
#include "fuzz_input.h"
#include "u3v_emulator.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::FuzzInput in(data, size);
    auto driver = std::make_shared<u3vemu::Driver>();
    u3vemu::DeviceConfig config;
    config.maxDeviceResponseMs = 2;  // answers the host passes over end the wait soon
    auto device = driver->addDevice(config);
    try {
        CKtUsbHandler handler(nullptr, driver);
        if (!handler.Open(uint8_t(0)) || !handler.Get_SBRM_SIRM_EIRM_Address_From_Camera()) return 0;
        const bool write = in.flag();
        const int asked = 1 + in.take<uint16_t>() % 4096;
        std::vector<u3vemu::AckPlan> plans;
        while (!in.empty() && plans.size() < 16) {
            u3vemu::AckPlan p;
            p.fault = u3vemu::AckFault::Raw;
            p.rawKeepsId = in.flag();
            auto raw = in.slice(2048);
            p.raw.assign(raw.begin(), raw.end());
            // A pending acknowledge rightly makes the host wait the time it names; here it names at most
            // 5 ms, so that a run of 16 of them stays within the fuzzer's time-out.
            if (p.raw.size() >= 16 && p.raw[6] == 0x05 && p.raw[7] == 0x08) {
                p.raw[14] = std::min<uint8_t>(p.raw[14], 5);
                p.raw[15] = 0;
            }
            plans.push_back(std::move(p));
        }
        device->planAcks(std::move(plans));
        // A guard after the part handed over shows writes past the caller's length.
        std::vector<uint8_t> buffer(size_t(asked) + 64, 0xA5);
        int length = asked;
        if (write)
            (void)handler.u3v_W_memory(u3vemu::kUserMemory, buffer.data(), &length);
        else
            (void)handler.u3v_R_memory(u3vemu::kUserMemory, buffer.data(), &length, 2);
        if (length < 0 || length > asked) std::abort();
        for (size_t i = size_t(asked); i < buffer.size(); ++i)
            if (buffer[i] != 0xA5) std::abort();
    } catch (const char *) {
    }
    return 0;
}
