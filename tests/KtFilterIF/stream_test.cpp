// The stream receiver behind the KtFilterIF exports, fed by a GVSP sender inside the test network.
#include <pthread.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "gvsp_device.h"
#include "ktfilter/ktfilter.h"

namespace ktfilter::test {
namespace {

// With 1464 payload bytes per packet, a 320 by 240 Mono8 frame of 76800 bytes fills 52 packets
// with 76128 bytes and leaves 672 bytes for the 53rd.
constexpr uint32_t kPacketSize = 1500;  // 1464 payload bytes per packet
constexpr size_t kFrameBytes = 320 * 240;
// Ceiling division: (76800 + 1463) / 1464 = 53. Packet 0 is the leader, packets 1 to 53 carry
// payload, and packet 54 is the trailer, so a whole frame is 55 packets.
constexpr uint32_t kPayloadPackets = (kFrameBytes + 1463) / 1464;  // 53; the trailer is 54

// Each open takes the next port up from 49152, so a stream never reuses the port of one opened
// earlier in the same run. The counter is a plain static, so it is meant for calls from one thread
// only.
uint16_t nextPort() {
    static uint16_t port = 49152;
    return port++;
}

// A get that fails leaves buffer null and status at 0xFFFF, a value no test expects, so later
// checks on it fail instead of passing by chance.
struct Delivered {
    uint8_t *buffer = nullptr;
    unsigned status = 0xFFFF;
    FLT_IMAGE_INFO info{};
};

class StreamTest : public ::testing::Test {
protected:
    // Outside the test network every test skips. The host address serves as both the device's and
    // the receiver's address, so the sender and the stream run on the same machine.
    void SetUp() override {
        const char *host = std::getenv("QUILLON_TESTNET_HOST_IP");
        if (!host) GTEST_SKIP() << "not inside the test network";
        hostIp_ = ipOf(host);
    }
    // The stream is closed before the device goes, so the receiver stops before its sender. Tests
    // that close the stream themselves set stream_ to null so it is not closed twice.
    void TearDown() override {
        if (stream_) KtFltCloseStream(stream_);
        stream_ = nullptr;
        device_.reset();
    }
    // Opens a stream fed by a device at the host's own address.
    void open(bool resend, size_t buffers = 4, size_t bufferSize = kFrameBytes, uint32_t maxRetransMs = 60) {
        // A fresh port per open keeps the device and the receive socket of one test apart from
        // those of the tests before it.
        port_ = nextPort();
        device_ = std::make_unique<GvspDevice>(hostIp_, hostIp_, port_, kPacketSize);
        ASSERT_TRUE(device_->ok());
        // The last argument is maxRetransMs, 60 unless the caller gives another value.
        info_ =
            makeOpenInfo(hostIp_, hostIp_, port_, kPacketSize, uint32_t(bufferSize), resend, maxRetransMs);
        // The stream must be open before buffers are given to it.
        ASSERT_EQ(KtFltOpenStream(&info_, &stream_), 1) << KtFltGetLastError();
        for (size_t i = 0; i < buffers; ++i) {
            // A guard band after each buffer shows writes past its end.
            memory_.emplace_back(bufferSize + kGuard, uint8_t(0xEE));
            // Only the first bufferSize bytes are handed over; the guard stays outside what the
            // receiver owns. When memory_ grows, the inner vectors are moved, which keeps their
            // data pointers, so buffers given earlier stay valid.
            ASSERT_EQ(KtFltPutBuffer(stream_, memory_.back().data(), int(bufferSize)), 1);
        }
        bufferSize_ = bufferSize;
    }
    // EXPECT rather than ASSERT lets the caller go on with a Delivered that shows the failure
    // through its null buffer and 0xFFFF status.
    Delivered get(int waitMs = 2000) {
        Delivered d;
        void *b = nullptr;
        EXPECT_EQ(KtFltGetImage(stream_, waitMs, &b, &d.status, &d.info), 1)
            << "reason " << KtFltGetLastError();
        d.buffer = static_cast<uint8_t *>(b);
        return d;
    }
    // KtFltFreeBuffer identifies the buffer by its address passed as a 64-bit integer.
    void giveBack(const Delivered &d) {
        ASSERT_EQ(KtFltFreeBuffer(stream_, reinterpret_cast<uint64_t>(d.buffer)), 1);
    }
    STREAM_STATISTICS stats() {
        STREAM_STATISTICS s{};
        EXPECT_EQ(KtFltGetStatistics(stream_, &s), 1);
        return s;
    }
    // Comparing only min(bufferSize_, frame size) bytes lets an oversize frame be checked over the
    // part that fit, for example 40000 of 76800 bytes.
    void expectPixels(const Delivered &d, const TestFrame &f) {
        ASSERT_NE(d.buffer, nullptr);
        size_t n = std::min(bufferSize_, f.pixels.size());
        EXPECT_EQ(memcmp(d.buffer, f.pixels.data(), n), 0) << "pixels of block " << f.blockId;
    }
    // Every byte from bufferSize_ to the end of the guard must still hold the 0xEE that open wrote
    // there.
    void expectGuardsIntact() {
        for (auto &m : memory_)
            for (size_t i = bufferSize_; i < m.size(); ++i)
                ASSERT_EQ(m[i], 0xEE) << "written past a buffer's end";
    }

    static constexpr size_t kGuard = 4096;
    in_addr_t hostIp_ = 0;
    uint16_t port_ = 0;
    STREAM_OPEN_INFO info_{};
    CFltStream *stream_ = nullptr;
    std::unique_ptr<GvspDevice> device_;
    std::vector<std::vector<uint8_t>> memory_;
    size_t bufferSize_ = 0;
};

// Twelve frames are each fetched before the next is sent, then four are sent back to back; with
// four buffers each of them has one.
TEST_F(StreamTest, CompleteFramesArriveIntactWithTheirDescription) {
    open(false);
    for (uint64_t block = 1; block <= 12; ++block) {
        TestFrame f = TestFrame::make(block);
        device_->send(f);
        Delivered d = get();
        EXPECT_EQ(d.status, BUFFER_STATUS_COMPLETE);
        EXPECT_EQ(+d.info.blockId, block);
        EXPECT_EQ(+d.info.width, 320u);
        EXPECT_EQ(+d.info.height, 240u);
        EXPECT_EQ(+d.info.pixelFormat, gev::pfnc::kMono8);
        EXPECT_EQ(+d.info.payloadType, 1u);
        EXPECT_EQ(+d.info.timestamp, f.timestamp);
        EXPECT_EQ(+d.info.tagWord & 0xFF, 2u);
        EXPECT_EQ(+d.info.payloadBytes, kFrameBytes);
        EXPECT_EQ(+d.info.packetsMissing, 0u);
        expectPixels(d, f);
        giveBack(d);
    }
    // A burst as deep as the buffer pool.
    for (uint64_t block = 13; block <= 16; ++block)
        device_->send(TestFrame::make(block));
    for (uint64_t block = 13; block <= 16; ++block) {
        Delivered d = get();
        EXPECT_EQ(d.status, BUFFER_STATUS_COMPLETE);
        EXPECT_EQ(+d.info.blockId, block);
        expectPixels(d, TestFrame::make(block));
        giveBack(d);
    }
    STREAM_STATISTICS s = stats();
    EXPECT_EQ(+s.imagesDelivered, 16u);
    EXPECT_EQ(+s.imagesLost, 0u);
    EXPECT_EQ(+s.packetsMissing, 0u);
    EXPECT_EQ(+s.resendRequestsSent, 0u);
    EXPECT_EQ(+s.payloadBytes, 16 * kFrameBytes);
    // Each frame is a leader, 53 payload packets and a trailer: 16 * 55 = 880.
    EXPECT_EQ(+s.packetsReceived, 16u * (kPayloadPackets + 2));
    // Payload is received straight into the buffers, not copied there.
    EXPECT_GE(+s.packetsInPlace, 16u * kPayloadPackets * 9 / 10);
    expectGuardsIntact();
}

struct LossCase {
    const char *name;
    std::set<uint32_t> drop;
};
// Drop sets hold packet ids: 0 is the leader, kPayloadPackets (53) the last payload packet and
// kPayloadPackets + 1 (54) the trailer.
const LossCase kLossCases[] = {
    {"one payload packet", {5}},
    {"a run of payload packets", {20, 21, 22, 23}},
    {"scattered packets", {1, 30, kPayloadPackets}},
    {"the leader", {0}},
    {"the trailer", {kPayloadPackets + 1}},
    {"the last payload packet and the trailer", {kPayloadPackets, kPayloadPackets + 1}},
};

// Each loss case uses its own block, so the requests made for it can be told apart by block id and
// by their position after `before`.
TEST_F(StreamTest, LostPacketsAreRequestedAgainAndTheFrameCompletes) {
    open(true);
    uint64_t block = 1;
    uint32_t recovered = 0;
    for (const LossCase &c : kLossCases) {
        SCOPED_TRACE(c.name);
        size_t before = device_->requests().size();
        TestFrame f = TestFrame::make(block);
        device_->send(f, c.drop);
        Delivered d = get();
        EXPECT_EQ(d.status, BUFFER_STATUS_COMPLETE);
        EXPECT_EQ(+d.info.blockId, block);
        EXPECT_EQ(+d.info.resendFlags, FLT_FRAME_RESEND_REQUESTED | FLT_FRAME_RESEND_SUCCEEDED);
        EXPECT_EQ(+d.info.packetsRecovered, c.drop.size());
        expectPixels(d, f);
        // Every packet asked for was lost, and every lost packet was asked for.
        std::set<uint32_t> asked;
        auto reqs = device_->requests();
        for (size_t i = before; i < reqs.size(); ++i) {
            EXPECT_EQ(reqs[i].block, block);
            // Requests name inclusive ranges; expanding each into single ids lets the set be
            // compared with the drop set, which catches both missed and extra requests.
            for (uint32_t p = reqs[i].first; p <= reqs[i].last; ++p)
                asked.insert(p);
        }
        EXPECT_EQ(asked, c.drop);
        recovered += uint32_t(c.drop.size());
        giveBack(d);
        ++block;
    }
    STREAM_STATISTICS s = stats();
    EXPECT_EQ(+s.packetsResentRecovered, recovered);
    EXPECT_EQ(+s.imagesIncomplete, 0u);
    EXPECT_EQ(+s.packetsMissing, 0u);
    // At least one request per case, six in all; requests that are repeated can raise the count
    // above that.
    EXPECT_GE(+s.resendRequestsSent, std::size(kLossCases));
}

// Block ids above 32 bits can only be carried in extended-id packets. The reported blockId keeps
// the low 32 bits, 5 and 6, while resend requests must name the full 64-bit id.
TEST_F(StreamTest, ExtendedIdFramesAreReceivedInPlaceAndResentByTheir64BitBlockId) {
    open(true);
    for (uint64_t block : {0x100000005ull, 0x100000006ull}) {
        TestFrame f = TestFrame::make(block);
        f.extendedIds = true;
        device_->send(f, {3});
        Delivered d = get();
        EXPECT_EQ(d.status, BUFFER_STATUS_COMPLETE);
        EXPECT_EQ(+d.info.blockId, uint32_t(block));
        EXPECT_EQ(+d.info.resendFlags, FLT_FRAME_RESEND_REQUESTED | FLT_FRAME_RESEND_SUCCEEDED);
        expectPixels(d, f);
        giveBack(d);
    }
    std::set<uint64_t> blocks;
    // Every request must be extended and ask for packet 3 alone, and the requests together must
    // name both blocks.
    for (const ResendRequest &r : device_->requests()) {
        EXPECT_TRUE(r.extended);
        EXPECT_EQ(r.first, 3u);
        EXPECT_EQ(r.last, 3u);
        blocks.insert(r.block);
    }
    EXPECT_EQ(blocks, (std::set<uint64_t>{0x100000005ull, 0x100000006ull}));
    EXPECT_GT(+stats().packetsInPlace, 0u);
}

// With resends left unanswered, the frame is delivered once the receiver gives up, with the lost
// packets' bytes zeroed.
TEST_F(StreamTest, PacketsThatNeverComeLeaveAnIncompleteFrameWithZeroedGaps) {
    open(true);
    device_->answerResends(false);
    TestFrame f = TestFrame::make(1);
    device_->send(f, {10, 11});
    Delivered d = get();
    EXPECT_EQ(d.status, BUFFER_STATUS_MISSING_PACKETS);
    EXPECT_EQ(+d.info.status, BUFFER_STATUS_MISSING_PACKETS);
    EXPECT_EQ(+d.info.resendFlags, FLT_FRAME_RESEND_REQUESTED);
    EXPECT_EQ(+d.info.packetsMissing, 2u);
    // Payload packet k holds bytes (k - 1) * 1464 onward, so packets 10 and 11 cover bytes 13176
    // up to 16104.
    const size_t gap = 9 * size_t(1464);
    for (size_t i = 0; i < 2 * 1464; ++i)
        ASSERT_EQ(d.buffer[gap + i], 0) << i;
    EXPECT_EQ(memcmp(d.buffer, f.pixels.data(), gap), 0);
    EXPECT_EQ(
        memcmp(d.buffer + gap + 2 * 1464, f.pixels.data() + gap + 2 * 1464, kFrameBytes - gap - 2 * 1464), 0);
    // The request is repeated within the resend time-out, then given up.
    EXPECT_GE(device_->requests().size(), 2u);
    STREAM_STATISTICS s = stats();
    EXPECT_EQ(+s.imagesIncomplete, 1u);
    EXPECT_EQ(+s.packetsMissing, 2u);
    EXPECT_EQ(+s.packetsResentRecovered, 0u);
}

TEST_F(StreamTest, WithoutResendALossIsReportedAsIncompleteAndNothingIsRequested) {
    open(false);
    device_->send(TestFrame::make(1), {10});
    Delivered d = get();
    EXPECT_EQ(d.status, BUFFER_STATUS_MISSING_PACKETS);
    EXPECT_EQ(+d.info.resendFlags, 0);
    giveBack(d);
    // A lost trailer: the frame ends when the next one begins.
    device_->send(TestFrame::make(2), {kPayloadPackets + 1});
    device_->send(TestFrame::make(3));
    Delivered d2 = get();
    EXPECT_EQ(+d2.info.blockId, 2u);
    EXPECT_EQ(d2.status, BUFFER_STATUS_MISSING_PACKETS);
    Delivered d3 = get();
    EXPECT_EQ(+d3.info.blockId, 3u);
    EXPECT_EQ(d3.status, BUFFER_STATUS_COMPLETE);
    EXPECT_TRUE(device_->requests().empty());
    EXPECT_EQ(+stats().imagesIncomplete, 2u);
}

// Each bad packet is sent into the middle of a good frame, and the frame must still complete while
// each one is counted under its own statistic.
TEST_F(StreamTest, MalformedForeignAndStrayPacketsAreCountedAndHarmless) {
    open(false);
    TestFrame first = TestFrame::make(1);
    device_->send(first);
    Delivered d1 = get();
    EXPECT_EQ(d1.status, BUFFER_STATUS_COMPLETE);
    giveBack(d1);

    TestFrame f = TestFrame::make(2);
    auto packets = buildPackets(f, device_->payloadSize());
    // Packets of block 1, already delivered, stand for packets that come after their frame is
    // over.
    auto stray = buildPackets(first, device_->payloadSize());  // block 1 is finished
    std::vector<uint8_t> shortPacket = {0, 0, 0};
    std::vector<uint8_t> badFormat = packets[3];
    badFormat[4] = 9;
    std::vector<uint8_t> blockZero = packets[4];
    // Zeroing bytes 2 and 3 gives the block-zero packet its name.
    blockZero[2] = blockZero[3] = 0;
    std::vector<uint8_t> tooLong = packets[5];
    // One hundred extra bytes make the datagram longer than the size the stream was opened with.
    tooLong.resize(tooLong.size() + 100, 0xAB);
    std::vector<uint8_t> foreign = packets[6];
    // From byte 8 on the packet's content is overwritten, and it is sent from a socket that is not
    // the device's.
    for (size_t i = 8; i < foreign.size(); ++i)
        foreign[i] = 0x5A;

    int other = udpSocket(ipOf("127.0.0.1"), 0);
    ASSERT_GE(other, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = hostIp_;
    to.sin_port = htons(port_);
    for (size_t i = 0; i < packets.size(); ++i) {
        // The comma operator sends the three packets in order, all before packets[3].
        if (i == 3) device_->sendRaw(shortPacket), device_->sendRaw(badFormat), device_->sendRaw(blockZero);
        if (i == 5) device_->sendRaw(tooLong);
        if (i == 6)
            sendto(other, foreign.data(), foreign.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
        if (i == 7) device_->sendRaw(stray[7]), device_->sendRaw(stray[0]);
        device_->sendRaw(packets[i]);
        if (i == 8) device_->sendRaw(packets[8]);  // a duplicate
    }
    close(other);
    Delivered d = get();
    EXPECT_EQ(d.status, BUFFER_STATUS_COMPLETE);
    EXPECT_EQ(+d.info.blockId, 2u);
    expectPixels(d, f);
    STREAM_STATISTICS s = stats();
    // Malformed are the short, bad-format and block-zero packets. The out-of-order count comes
    // from the two stray packets and the duplicate is packets[8] sent again. The eight dropped are
    // 3 + 1 + 1 + 2 + 1.
    EXPECT_EQ(+s.packetsMalformed, 3u);
    EXPECT_EQ(+s.packetsSizeMismatch, 1u);
    EXPECT_EQ(+s.packetsForeign, 1u);
    EXPECT_EQ(+s.packetsOutOfOrderBlock, 2u);
    EXPECT_EQ(+s.packetsDuplicate, 1u);
    EXPECT_EQ(+s.packetsDropped, 8u);
    EXPECT_EQ(+s.imagesDelivered, 2u);
    expectGuardsIntact();
}

TEST_F(StreamTest, AFrameLargerThanItsBufferFillsOnlyItsBuffer) {
    // Two buffers of 40000 bytes each, smaller than the 76800-byte frame.
    open(true, 2, 40000);
    TestFrame big = TestFrame::make(1);
    device_->send(big);
    Delivered d = get();
    EXPECT_EQ(d.status, BUFFER_STATUS_INSUFFICIENT_SIZE);
    // payloadBytes reports the 40000 bytes that fit, not the frame's full size.
    EXPECT_EQ(+d.info.payloadBytes, 40000u);
    expectPixels(d, big);
    expectGuardsIntact();
    giveBack(d);
    // The next frame that fits is untouched by the oversize one.
    TestFrame small = TestFrame::make(2, 200, 150);
    device_->send(small);
    Delivered d2 = get();
    EXPECT_EQ(d2.status, BUFFER_STATUS_COMPLETE);
    EXPECT_EQ(memcmp(d2.buffer, small.pixels.data(), small.pixels.size()), 0);
    STREAM_STATISTICS s = stats();
    EXPECT_EQ(+s.imagesOversize, 1u);
    EXPECT_EQ(+s.resendRequestsSent, 0u);  // what cannot fit is not asked for
    expectGuardsIntact();
}

TEST_F(StreamTest, BlockIdsWrapFrom65535To1AndSkippedBlocksCountAsLost) {
    open(false);
    // After 65535 comes 1, as 0 is skipped, so no block counts as lost at the wrap.
    const uint64_t blocks[] = {65533, 65534, 65535, 1, 2};
    for (uint64_t b : blocks) {
        device_->send(TestFrame::make(b));
        Delivered d = get();
        EXPECT_EQ(d.status, BUFFER_STATUS_COMPLETE);
        EXPECT_EQ(+d.info.blockId, b);
        giveBack(d);
    }
    EXPECT_EQ(+stats().imagesLost, 0u);
    device_->send(TestFrame::make(4));  // 3 never came
    Delivered d = get();
    EXPECT_EQ(+d.info.blockId, 4u);
    giveBack(d);
    STREAM_STATISTICS s = stats();
    EXPECT_EQ(+s.imagesLost, 1u);
    // Five frames before the gap and block 4 make six.
    EXPECT_EQ(+s.imagesDelivered, 6u);
    // Stopped and started again: the camera counts from 1 anew.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Going from 4 back to 1 counts as a restart, not as thousands of skipped blocks, so
    // imagesLost stays at one.
    for (uint64_t b : {1, 2}) {
        TestFrame f = TestFrame::make(b);
        device_->send(f);
        Delivered d = get();
        EXPECT_EQ(d.status, BUFFER_STATUS_COMPLETE);
        EXPECT_EQ(+d.info.blockId, b);
        expectPixels(d, f);
        giveBack(d);
    }
    s = stats();
    EXPECT_EQ(+s.blockIdRestarts, 1u);
    EXPECT_EQ(+s.imagesLost, 1u);
}

TEST_F(StreamTest, WithoutAFreeBufferFramesAreLostUntilOneIsGivenBack) {
    // One buffer: while the test holds it, frames 2 and 3 find no buffer.
    open(false, 1);
    device_->send(TestFrame::make(1));
    Delivered d = get();
    device_->send(TestFrame::make(2));
    device_->send(TestFrame::make(3));
    void *b = nullptr;
    // Null status and info pointers are accepted; the short wait ends with a timeout error.
    EXPECT_EQ(KtFltGetImage(stream_, 50, &b, nullptr, nullptr), 0);
    EXPECT_EQ(KtFltGetLastError(), KTFLT_ERR_TIMEOUT);
    giveBack(d);
    TestFrame f4 = TestFrame::make(4);
    device_->send(f4);
    Delivered d4 = get();
    EXPECT_EQ(+d4.info.blockId, 4u);
    expectPixels(d4, f4);
    STREAM_STATISTICS s = stats();
    EXPECT_EQ(+s.imagesNoBuffer, 2u);
    EXPECT_EQ(+s.imagesLost, 2u);
}

TEST_F(StreamTest, RequestsAreCheckedAndAnsweredWithTheirReasonCodes) {
    open(false, 2);
    // A timed-out wait leaves its request outstanding; the next call gets the frame.
    EXPECT_EQ(KtFltGetImage(stream_, 1, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(KtFltGetLastError(), KTFLT_ERR_TIMEOUT);
    device_->send(TestFrame::make(7));
    Delivered d = get();
    EXPECT_EQ(+d.info.blockId, 7u);
    // A successful call resets the last error to KTFLT_OK.
    EXPECT_EQ(KtFltGetLastError(), KTFLT_OK);

    EXPECT_EQ(KtFltFreeBuffer(stream_, 0x1234), 0);
    EXPECT_EQ(KtFltGetLastError(), KTFLT_ERR_FREE_BUFFER);
    // Of the two buffers, the one not delivered is still the receiver's, so giving it back is
    // refused.
    uint64_t held =
        reinterpret_cast<uint64_t>(memory_[0].data() == d.buffer ? memory_[1].data() : memory_[0].data());
    EXPECT_EQ(KtFltFreeBuffer(stream_, held), 0) << "a buffer the receiver still holds";
    giveBack(d);
    EXPECT_EQ(KtFltFreeBuffer(stream_, reinterpret_cast<uint64_t>(d.buffer)), 0) << "given back twice";

    // A region starting 100 bytes into a buffer already put overlaps it and is refused.
    EXPECT_EQ(KtFltPutBuffer(stream_, memory_[0].data() + 100, 1000), 0) << "overlaps a buffer";
    EXPECT_EQ(KtFltGetLastError(), KTFLT_ERR_PUT_BUFFER);
    EXPECT_EQ(KtFltPutBuffer(stream_, nullptr, 1000), 0);

    CFltStream *second = nullptr;
    // info_ names the same host port, already bound by the first stream.
    EXPECT_EQ(KtFltOpenStream(&info_, &second), 0) << "the host port is taken";
    EXPECT_EQ(KtFltGetLastError(), KTFLT_ERR_OPEN_STREAM);
    EXPECT_EQ(second, nullptr);

    EXPECT_EQ(KtFltSetHeartBeatError(stream_), 1);
    // The heartbeat error reads as set once, then as cleared.
    EXPECT_EQ(KtFltCheckHeartBeatError(stream_), 1);
    EXPECT_EQ(KtFltCheckHeartBeatError(stream_), 0);
    EXPECT_EQ(KtFltSetPacketTypeMode(stream_, 0x21), 1);
    unsigned mode = 0;
    EXPECT_EQ(KtFltGetPacketTypeMode(stream_, &mode), 1);
    EXPECT_EQ(mode, 0x21u);
    EXPECT_EQ(KtFltResetStats4Stream(stream_), 1);
    EXPECT_EQ(+stats().imagesDelivered, 0u);
}

TEST_F(StreamTest, FlushGivesUndeliveredBuffersBackToTheReceiver) {
    open(false, 2);
    device_->send(TestFrame::make(1));
    device_->send(TestFrame::make(2));
    // Both buffers hold frames nobody fetched; wait until the receiver delivered them.
    for (int i = 0; i < 200 && stats().imagesDelivered < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(+stats().buffersDelivered, 2u);
    // Flushing returns both delivered but unfetched buffers to the receiver, so frame 3 has a
    // buffer again.
    EXPECT_EQ(KtFltFlush4Stream(stream_), 1);
    EXPECT_EQ(+stats().buffersDelivered, 0u);
    device_->send(TestFrame::make(3));
    Delivered d = get();
    EXPECT_EQ(+d.info.blockId, 3u);
    EXPECT_EQ(d.status, BUFFER_STATUS_COMPLETE);
}

TEST_F(StreamTest, BufferClearAndAbortModeOptionsTakeEffectWhileTheStreamRuns) {
    open(false, 2);
    // Without the clear option the bytes after a small frame keep what was there.
    TestFrame small = TestFrame::make(1, 200, 150);
    device_->send(small);
    Delivered d = get();
    // The buffer's first use: bytes past the 30000 written still hold the 0xEE fill from open.
    EXPECT_EQ(d.buffer[small.pixels.size() + 10], 0xEE);
    giveBack(d);
    EXPECT_EQ(KtFltSetBufferClearOpt(stream_, 1), 1);
    TestFrame small2 = TestFrame::make(2, 200, 150);
    device_->send(small2);
    d = get();
    expectPixels(d, small2);
    for (size_t i = small2.pixels.size(); i < bufferSize_; ++i) ASSERT_EQ(d.buffer[i], 0) << i;
    giveBack(d);

    // Half a frame, then a flush: dropped, or in abort mode delivered as it stands.
    auto half = [&](uint64_t block) {
        auto packets = buildPackets(TestFrame::make(block), device_->payloadSize());
        // Half of the 55 packets, 27, are sent: the leader and 26 payload packets.
        for (size_t i = 0; i < packets.size() / 2; ++i) device_->sendRaw(packets[i]);
    };
    auto waitReceived = [&](uint64_t packets) {
        while (stats().packetsReceived < packets) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    uint64_t received = stats().packetsReceived;
    half(3);
    // (53 + 2) / 2 = 27, the same count half() sent; the flush comes only once the receiver has
    // taken all of them.
    waitReceived(received + (kPayloadPackets + 2) / 2);
    EXPECT_EQ(KtFltFlush4Stream(stream_), 1);
    // Outside abort mode the partial frame is dropped by the flush and nothing is delivered.
    EXPECT_EQ(KtFltGetImage(stream_, 100, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(KtFltGetLastError(), KTFLT_ERR_TIMEOUT);

    EXPECT_EQ(KtFltSetAcqAbortMode(stream_, 1), 1);
    received = stats().packetsReceived;
    half(4);
    waitReceived(received + (kPayloadPackets + 2) / 2);
    EXPECT_EQ(KtFltFlush4Stream(stream_), 1);
    // In abort mode the flush delivers the partial block 4 as missing packets.
    d = get();
    EXPECT_EQ(+d.info.blockId, 4u);
    EXPECT_EQ(d.status, BUFFER_STATUS_MISSING_PACKETS);
    giveBack(d);
    // Both buffers are free again: two whole frames fit.
    device_->send(TestFrame::make(5));
    device_->send(TestFrame::make(6));
    EXPECT_EQ(+get().info.blockId, 5u);
    EXPECT_EQ(+get().info.blockId, 6u);
}

TEST_F(StreamTest, ClosingEndsAWaitWithoutLimitOnAnotherThread) {
    open(false, 2);
    int result = -1;
    unsigned reason = 0;
    // The buffer pointer is preset to 0x1 so any write to it by the cancelled wait shows.
    void *buffer = reinterpret_cast<void *>(0x1);
    std::atomic<pid_t> tid{0};
    CFltStream *s = stream_;
    // stream_ is nulled so TearDown does not close the stream this test closes.
    stream_ = nullptr;
    std::thread waiter([&] {
        tid = pid_t(syscall(SYS_gettid));
        // A wait time of -1 waits without limit.
        result = KtFltGetImage(s, -1, &buffer, nullptr, nullptr);
        reason = KtFltGetLastError();
    });
    // The stream may go only once the waiter sleeps inside its wait (a futex,
    // as nothing else holds the stream lock).
    while (!tid)
        std::this_thread::yield();
    // The first field of the thread's syscall file is the number of the system call it is blocked
    // in; the loop waits until that is futex.
    const std::string syscallFile = "/proc/self/task/" + std::to_string(tid.load()) + "/syscall";
    for (;;) {
        std::ifstream f(syscallFile);
        long nr = -1;
        f >> nr;
        if (nr == SYS_futex) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(KtFltCloseStream(s), 1);
    waiter.join();
    // The cancelled wait returns 0 with KTFLT_ERR_GET_IMAGE.
    EXPECT_EQ(result, 0);
    EXPECT_EQ(reason, KTFLT_ERR_GET_IMAGE);
    EXPECT_EQ(buffer, reinterpret_cast<void *>(0x1)) << "no buffer is reported for a cancelled wait";
}

TEST_F(StreamTest, ClosingWhileFramesFlowStopsAllWritesToTheBuffers) {
    open(true, 4);
    std::atomic<bool> stop{false};
    std::thread sender([&] {
        // Block ids cycle 1 to 65535, as b % 65535 + 1 turns 65535 into 1; every third frame loses
        // packet 7, so resends run while frames flow.
        for (uint64_t b = 1; !stop; b = b % 65535 + 1)
            device_->send(TestFrame::make(b), b % 3 ? std::set<uint32_t>{} : std::set<uint32_t>{7});
    });
    for (int i = 0; i < 10; ++i) {
        Delivered d = get();
        // A failed get yields no buffer, and then there is nothing to give back.
        if (d.buffer) giveBack(d);
    }
    EXPECT_EQ(KtFltCloseStream(stream_), 1);
    stream_ = nullptr;
    // The buffers are the caller's again: nothing may write into them now.
    for (auto &m : memory_)
        memset(m.data(), 0x55, bufferSize_);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    stop = true;
    sender.join();
    for (auto &m : memory_)
        for (size_t i = 0; i < bufferSize_; ++i)
            ASSERT_EQ(m[i], 0x55);
    expectGuardsIntact();
}

// The module's checker polls the stream in short waits back to back, each holding
// the stream lock, at real-time priority. A call of the application on the same
// stream must get its turn at the next poll, not only when the polling stops. On
// one processor the poller runs again before the woken caller whenever the lock
// lets it, so the fault shows every time.
TEST_F(StreamTest, CallsOnTheStreamAreNotStarvedByBackToBackWaits) {
    open(false);
    // All threads are pinned to the current processor so the real-time poller and this thread
    // contend for one CPU.
    cpu_set_t all, one;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    constexpr int kPolls = 400;
    std::atomic<int> polls{0};
    std::thread poller([&] {
        sched_param fifo{};
        fifo.sched_priority = 10;
        // Without the right to real-time scheduling the poller returns at once, polls stays zero
        // and the test is skipped below.
        if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &fifo) != 0) return;
        for (int i = 0; i < kPolls; ++i) {
            void *b = nullptr;
            unsigned status = 0;
            FLT_IMAGE_INFO info{};
            (void)KtFltGetImage(stream_, 2, &b, &status, &info);
            polls.fetch_add(1);
        }
    });
    // Waits up to about a second until polling has begun.
    for (int i = 0; i < 1000 && polls.load() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const int before = polls.load();
    // Ten rounds of two calls, twenty calls in all, each needing the stream lock the poller takes
    // back to back.
    for (int i = 0; i < 10; ++i) {
        KtFltSetBufferClearOpt(stream_, i & 1);
        unsigned mode = 0;
        KtFltGetPacketTypeMode(stream_, &mode);
    }
    // Counted before the join, so only polls made while the calls ran are included.
    const int waited = polls.load() - before;
    poller.join();
    // The original affinity is restored before the skip or the check below.
    sched_setaffinity(0, sizeof all, &all);
    if (polls.load() == 0) GTEST_SKIP() << "no real-time scheduling here";
    // Twenty calls, each waiting at most for the poll in progress.
    EXPECT_LE(waited, 40) << "polls the calls waited for";
}

}  // namespace
}  // namespace ktfilter::test
