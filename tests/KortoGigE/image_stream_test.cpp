// Data stream and new-buffer event against our device emulator in the test network: frames, resends, stop,
// packet-size step.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "event_gige.h"
#include "gev/gvcp.h"
#include "gev_emulator/emulator.h"
#include "gvcp_channel.h"
#include "image_stream.h"
#include "ktfilter/records.h"
#include "platform/event_log.h"
#include "scripted_peer.h"
#include "stream_device.h"

namespace {

using namespace std::chrono_literals;

// This MAC is given to the emulator and copied into the discovery record, so the stream and the
// emulator agree on the device.
const std::array<uint8_t, 6> kMac{0x02, 0x51, 0x53, 0x00, 0x00, 0x31};
constexpr size_t kFrameBytes = 640 * 480;  // the emulator's default Mono8 image

/// The emulator in the peer namespace, a control channel holding its control
/// privilege, and the device side a stream sees.
class ImageStreamTest : public ::testing::Test {
protected:
    // The emulator runs on the peer interface inside the peer namespace at 100 frames per second.
    // Its 60 s heartbeat time-out is long compared with any test here.
    void SetUp() override {
        if (!testpeer::TestNet::get(net_)) GTEST_SKIP() << "not inside the test network";
        options_.interfaceName = net_.peerIf;
        options_.networkNamespace = net_.peerNs;
        options_.mac = kMac;
        options_.frameRate = 100;
        options_.heartbeatTimeoutMs = 60000;
        // Event-log records go to an in-memory sink so that recordsWith can search them. The
        // "Korto7" source is handed to each stream.
        platform::setEventSink(&events_);
        eventLog_ = platform::registerEventSource("Korto7");
    }
    void TearDown() override {
        // The camera is stopped first if the channel is still connected. The stream is then
        // destroyed before the emulator stops. The log source is released last.
        if (channel_.isConnected()) (void)channel_.writeRegister(gevemu::regs::kAcquisitionStop, 1);
        stream_.reset();
        if (emulator_) emulator_->stop();
        if (eventLog_) platform::deregisterEventSource(eventLog_);
        platform::setEventSink(nullptr);
    }
    /// The event-log records whose message holds `text`.
    std::vector<std::string> recordsWith(const std::string &text) const {
        std::vector<std::string> found;
        for (const auto &r : events_.records())
            if (r.message.find(text) != std::string::npos) found.push_back(r.message);
        return found;
    }
    /// Starts the emulator, takes control and creates the stream (not yet initialised).
    void open(uint32_t mtu = 9000, uint32_t mtuOptimize = 0) {
        emulator_ = std::make_unique<gevemu::Emulator>(options_);
        auto started = emulator_->start();
        ASSERT_TRUE(started) << started.error().text;
        settings_.gvcpTimeoutMs = 300;
        settings_.mtuOptimize = mtuOptimize;
        settings_.mtuOptimizeTimeoutMs = 150;
        settings_.mtuOptimizeStepBytes = 100;
        channel_.setSettings(&settings_);
        ASSERT_TRUE(channel_.connect({testpeer::ipv4(net_.hostIp), 0}));
        channel_.setDevice({testpeer::ipv4(net_.peerIp), gev::kGvcpPort});
        bool up = false;
        // The emulator may not answer right after start. Up to 20 CCP writes are tried before
        // giving up.
        for (int i = 0; i < 20 && !up; ++i)
            up = bool(channel_.writeRegister(gev::reg::kCcp, gev::kCcpControl));
        ASSERT_TRUE(up) << "the emulator does not answer";

        // The discovery record stores the MAC split: the high two bytes at kMacHigh and the low
        // four at kMacLow.
        std::memcpy(record_.data() + gev::discovery::kMacHigh, kMac.data(), 2);  // high two bytes
        std::memcpy(record_.data() + gev::discovery::kMacLow, kMac.data() + 2, 4);
        adapter_.address = testpeer::ipv4(net_.hostIp);
        adapter_.mtu = mtu;
        adapter_.mac = {0x02, 0, 0, 0, 0, 0x10};
        device_.channel = &channel_;
        device_.record = &record_;
        device_.adapter = &adapter_;
        device_.settings = &settings_;
        // The second argument is false here. The queue-manager test replaces the stream with one
        // built with true.
        stream_ = std::make_unique<gige::CImageStream>(&device_, false, eventLog_);
    }
    /// Initialises channel 0, announces and queues `count` buffers, registers the event.
    void prepare(size_t count) {
        ASSERT_EQ(stream_->Initialize(0), GC_ERR_SUCCESS);
        buffers_.assign(count, std::vector<uint8_t>(kFrameBytes));
        for (auto &b : buffers_) {
            BUFFER_HANDLE h = nullptr;
            // `&b` is passed as the private pointer. stopAsTheViewerDoes checks that RevokeBuffer
            // returns it.
            ASSERT_EQ(stream_->AnnounceBuffer(b.data(), b.size(), &b, &h), GC_ERR_SUCCESS);
            ASSERT_EQ(stream_->QueueBuffer(h), GC_ERR_SUCCESS);
        }
        void *handle = nullptr;
        ASSERT_EQ(stream_->RegisterEvent(EVENT_NEW_BUFFER, &handle), GC_ERR_SUCCESS);
        event_ = korto::fromHandle<IEvent>(handle);
        ASSERT_NE(event_, nullptr);
    }
    void startCamera() {
        ASSERT_EQ(stream_->StartAcquisition(ACQ_START_FLAGS_DEFAULT, 0), GC_ERR_SUCCESS);
        ASSERT_TRUE(channel_.writeRegister(gevemu::regs::kAcquisitionStart, 1));
    }
    /// The next delivered frame; fails the test when none comes within 3 s.
    gige::EVENT_NEW_BUFFER_DATA next() {
        gige::EVENT_NEW_BUFFER_DATA data{};
        size_t size = sizeof data;
        EXPECT_EQ(event_->GetData(&data, &size, 3000), GC_ERR_SUCCESS);
        return data;
    }
    uint64_t bufferInfo(uint64_t handle, BUFFER_INFO_CMD cmd) {
        uint64_t v = 0;
        size_t size = 8;
        INFO_DATATYPE type = 0;
        EXPECT_EQ(stream_->GetBufferInfo(reinterpret_cast<BUFFER_HANDLE>(handle), cmd, &type, &v, &size),
                  GC_ERR_SUCCESS);
        // When the stream reports 4 bytes, only the low 32 bits are kept.
        return size == 4 ? uint32_t(v) : v;
    }
    uint64_t streamInfo(STREAM_INFO_CMD cmd) {
        uint64_t v = 0;
        size_t size = 8;
        INFO_DATATYPE type = 0;
        EXPECT_EQ(stream_->GetInfo(cmd, &type, &v, &size), GC_ERR_SUCCESS);
        return v;
    }
    /// The viewer's order of stopping; every buffer comes back to its owner.
    void stopAsTheViewerDoes() {
        // Kill comes first so that no wait is left blocked. The camera is stopped before grabbing
        // and acquisition, and the event is flushed and unregistered before the queue is
        // discarded. Revoking must hand back each buffer and its private pointer and leave 0
        // announced.
        EXPECT_EQ(event_->Kill(), GC_ERR_SUCCESS);
        EXPECT_TRUE(channel_.writeRegister(gevemu::regs::kAcquisitionStop, 1));
        EXPECT_EQ(stream_->StopBufferGrabbing(), GC_ERR_SUCCESS);
        EXPECT_EQ(stream_->StopAcquisition(ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
        EXPECT_EQ(event_->Flush(), GC_ERR_SUCCESS);
        EXPECT_EQ(stream_->UnregisterEvent(EVENT_NEW_BUFFER), GC_ERR_SUCCESS);
        event_ = nullptr;
        EXPECT_EQ(stream_->FlushQueue(ACQ_QUEUE_ALL_DISCARD), GC_ERR_SUCCESS);
        for (auto &b : buffers_) {
            void *buffer = nullptr, *priv = nullptr;
            EXPECT_EQ(stream_->RevokeBuffer(b.data(), &buffer, &priv), GC_ERR_SUCCESS);
            EXPECT_EQ(buffer, b.data());
            EXPECT_EQ(priv, &b);
        }
        EXPECT_EQ(streamInfo(STREAM_INFO_NUM_ANNOUNCED), 0u);
    }

    testpeer::TestNet net_;
    platform::MemoryEventSink events_;
    platform::EventSourceHandle eventLog_ = nullptr;
    gevemu::Options options_;
    std::unique_ptr<gevemu::Emulator> emulator_;
    gige::Settings settings_;
    gige::GvcpChannel channel_;
    gige::DiscoveryRecord record_{};
    gige::InterfaceRecord adapter_;
    gige::StreamDevice device_;
    std::unique_ptr<gige::CImageStream> stream_;
    std::vector<std::vector<uint8_t>> buffers_;
    IEvent *event_ = nullptr;
};

TEST_F(ImageStreamTest, FramesArriveInAnnouncedBuffersWithTheirInformation) {
    // An adapter MTU of 1500 with the search off, so the programmed packet size must be exactly
    // 1500.
    open(1500);
    prepare(4);
    // The set-up programmed the camera's destination and, with the search off, the MTU.
    EXPECT_EQ(*emulator_->readRegister(gev::reg::scda(0)), ntohl(testpeer::ipv4(net_.hostIp)));
    EXPECT_EQ(*emulator_->readRegister(gev::reg::scp(0)), stream_->hostPort());
    // Only the low 16 bits of SCPS hold the packet size.
    EXPECT_EQ(*emulator_->readRegister(gev::reg::scps(0)) & 0xFFFF, 1500u);
    EXPECT_EQ(stream_->packetSize(), 1500u);
    // With the search off, no test packet is ever requested.
    EXPECT_EQ(emulator_->counters().testPacketsSent, 0u);

    // Buffers are handed to the receiver only once acquisition starts.
    EXPECT_EQ(event_->GetNumInQueue(nullptr), GC_ERR_INVALID_PARAMETER);
    startCamera();
    std::set<uint64_t> handles;
    for (auto &b : buffers_)
        handles.insert(reinterpret_cast<uint64_t>(b.data()));
    uint32_t lastBlock = 0;
    for (int i = 0; i < 30; ++i) {
        auto frame = next();
        // A buffer handle is the buffer's own address, so it must be one of the four announced.
        ASSERT_TRUE(handles.count(frame.bufferHandle)) << "frame " << i;
        EXPECT_EQ(frame.userPointer, frame.bufferHandle);
        EXPECT_EQ(bufferInfo(frame.bufferHandle, BUFFER_INFO_SIZE), kFrameBytes);
        EXPECT_EQ(bufferInfo(frame.bufferHandle, BUFFER_INFO_WIDTH), 640u);
        EXPECT_EQ(bufferInfo(frame.bufferHandle, BUFFER_INFO_HEIGHT), 480u);
        EXPECT_EQ(bufferInfo(frame.bufferHandle, BUFFER_INFO_PIXELFORMAT), 0x01080001u);
        EXPECT_EQ(bufferInfo(frame.bufferHandle, BUFFER_INFO_STATUS), 0u);
        // Buffer info 1003 is read as a 32-bit value. It must rise strictly from one frame to the
        // next.
        const uint32_t block = uint32_t(bufferInfo(frame.bufferHandle, 1003));
        EXPECT_GT(block, lastBlock);
        lastBlock = block;
        ASSERT_EQ(stream_->QueueBuffer(reinterpret_cast<BUFFER_HANDLE>(frame.bufferHandle)), GC_ERR_SUCCESS);
    }
    // GE rather than EQ, because frames may be delivered between the last next() and this query.
    EXPECT_GE(streamInfo(STREAM_INFO_NUM_DELIVERED), 30u);
    EXPECT_EQ(streamInfo(STREAM_INFO_NUM_ANNOUNCED), 4u);

    // A buffer the receiver may still write into is not handed back.
    void *buffer = nullptr;
    // Revoking a queued buffer while acquisition runs must fail with RESOURCE_IN_USE.
    EXPECT_EQ(stream_->RevokeBuffer(buffers_[0].data(), &buffer, nullptr), GC_ERR_RESOURCE_IN_USE);
    stopAsTheViewerDoes();
}

TEST_F(ImageStreamTest, PausedGrabbingResumesWithTheFramesCompletedMeanwhile) {
    open();
    prepare(6);
    startCamera();
    auto frame = next();
    ASSERT_EQ(stream_->QueueBuffer(reinterpret_cast<BUFFER_HANDLE>(frame.bufferHandle)), GC_ERR_SUCCESS);
    ASSERT_EQ(stream_->StopBufferGrabbing(), GC_ERR_SUCCESS);
    uint64_t queued = 0;
    // The first 50 ms let deliveries already under way settle. The queue count must then stay the
    // same for 200 ms while grabbing is stopped.
    std::this_thread::sleep_for(50ms);
    ASSERT_EQ(event_->GetNumInQueue(&queued), GC_ERR_SUCCESS);
    std::this_thread::sleep_for(200ms);
    uint64_t later = 0;
    ASSERT_EQ(event_->GetNumInQueue(&later), GC_ERR_SUCCESS);
    EXPECT_EQ(later, queued) << "nothing is delivered while grabbing is stopped";
    // Restarting grabbing must deliver frames again, both ones completed during the pause and new
    // ones.
    ASSERT_EQ(stream_->StartBufferGrabbing(), GC_ERR_SUCCESS);
    for (int i = 0; i < 10; ++i) {
        frame = next();
        ASSERT_NE(frame.bufferHandle, 0u);
        ASSERT_EQ(stream_->QueueBuffer(reinterpret_cast<BUFFER_HANDLE>(frame.bufferHandle)), GC_ERR_SUCCESS);
    }
    stopAsTheViewerDoes();
}

TEST_F(ImageStreamTest, StopWhileFramesFlowGivesEveryBufferBack) {
    // A rate of 0 means as fast as the link takes them, so three buffers run out almost at once.
    options_.frameRate = 0;  // as fast as the link takes them
    open();
    prepare(3);
    startCamera();
    // Frames are taken but never given back: the receiver runs out of buffers.
    for (int i = 0; i < 3; ++i)
        next();
    // Acquisition stops while the receiver holds no free buffer. It must still return promptly.
    ASSERT_EQ(stream_->StopAcquisition(ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
    // Queueing on a stopped stream succeeds without handing the buffer to any receiver.
    EXPECT_EQ(stream_->QueueBuffer(buffers_[0].data()), GC_ERR_SUCCESS) << "a stopped stream only counts";
    // A second start hands the same buffers over again and frames flow.
    ASSERT_EQ(stream_->StartAcquisition(ACQ_START_FLAGS_DEFAULT, 0), GC_ERR_SUCCESS);
    // The flush drops entries left over from the first run, so next() returns a frame of the
    // second.
    EXPECT_EQ(event_->Flush(), GC_ERR_SUCCESS);
    auto frame = next();
    EXPECT_NE(frame.bufferHandle, 0u);
    stopAsTheViewerDoes();
}

TEST_F(ImageStreamTest, FlushedFramesNoLongerWakeAWaitButAPendingKillDoes) {
    open();
    prepare(4);
    startCamera();
    uint64_t queued = 0;
    // The test polls every 10 ms for up to 3 s until at least one frame waits in the event queue.
    for (int i = 0; i < 300 && queued == 0; ++i) {
        std::this_thread::sleep_for(10ms);
        ASSERT_EQ(event_->GetNumInQueue(&queued), GC_ERR_SUCCESS);
    }
    ASSERT_GT(queued, 0u) << "no frame came";
    ASSERT_TRUE(channel_.writeRegister(gevemu::regs::kAcquisitionStop, 1));
    std::this_thread::sleep_for(100ms);  // what was under way lands
    ASSERT_EQ(event_->Flush(), GC_ERR_SUCCESS);
    gige::EVENT_NEW_BUFFER_DATA data{};
    size_t size = sizeof data;
    // A flush leaves nothing to hand out, so a wait runs into its time-out.
    EXPECT_EQ(event_->GetData(&data, &size, 200), GC_ERR_TIMEOUT) << "nothing is left to hand out";
    ASSERT_EQ(event_->Kill(), GC_ERR_SUCCESS);
    ASSERT_EQ(event_->Flush(), GC_ERR_SUCCESS);
    // A Kill made before a flush survives it. The wait ends with NO_DATA instead of waiting out
    // its 2 s.
    EXPECT_EQ(event_->GetData(&data, &size, 2000), GC_ERR_NO_DATA) << "the Kill before the flush";
    stopAsTheViewerDoes();
}

/// Resend on and off over a link that loses 5 % of the first transmissions,
/// on the socket path and with the adapter's kernel-bypass option.
class LossyStreamTest : public ImageStreamTest,
                        public ::testing::WithParamInterface<std::tuple<bool, bool>> {};

TEST_P(LossyStreamTest, FramesCompleteByResendOrAreMarkedIncomplete) {
    const auto [resend, bypass] = GetParam();
    options_.frameRate = 60;
    open();
    // These adapter options are set after open() but before prepare(), so Initialize sees them.
    adapter_.options.usePacketRetrans = resend ? 1 : 0;
    adapter_.options.useKernelBypass = bypass ? 1 : 0;
    prepare(8);
    // 5 % of the first transmissions of stream packets are dropped.
    emulator_->setStreamDropRate(0.05);
    startCamera();
    // The event log says which path the stream took and why.
    const auto socket = recordsWith("receives through socket: ");
    const auto xdp = recordsWith("receives through AF_XDP on " + net_.hostIf);
    // Exactly one record names the receive path taken at start.
    ASSERT_EQ(socket.size() + xdp.size(), 1u) << "one record at the start";
    // When bypass was asked for but the socket path was taken because the build lacks it or
    // permission is missing, the case is skipped rather than failed.
    if (bypass && !socket.empty() &&
        (socket[0].find("built without") != std::string::npos ||
         socket[0].find("no permission") != std::string::npos))
        GTEST_SKIP() << socket[0];
    EXPECT_EQ(xdp.size(), bypass ? 1u : 0u) << (socket.empty() ? xdp[0] : socket[0]);
    int complete = 0, incomplete = 0, recovered = 0;
    for (int i = 0; i < 40; ++i) {
        auto frame = next();
        ASSERT_NE(frame.bufferHandle, 0u);
        const uint64_t status = bufferInfo(frame.bufferHandle, BUFFER_INFO_STATUS);
        // Buffer info 1006 is read as the missing-packet count and 1004 as flags.
        const uint64_t missing = bufferInfo(frame.bufferHandle, 1006);
        const uint64_t flags = bufferInfo(frame.bufferHandle, 1004);
        if (status == 0) {
            ++complete;
            EXPECT_EQ(missing, 0u) << "a frame with missing packets is never complete";
        } else {
            ++incomplete;
            EXPECT_EQ(status, uint64_t(BUFFER_STATUS_MISSING_PACKETS));
        }
        if (flags & ktfilter::FLT_FRAME_RESEND_SUCCEEDED) ++recovered;
        ASSERT_EQ(stream_->QueueBuffer(reinterpret_cast<BUFFER_HANDLE>(frame.bufferHandle)), GC_ERR_SUCCESS);
    }
    if (resend) {
        // With resend on, every frame must complete, some through resend. Stream info 1005 and
        // 1004 must both rise.
        EXPECT_EQ(incomplete, 0);
        EXPECT_GT(recovered, 0);
        EXPECT_GT(streamInfo(1005), 0u) << "packets recovered by resend";
        EXPECT_GT(streamInfo(1004), 0u) << "resend requests sent";
    } else {
        // With resend off, some frames must be incomplete. No resend request must be counted,
        // either by the stream or by the emulator.
        EXPECT_GT(incomplete, 0);
        EXPECT_EQ(streamInfo(1004), 0u);
        EXPECT_EQ(emulator_->counters().resendRequests, 0u);
    }
    stopAsTheViewerDoes();
}

INSTANTIATE_TEST_SUITE_P(ResendAndPath, LossyStreamTest,
                         ::testing::Combine(::testing::Bool(), ::testing::Bool()), [](const auto &info) {
                             return std::string(std::get<0>(info.param) ? "ResendOn" : "ResendOff") +
                                    (std::get<1>(info.param) ? "KernelBypass" : "Socket");
                         });

// The emulator passes test packets only up to 8000 bytes on a 9000 MTU adapter. The search must
// settle on 8000 and leave no test request in SCPS. Larger sizes must have been lost on the way.
TEST_F(ImageStreamTest, PacketSizeSearchSettlesOnTheLargestPassingSize) {
    options_.testPacketMaxSize = 8000;
    open(9000, 1);
    ASSERT_EQ(stream_->Initialize(0), GC_ERR_SUCCESS);
    EXPECT_EQ(stream_->packetSize(), 8000u);
    EXPECT_EQ(*emulator_->readRegister(gev::reg::scps(0)), 8000u) << "no test request left in the register";
    EXPECT_GT(emulator_->counters().testPacketsLost, 0u);
}

// A 1500 MTU passes at once. Exactly two test packets are sent: the first test and its
// confirmation.
TEST_F(ImageStreamTest, PacketSizeSearchKeepsTheMtuThatPasses) {
    open(1500, 1);
    ASSERT_EQ(stream_->Initialize(0), GC_ERR_SUCCESS);
    EXPECT_EQ(stream_->packetSize(), 1500u);
    // The emulator counts a test packet once it is sent, which may be just after it arrived here.
    for (int i = 0; i < 100 && emulator_->counters().testPacketsSent < 2; ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(emulator_->counters().testPacketsSent, 2u) << "a first test and its confirmation";
}

// With no test packet ever arriving, Initialize fails with a time-out.
TEST_F(ImageStreamTest, PacketSizeSearchFailsWithoutAnyTestPacket) {
    options_.testPacketMaxSize = 0;
    open(9000, 1);
    EXPECT_EQ(stream_->Initialize(0), GC_ERR_TIMEOUT);
}

// A non-zero port already in SCP is taken over. With readOnly set, neither the port nor the
// destination register is written.
TEST_F(ImageStreamTest, APortAlreadySetIsKeptAndNothingIsWritten) {
    open();
    ASSERT_TRUE(emulator_->writeRegister(gev::reg::scp(0), 50000));
    ASSERT_TRUE(emulator_->writeRegister(gev::reg::scda(0), 0x01020304));
    device_.readOnly = true;  // no packet-size step either
    ASSERT_EQ(stream_->Initialize(0), GC_ERR_SUCCESS);
    EXPECT_EQ(stream_->hostPort(), 50000);
    EXPECT_EQ(*emulator_->readRegister(gev::reg::scda(0)), 0x01020304u);
}

TEST_F(ImageStreamTest, RecoverQueueBufferRefillsBuffersWhoseFramesWaitUnread) {
    open();
    prepare(3);
    startCamera();
    // Buffer clearing is switched on before the buffers fill.
    EXPECT_EQ(stream_->SetBufferClearOpt(true), GC_ERR_SUCCESS);
    // Nobody reads the event: after three frames every buffer waits in its queue.
    uint64_t queued = 0;
    // No one reads the event, so the three buffers end up waiting in the queue. The count must
    // then stay at 3 because no buffer is free.
    for (int i = 0; i < 300 && queued < 3; ++i) {
        std::this_thread::sleep_for(10ms);
        ASSERT_EQ(event_->GetNumInQueue(&queued), GC_ERR_SUCCESS);
    }
    ASSERT_EQ(queued, 3u);
    std::this_thread::sleep_for(100ms);
    ASSERT_EQ(event_->GetNumInQueue(&queued), GC_ERR_SUCCESS);
    EXPECT_EQ(queued, 3u) << "no buffer, no frame";
    // RecoverQueueBuffer refills the waiting buffers. Their entries stay queued, so the count
    // climbs to 6.
    ASSERT_EQ(stream_->RecoverQueueBuffer(), GC_ERR_SUCCESS);
    for (int i = 0; i < 300 && queued < 6; ++i) {
        std::this_thread::sleep_for(10ms);
        ASSERT_EQ(event_->GetNumInQueue(&queued), GC_ERR_SUCCESS);
    }
    EXPECT_EQ(queued, 6u) << "the entries stay queued and the buffers were filled again";
    stopAsTheViewerDoes();
}

TEST_F(ImageStreamTest, QueueManagerModeHandsOutCopiesAndRefillsTheBuffersAtOnce) {
    open();
    // This replaces the fixture's stream with one in queue-manager mode and no event-log source.
    stream_ = std::make_unique<gige::CImageStream>(&device_, true, nullptr);
    prepare(3);
    startCamera();
    std::set<uint64_t> copies;
    for (int i = 0; i < 12; ++i) {
        auto frame = next();
        ASSERT_NE(frame.bufferHandle, 0u);
        EXPECT_NE(frame.userPointer, frame.bufferHandle) << "the data is a copy";
        for (auto &b : buffers_)
            EXPECT_NE(frame.userPointer, reinterpret_cast<uint64_t>(b.data()));
        copies.insert(frame.userPointer);
        // No QueueBuffer here: the checker gave the buffer back itself.
    }
    // Twelve frames over three buffers use exactly three distinct copies in turn.
    EXPECT_EQ(copies.size(), 3u) << "one copy per announced buffer, used in turn";
    stopAsTheViewerDoes();
}

TEST_F(ImageStreamTest, TheDeviceOpensEachStreamIdOnceOnTheChannelItsIdStartsWith) {
    open();
    device_.readOnly = true;
    gige::StreamMap streams;
    void *handle = nullptr;
    // A null stream id is refused as an invalid parameter.
    EXPECT_EQ(gige::openDataStream(&device_, nullptr, streams, &handle), GC_ERR_INVALID_PARAMETER);
    // The id ends in "_0" and opens channel 0. Opening the same id again must fail with
    // RESOURCE_IN_USE.
    ASSERT_EQ(gige::openDataStream(&device_, "Quillon_QS-Emulator_QSEMU0001_0", streams, &handle),
              GC_ERR_SUCCESS);
    auto *first = korto::fromHandle<gige::CImageStream>(handle);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->channel(), 0u);
    EXPECT_EQ(gige::openDataStream(&device_, "Quillon_QS-Emulator_QSEMU0001_0", streams, &handle),
              GC_ERR_RESOURCE_IN_USE);
    // "99999" names no channel, so it fails with INVALID_ID.
    EXPECT_EQ(gige::openDataStream(&device_, "99999", streams, &handle), GC_ERR_INVALID_ID);
    // A second stream of another ID gets a port of its own.
    ASSERT_TRUE(emulator_->writeRegister(gev::reg::scp(0), 0));
    ASSERT_EQ(gige::openDataStream(&device_, "0:second", streams, &handle), GC_ERR_SUCCESS);
    auto *second = korto::fromHandle<gige::CImageStream>(handle);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second->hostPort(), first->hostPort());
    EXPECT_EQ(streams.size(), 2u);
}

}  // namespace
