// The data stream against aravis's fake camera in the test network: a hundred complete frames, counters that
// match.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "event_gige.h"
#include "gev/gvcp.h"
#include "gev/gvsp.h"
#include "gvcp_channel.h"
#include "image_stream.h"
#include "scripted_peer.h"
#include "stream_device.h"

namespace {

// Registers of the fake camera's own description file.
constexpr uint32_t kAcquisitionCommand = 0x124;  // AcquisitionStart writes 1, AcquisitionStop 0
constexpr uint32_t kFramePeriodUs = 0x138;
// 512 × 512 one-byte pixels, so each buffer holds exactly one frame.
constexpr size_t kFrameBytes = 512 * 512;  // its default Mono8 image

// Control is taken by writing CCP, and the frame period is set to 5000 µs before the stream
// exists.
TEST(ImageStreamFakeCamera, HundredFramesCompleteAndTheDeliveredCounterMatches) {
    testpeer::TestNet net;
    if (!testpeer::TestNet::get(net)) GTEST_SKIP() << "not inside the test network";
    gige::Settings settings;
    // With mtuOptimize at 0 no packet-size search runs, so the 1500 MTU given below stays in use.
    settings.mtuOptimize = 0;
    gige::GvcpChannel channel;
    channel.setSettings(&settings);
    ASSERT_TRUE(channel.connect({testpeer::ipv4(net.hostIp), 0}));
    channel.setDevice({testpeer::ipv4(net.peerIp), gev::kGvcpPort});
    ASSERT_TRUE(channel.writeRegister(gev::reg::kCcp, gev::kCcpControl));
    ASSERT_TRUE(channel.writeRegister(kFramePeriodUs, 5000));

    // The record is zeroed and the adapter carries only the host address and an MTU of 1500.
    gige::DiscoveryRecord record{};
    gige::InterfaceRecord adapter;
    adapter.address = testpeer::ipv4(net.hostIp);
    adapter.mtu = 1500;
    gige::StreamDevice device;
    device.channel = &channel;
    device.record = &record;
    device.adapter = &adapter;
    device.settings = &settings;
    gige::StreamMap streams;
    void *handle = nullptr;
    ASSERT_EQ(gige::openDataStream(&device, "0", streams, &handle), GC_ERR_SUCCESS);
    IDataStream *stream = korto::fromHandle<IDataStream>(handle);
    ASSERT_NE(stream, nullptr);

    // All 8 buffers are announced and queued before acquisition starts, so the first frames find
    // buffers waiting.
    std::vector<std::vector<uint8_t>> buffers(8, std::vector<uint8_t>(kFrameBytes));
    for (auto &b : buffers) {
        BUFFER_HANDLE h = nullptr;
        ASSERT_EQ(stream->AnnounceBuffer(b.data(), b.size(), nullptr, &h), GC_ERR_SUCCESS);
        ASSERT_EQ(stream->QueueBuffer(h), GC_ERR_SUCCESS);
    }
    void *eventHandle = nullptr;
    ASSERT_EQ(stream->RegisterEvent(EVENT_NEW_BUFFER, &eventHandle), GC_ERR_SUCCESS);
    IEvent *event = korto::fromHandle<IEvent>(eventHandle);
    ASSERT_NE(event, nullptr);
    // The camera has no PACKETRESEND in its capabilities, so none is ever asked for.
    ASSERT_EQ(stream->StartAcquisition(ACQ_START_FLAGS_DEFAULT, 0), GC_ERR_SUCCESS);
    // The camera is started only after StartAcquisition, so its first packets reach a receiver
    // that is already running.
    ASSERT_TRUE(channel.writeRegister(kAcquisitionCommand, 1));

    auto info = [&](BUFFER_HANDLE h, BUFFER_INFO_CMD cmd) {
        uint64_t v = 0;
        size_t size = 8;
        INFO_DATATYPE type = 0;
        EXPECT_EQ(stream->GetBufferInfo(h, cmd, &type, &v, &size), GC_ERR_SUCCESS);
        // When the stream reports a 4-byte value, only the low 32 bits are kept.
        return size == 4 ? uint32_t(v) : v;
    };
    int complete = 0;
    for (int i = 0; i < 100; ++i) {
        gige::EVENT_NEW_BUFFER_DATA data{};
        size_t size = sizeof data;
        ASSERT_EQ(event->GetData(&data, &size, 3000), GC_ERR_SUCCESS) << "frame " << i;
        auto h = reinterpret_cast<BUFFER_HANDLE>(data.bufferHandle);
        // Status 0 counts as a complete frame. All 100 must be complete.
        complete += info(h, BUFFER_INFO_STATUS) == 0;
        EXPECT_EQ(info(h, BUFFER_INFO_WIDTH), 512u);
        EXPECT_EQ(info(h, BUFFER_INFO_HEIGHT), 512u);
        EXPECT_EQ(info(h, BUFFER_INFO_PIXELFORMAT), gev::pfnc::kMono8);
        // Each buffer is queued again at once, so 8 buffers can carry 100 frames.
        ASSERT_EQ(stream->QueueBuffer(h), GC_ERR_SUCCESS);
    }
    EXPECT_EQ(complete, 100);

    // Frames already on their way when the camera stops still come; each
    // one the stream handed out is one the receiver delivered.
    ASSERT_TRUE(channel.writeRegister(kAcquisitionCommand, 0));
    // The count starts at the 100 frames already taken. Frames in flight are drained until 500 ms
    // pass without one.
    uint64_t taken = 100;
    for (;;) {
        gige::EVENT_NEW_BUFFER_DATA data{};
        size_t size = sizeof data;
        if (event->GetData(&data, &size, 500) != GC_ERR_SUCCESS) break;
        ++taken;
        ASSERT_EQ(stream->QueueBuffer(reinterpret_cast<BUFFER_HANDLE>(data.bufferHandle)), GC_ERR_SUCCESS);
    }
    // Kill ends any wait on the event before grabbing stops.
    EXPECT_EQ(event->Kill(), GC_ERR_SUCCESS);
    ASSERT_EQ(stream->StopBufferGrabbing(), GC_ERR_SUCCESS);
    uint64_t delivered = 0, resends = 0;
    size_t size = 8;
    INFO_DATATYPE type = 0;
    ASSERT_EQ(stream->GetInfo(STREAM_INFO_NUM_DELIVERED, &type, &delivered, &size), GC_ERR_SUCCESS);
    // Stream info 1004 is read into `resends`, and it must stay 0.
    ASSERT_EQ(stream->GetInfo(1004, &type, &resends, &size), GC_ERR_SUCCESS);
    EXPECT_EQ(delivered, taken);
    EXPECT_EQ(resends, 0u);
    // Acquisition is stopped only after the counters are read. The event is then flushed and
    // unregistered before the buffers are revoked.
    ASSERT_EQ(stream->StopAcquisition(ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
    ASSERT_EQ(event->Flush(), GC_ERR_SUCCESS);
    ASSERT_EQ(stream->UnregisterEvent(EVENT_NEW_BUFFER), GC_ERR_SUCCESS);
    for (auto &b : buffers) {
        void *buffer = nullptr;
        EXPECT_EQ(stream->RevokeBuffer(b.data(), &buffer, nullptr), GC_ERR_SUCCESS);
    }
}

}  // namespace
