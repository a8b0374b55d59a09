// USB3 Vision stream transfers (leaders, payload, trailers) as the streaming thread reads them, into the
// caller's image buffers, which nothing may write past.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "KtU3VFilterIF/usb_handler.h"
#include "fuzz_input.h"
#include "u3v_emulator.h"

namespace {
void onImage(U3V_IMAGE_INFO *info, void *) {
    // The callback may read what the image record says is there.
    volatile uint8_t sum = 0;
    const auto *p = static_cast<const uint8_t *>(info->pImage);
    for (uint64_t i = 0; p && i < info->ValidPayloadSize && i < 65536; ++i) sum = uint8_t(sum + p[i]);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::FuzzInput in(data, size);
    u3vemu::DeviceConfig config;
    config.payloadSize = 1 + in.take<uint16_t>() % 20000;
    config.alignmentExponent = in.take<uint8_t>() % 13;
    const uint32_t maxTransfer = 512u << (in.take<uint8_t>() % 4);
    constexpr size_t kGuard = 256;
    auto driver = std::make_shared<u3vemu::Driver>();
    auto device = driver->addDevice(config);
    std::vector<std::vector<uint8_t>> buffers(2, std::vector<uint8_t>(config.payloadSize + kGuard, 0xA5));
    try {
        CKtUsbHandler h(nullptr, driver);
        if (!h.Open(uint8_t(0)) || !h.Get_SBRM_SIRM_EIRM_Address_From_Camera() || !h.Prepare_SIRM(maxTransfer) ||
            !h.Set_SIRM_Info_To_Camera() || !h.SetFlag(1, true))
            return 0;
        h.CreateTempImageBuffer(2);
        for (int i = 0; i < 2; ++i) h.SetImageBuffer(i, buffers[size_t(i)].data());
        h.OpenStream(2);
        (void)h.SetCallbackFn(&onImage, nullptr);
        h.Initialize();
        (void)h.StreamOn();
        size_t sent = 0;
        while (!in.empty() && sent < 64) {
            auto t = in.slice(8192);
            device->sendStreamTransfer(std::vector<uint8_t>(t.begin(), t.end()));
            ++sent;
        }
        // Until the streaming thread has taken every transfer (bounded).
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        while (device->waitingDeviceTransfers(u3vemu::kStreamEndpoint) > 0 &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        // Gone, the device ends every transfer at once: the stream stops without waiting for an image's end.
        driver->unplug(config.serial);
        h.Deinitialize();
    } catch (const char *) {
    }
    for (const auto &b : buffers)
        for (size_t i = config.payloadSize; i < b.size(); ++i)
            if (b[i] != 0xA5) std::abort();
    return 0;
}
