// The transport front opened on the test network's interface, and the one camera found there.
#pragma once

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "korto/korto.h"

namespace sbtest {

// Returns an unset variable as an empty string, so callers test with empty().
inline std::string testnetEnv(const char *name) {
    const char *v = std::getenv(name);
    return v ? v : "";
}

/// Opens the front, the test network's interface and its one device (with control). Skips outside the
/// test network.
class FrontDevice {
public:
    // Returns false outside the test network, where its environment variable is unset, and the
    // caller skips. Otherwise it opens the library, the transport layer and its first interface,
    // and polls up to 20 times, 500 ms each, until a device appears.
    bool open() {
        if (testnetEnv("QUILLON_TESTNET_PEER_NS").empty()) return false;
        EXPECT_EQ(GCInitLib(), GC_ERR_SUCCESS);
        EXPECT_EQ(TLOpen(&tl_), GC_ERR_SUCCESS);
        bool8_t changed = 0;
        EXPECT_EQ(TLUpdateInterfaceList(tl_, &changed, 0), GC_ERR_SUCCESS);
        char id[128];
        size_t size = sizeof id;
        EXPECT_EQ(TLGetInterfaceID(tl_, 0, id, &size), GC_ERR_SUCCESS);
        EXPECT_EQ(TLOpenInterface(tl_, id, &iface_), GC_ERR_SUCCESS);
        uint32_t devices = 0;
        for (int attempt = 0; attempt < 20 && devices == 0; ++attempt) {
            EXPECT_EQ(IFUpdateDeviceList(iface_, &changed, 500), GC_ERR_SUCCESS);
            EXPECT_EQ(IFGetNumDevices(iface_, &devices), GC_ERR_SUCCESS);
        }
        EXPECT_EQ(devices, 1u);
        // A device count other than one has already been recorded as a failure. true is returned
        // with device_ left null.
        if (devices != 1) return true;
        size = sizeof deviceId_;
        EXPECT_EQ(IFGetDeviceID(iface_, 0, deviceId_, &size), GC_ERR_SUCCESS);
        EXPECT_EQ(IFOpenDevice(iface_, deviceId_, DEVICE_ACCESS_CONTROL, &device_), GC_ERR_SUCCESS);
        return true;
    }
    void closeDevice() {
        // Nulling the handle lets closeDevice be called early without the destructor closing the
        // device a second time.
        if (device_) DevClose(device_);
        device_ = nullptr;
    }
    ~FrontDevice() {
        closeDevice();
        if (iface_) IFClose(iface_);
        if (tl_) TLClose(tl_);
        GCCloseLib();
    }
    DEV_HANDLE device() const { return device_; }

private:
    TL_HANDLE tl_ = nullptr;
    IF_HANDLE iface_ = nullptr;
    DEV_HANDLE device_ = nullptr;
    char deviceId_[256] = {};
};

}  // namespace sbtest
