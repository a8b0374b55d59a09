// A handler opened on an emulated camera, with its register maps read.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "KtU3VFilterIF/usb_handler.h"
#include "u3v_emulator.h"

struct EmulatedCamera {
    std::shared_ptr<u3vemu::Driver> driver = std::make_shared<u3vemu::Driver>();
    std::shared_ptr<u3vemu::Device> device;
    std::unique_ptr<CKtUsbHandler> handler;

    explicit EmulatedCamera(u3vemu::DeviceConfig config = {}) {
        device = driver->addDevice(std::move(config));
        handler = std::make_unique<CKtUsbHandler>(nullptr, driver);
    }
    /// Opens the first device and reads the bootstrap registers.
    bool open() { return handler->Open(uint8_t(0)) && handler->Get_SBRM_SIRM_EIRM_Address_From_Camera(); }
};

/// The text of the character-string exception `f` raises, or "" when it raises none.
template <class F> std::string raisedText(F &&f) {
    try {
        f();
    } catch (const char *text) {
        return text;
    }
    return {};
}
