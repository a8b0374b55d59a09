// USB3 Vision descriptors as the device layer reads them: device, configuration (interfaces, endpoints,
// companions, the camera's class descriptor) and BOS, from an emulated device that sends them as given.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "KtU3VFilterIF/usb_handler.h"
#include "fuzz_input.h"
#include "u3v_emulator.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::FuzzInput in(data, size);
    u3vemu::DeviceConfig config;
    config.maxDeviceResponseMs = 2;
    auto device = in.slice(64), configuration = in.slice(4096), bos = in.rest(1024);
    config.rawDeviceDescriptor = std::vector<uint8_t>(device.begin(), device.end());
    config.rawConfigDescriptor = std::vector<uint8_t>(configuration.begin(), configuration.end());
    config.rawBosDescriptor = std::vector<uint8_t>(bos.begin(), bos.end());
    auto driver = std::make_shared<u3vemu::Driver>();
    driver->addDevice(config);
    // The library reports faults with character-string exceptions: they are answers, not crashes.
    try {
        CKtUsbHandler handler(nullptr, driver);
        if (handler.Open(uint8_t(0))) (void)handler.Get_SBRM_SIRM_EIRM_Address_From_Camera();
    } catch (const char *) {
    }
    return 0;
}
