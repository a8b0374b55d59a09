// The transport front on the test network's interface, and one device found there by its serial.
#pragma once

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "korto/korto.h"

namespace opstest {

inline std::string testnetEnv(const char *name) {
    const char *v = std::getenv(name);
    return v ? v : "";
}

/// Opens the front and the interface; find() looks for the device of a serial.
class FrontInterface {
public:
    ~FrontInterface() {
        if (iface_) IFClose(iface_);
        if (tl_) TLClose(tl_);
        GCCloseLib();
    }
    bool open() {
        if (GCInitLib() != GC_ERR_SUCCESS || TLOpen(&tl_) != GC_ERR_SUCCESS) return false;
        bool8_t changed = 0;
        char id[128];
        size_t size = sizeof id;
        return TLUpdateInterfaceList(tl_, &changed, 0) == GC_ERR_SUCCESS &&
               TLGetInterfaceID(tl_, 0, id, &size) == GC_ERR_SUCCESS && TLOpenInterface(tl_, id, &iface_) == GC_ERR_SUCCESS;
    }
    /// The device index of `serial`, or -1 when no device answers with it.
    int find(const std::string &serial) {
        for (int attempt = 0; attempt < 20; ++attempt) {
            bool8_t changed = 0;
            uint32_t devices = 0;
            IFUpdateDeviceList(iface_, &changed, 500);
            IFGetNumDevices(iface_, &devices);
            for (uint32_t i = 0; i < devices; ++i) {
                char id[256], text[256];
                size_t size = sizeof id;
                if (IFGetDeviceID(iface_, i, id, &size) != GC_ERR_SUCCESS) continue;
                INFO_DATATYPE type = 0;
                size = sizeof text;
                if (IFGetDeviceInfo(iface_, id, DEVICE_INFO_SERIAL_NUMBER, &type, text, &size) == GC_ERR_SUCCESS &&
                    serial == text)
                    return int(i);
            }
        }
        return -1;
    }
    DEV_HANDLE openExclusive(uint32_t index) {
        char id[256];
        size_t size = sizeof id;
        DEV_HANDLE device = nullptr;
        if (IFGetDeviceID(iface_, index, id, &size) != GC_ERR_SUCCESS) return nullptr;
        if (IFOpenDevice(iface_, id, DEVICE_ACCESS_EXCLUSIVE, &device) != GC_ERR_SUCCESS) return nullptr;
        return device;
    }
    IF_HANDLE iface() const { return iface_; }

private:
    TL_HANDLE tl_ = nullptr;
    IF_HANDLE iface_ = nullptr;
};

}  // namespace opstest
