// Fixture of the streaming tests through the transport front's exports: the front, the interface and its one
// camera.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "korto/korto.h"
#include "scripted_peer.h"

namespace {

using namespace std::chrono_literals;

// These are the 16 bytes of new-buffer event data as the tests read them. next() expects both
// fields to hold the buffer handle.
struct NewBufferData {
    uint64_t bufferHandle;
    uint64_t data;
};

/// The front, the test network's interface and the one camera found on it.
class FrontStream : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testpeer::TestNet::get(net_)) GTEST_SKIP() << "not inside the test network";
        // The key store directory is named after the process id and is set through
        // QUILLON_KEYSTORE_DIR before the library is initialised.
        dir_ =
            std::filesystem::temp_directory_path() / ("kortogige-frontstream-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
        ::setenv("QUILLON_KEYSTORE_DIR", dir_.c_str(), 1);
        ASSERT_EQ(GCInitLib(), GC_ERR_SUCCESS);
        ASSERT_EQ(TLOpen(&tl_), GC_ERR_SUCCESS);
        bool8_t changed = 0;
        ASSERT_EQ(TLUpdateInterfaceList(tl_, &changed, 0), GC_ERR_SUCCESS);
        char id[64];
        size_t size = sizeof id;
        // The test network's adapter is taken to be interface 0.
        ASSERT_EQ(TLGetInterfaceID(tl_, 0, id, &size), GC_ERR_SUCCESS);
        ASSERT_EQ(TLOpenInterface(tl_, id, &iface_), GC_ERR_SUCCESS);
        uint32_t devices = 0;
        // Discovery is retried up to ten times at 500 ms each, about 5 s in all, until the camera
        // answers. Exactly one device must then be listed.
        for (int attempt = 0; attempt < 10 && devices == 0; ++attempt) {
            ASSERT_EQ(IFUpdateDeviceList(iface_, &changed, 500), GC_ERR_SUCCESS);
            ASSERT_EQ(IFGetNumDevices(iface_, &devices), GC_ERR_SUCCESS);
        }
        ASSERT_EQ(devices, 1u);
        size = sizeof deviceId_;
        ASSERT_EQ(IFGetDeviceID(iface_, 0, deviceId_, &size), GC_ERR_SUCCESS);
    }
    // Handles are closed in the reverse order of opening, and only those that were opened, since
    // SetUp or openStream may have stopped at a failed assertion.
    void TearDown() override {
        if (device_) DevClose(device_);
        if (iface_) IFClose(iface_);
        if (tl_) TLClose(tl_);
        GCCloseLib();
        ::unsetenv("QUILLON_KEYSTORE_DIR");
        if (!dir_.empty()) std::filesystem::remove_all(dir_);
    }
    // The system handle's port carries system settings, and the interface handle's port carries
    // adapter options. Both take a 4-byte value in host order.
    void writeSystemSetting(uint64_t address, uint32_t value) {
        size_t size = 4;
        ASSERT_EQ(GCWritePort(tl_, address, &value, &size), GC_ERR_SUCCESS);
    }
    void writeAdapterOption(uint64_t address, uint32_t value) {
        size_t size = 4;
        ASSERT_EQ(GCWritePort(iface_, address, &value, &size), GC_ERR_SUCCESS);
    }
    /// Opens the device with control, its first stream, `count` buffers of `bytes` and the new-buffer event.
    void openStream(size_t count, size_t bytes) {
        ASSERT_EQ(IFOpenDevice(iface_, deviceId_, DEVICE_ACCESS_CONTROL, &device_), GC_ERR_SUCCESS);
        uint32_t streams = 0;
        ASSERT_EQ(DevGetNumDataStreams(device_, &streams), GC_ERR_SUCCESS);
        ASSERT_GE(streams, 1u);
        char id[256];
        size_t size = sizeof id;
        ASSERT_EQ(DevGetDataStreamID(device_, 0, id, &size), GC_ERR_SUCCESS);
        ASSERT_EQ(DevOpenDataStream(device_, id, &stream_), GC_ERR_SUCCESS);
        // The fixture owns the buffer memory. Each buffer is announced with the address of its
        // vector as private data and queued at once.
        buffers_.assign(count, std::vector<uint8_t>(bytes));
        for (auto &b : buffers_) {
            BUFFER_HANDLE h = nullptr;
            ASSERT_EQ(DSAnnounceBuffer(stream_, b.data(), b.size(), &b, &h), GC_ERR_SUCCESS);
            ASSERT_EQ(DSQueueBuffer(stream_, h), GC_ERR_SUCCESS);
        }
        // The new-buffer event is registered only after every buffer is queued.
        ASSERT_EQ(GCRegisterEvent(stream_, EVENT_NEW_BUFFER, &event_), GC_ERR_SUCCESS);
    }
    void writeRegister(uint64_t address, uint32_t hostValue, bool bigEndian) {
        // The swap is unconditional, so bigEndian gives big-endian bytes only on a little-endian
        // host.
        uint32_t v = bigEndian ? __builtin_bswap32(hostValue) : hostValue;
        size_t size = 4;
        ASSERT_EQ(GCWritePort(device_, address, &v, &size), GC_ERR_SUCCESS);
    }
    uint32_t readRegister(uint64_t address) {
        uint32_t v = 0;
        size_t size = 4;
        // EXPECT lets a failed read return 0 to the caller instead of ending the test.
        EXPECT_EQ(GCReadPort(device_, address, &v, &size), GC_ERR_SUCCESS);
        return v;
    }
    uint64_t bufferInfo(BUFFER_HANDLE h, BUFFER_INFO_CMD cmd) {
        uint64_t v = 0;
        size_t size = 8;
        INFO_DATATYPE type = 0;
        EXPECT_EQ(DSGetBufferInfo(stream_, h, cmd, &type, &v, &size), GC_ERR_SUCCESS);
        // When the module answers with 4 bytes, only the low 32 bits are kept.
        return size == 4 ? uint32_t(v) : v;
    }
    uint64_t streamInfo(STREAM_INFO_CMD cmd) {
        uint64_t v = 0;
        size_t size = 8;
        INFO_DATATYPE type = 0;
        EXPECT_EQ(DSGetInfo(stream_, cmd, &type, &v, &size), GC_ERR_SUCCESS);
        return v;
    }
    // The wait is 3 s. On a time-out the zeroed data makes this return a null handle, which
    // callers assert against.
    BUFFER_HANDLE next() {
        NewBufferData data{};
        size_t size = sizeof data;
        EXPECT_EQ(EventGetData(event_, &data, &size, 3000), GC_ERR_SUCCESS);
        EXPECT_EQ(data.data, data.bufferHandle);
        return reinterpret_cast<BUFFER_HANDLE>(data.bufferHandle);
    }
    /// The viewer's order of stopping; every revoke succeeds only when the receiver let go of every buffer.
    void stopAsTheViewerDoes(uint64_t stopRegister, uint32_t stopValue, bool bigEndian) {
        EXPECT_EQ(EventKill(event_), GC_ERR_SUCCESS);
        writeRegister(stopRegister, stopValue, bigEndian);
        EXPECT_EQ(DSStopBufferGrabbing(stream_), GC_ERR_SUCCESS);
        EXPECT_EQ(DSStopAcquisition(stream_, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
        EXPECT_EQ(EventFlush(event_), GC_ERR_SUCCESS);
        EXPECT_EQ(GCUnregisterEvent(stream_, EVENT_NEW_BUFFER), GC_ERR_SUCCESS);
        EXPECT_EQ(DSFlushQueue(stream_, ACQ_QUEUE_ALL_DISCARD), GC_ERR_SUCCESS);
        for (auto &b : buffers_) {
            void *buffer = nullptr, *priv = nullptr;
            EXPECT_EQ(DSRevokeBuffer(stream_, b.data(), &buffer, &priv), GC_ERR_SUCCESS);
            EXPECT_EQ(buffer, b.data());
        }
        EXPECT_EQ(streamInfo(STREAM_INFO_NUM_ANNOUNCED), 0u);
    }

    testpeer::TestNet net_;
    std::filesystem::path dir_;
    TL_HANDLE tl_ = nullptr;
    IF_HANDLE iface_ = nullptr;
    DEV_HANDLE device_ = nullptr;
    DS_HANDLE stream_ = nullptr;
    EVENT_HANDLE event_ = nullptr;
    // This receives the device id found in SetUp, which openStream needs to open the device.
    char deviceId_[256] = {};
    std::vector<std::vector<uint8_t>> buffers_;
};

}  // namespace
