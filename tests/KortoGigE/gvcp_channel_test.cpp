// The GVCP control channel against a scripted peer in the test network: answers good, late, foreign and hostile.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "gc_codes.h"
#include "gvcp_channel.h"
#include "scripted_peer.h"

namespace {

using namespace std::chrono_literals;
using gev::GvcpCommand;
using gige::GvcpChannel;
using testpeer::ack;
using testpeer::Received;
using testpeer::ScriptedPeer;
using testpeer::words;

// Each test gets a channel bound to the host address on port 0 and aimed at the peer's GVCP port.
// Each test then starts its own scripted peer to answer it.
class GvcpChannelTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testpeer::TestNet::get(net_)) GTEST_SKIP() << "not inside the test network";
        // A 100 ms transaction time-out keeps the silent and retry cases short. The PENDING_ACK
        // cases are measured against it.
        settings_.gvcpTimeoutMs = 100;
        channel_.setSettings(&settings_);
        ASSERT_TRUE(channel_.connect({testpeer::ipv4(net_.hostIp), 0}));
        channel_.setDevice({testpeer::ipv4(net_.peerIp), gev::kGvcpPort});
    }
    // Starts a peer in the peer namespace that listens on the GVCP port of the peer address and
    // calls `h` for every command it receives. A failed socket set-up is reported, but the peer is
    // still returned.
    std::unique_ptr<ScriptedPeer> peer(ScriptedPeer::Handler h) {
        const uint32_t ip = testpeer::ipv4(net_.peerIp);
        auto p = std::make_unique<ScriptedPeer>(net_.peerNs, ip, gev::kGvcpPort, ip, std::move(h));
        EXPECT_TRUE(p->ok()) << "peer sockets in " << net_.peerNs;
        return p;
    }
    testpeer::TestNet net_;
    gige::Settings settings_;
    GvcpChannel channel_;
};

/// Answers READREG with the register's address plus 1, READMEM with bytes counting from 0.
void answerPlainly(ScriptedPeer &p, const Received &r) {
    // The register address sits right after the 8-byte header. The reply is the address plus 1, so
    // register 0x0A00 answers 0x0A01, which is kGood.
    if (r.command() == uint16_t(GvcpCommand::ReadReg))
        p.reply(r, ack(0, GvcpCommand::ReadRegAck, r.requestId(), words({gev::load32(r.bytes.data() + 8) + 1})));
    if (r.command() == uint16_t(GvcpCommand::WriteReg))
        p.reply(r, ack(0, GvcpCommand::WriteRegAck, r.requestId(), {0, 0, 0, 1}));
    if (r.command() == uint16_t(GvcpCommand::ReadMem)) {
        // The READMEM ack echoes the 4-byte address at bytes 8..11. It is followed by as many
        // counting bytes as the count at bytes 14..15 asks for, so a count of 12 yields 0, 1, ...,
        // 11.
        std::vector<uint8_t> payload(r.bytes.begin() + 8, r.bytes.begin() + 12);
        for (uint16_t i = 0; i < gev::load16(r.bytes.data() + 14); ++i) payload.push_back(uint8_t(i));
        p.reply(r, ack(0, GvcpCommand::ReadMemAck, r.requestId(), payload));
    }
    if (r.command() == uint16_t(GvcpCommand::WriteMem))
        p.reply(r, ack(0, GvcpCommand::WriteMemAck, r.requestId(), {0, 0, 0, 0}));
}

// One scripted scenario. The script's `nth` is 0 for the first command and 1 for the first retry.
struct ReadCase {
    const char *name;
    std::function<void(ScriptedPeer &, const Received &, size_t nth)> script;
    int32_t code;         // expected result: 0 or a GC_ERROR
    size_t sends;         // commands the peer sees
};

const uint32_t kGood = 0x0A01;  // what answerPlainly gives for register 0x0A00

void good(ScriptedPeer &p, const Received &r) { answerPlainly(p, r); }

// Each case ends either in success with kGood or in the listed error code. `sends` includes
// retries.
const ReadCase kReadCases[] = {
    {"plain answer", [](auto &p, auto &r, size_t) { good(p, r); }, 0, 1},
    {"wrong acknowledge id passed over",
     [](auto &p, auto &r, size_t) {
         // This reply carries a request id one higher than asked and must be passed over. The good
         // answer sent after it completes the call with one send.
         p.reply(r, ack(0, GvcpCommand::ReadRegAck, uint16_t(r.requestId() + 1), words({0xBAD})));
         good(p, r);
     },
     0, 1},
    {"answer from a foreign port passed over",
     [](auto &p, auto &r, size_t) {
         // The reply sent with `true` is the one the case name calls foreign. Only the plain
         // answer after it may count.
         p.reply(r, ack(0, GvcpCommand::ReadRegAck, r.requestId(), words({0xBAD})), true);
         good(p, r);
     },
     0, 1},
    {"datagram shorter than a header passed over",
     [](auto &p, auto &r, size_t) {
         // Three bytes are fewer than the 8-byte header, so this datagram cannot be parsed and
         // must be skipped.
         p.reply(r, {0x00, 0x00, 0x00});
         good(p, r);
     },
     0, 1},
    {"PENDING_ACK waited out without a resend",
     [](auto &p, auto &r, size_t) {
         // The pending time is the last two payload bytes, 0x0258 = 600 ms. The channel waits that
         // long rather than its own 100 ms, so the answer after 300 ms still arrives on the first
         // send.
         p.reply(r, ack(0, GvcpCommand::PendingAck, r.requestId(), {0, 0, 0x02, 0x58}));  // 600 ms
         std::this_thread::sleep_for(300ms);  // longer than the 100 ms transaction time-out
         good(p, r);
     },
     0, 1},
    {"endless PENDING_ACK ends the call",
     [](auto &p, auto &r, size_t) {
         // This sends more PENDING_ACKs than kMaxPendingAcks allows. The call then gives up with
         // the general error after a single send, without retrying.
         for (int i = 0; i < GvcpChannel::kMaxPendingAcks + 4; ++i)
             p.reply(r, ack(0, GvcpCommand::PendingAck, r.requestId(), {0, 0, 0, 50}));
     },
     gige::code(gige::GcError::Error), 1},
    {"silence: three retries, then a time-out", [](auto &, auto &, size_t) {}, -1011, 4},
    {"answer to the first retry", [](auto &p, auto &r, size_t nth) { if (nth == 1) good(p, r); }, 0, 2},
    {"acknowledge too short for its value",
     [](auto &p, auto &r, size_t) { p.reply(r, ack(0, GvcpCommand::ReadRegAck, r.requestId())); }, -1001, 1},
};

// Each case gets a fresh peer. Assigning it to `p` destroys the previous one, so no earlier script
// answers this case's command.
TEST_F(GvcpChannelTest, ReadRegisterAgainstScriptedAnswers) {
    for (const ReadCase &c : kReadCases) {
        SCOPED_TRACE(c.name);
        // count() already includes the command being handled, so subtracting 1 gives the 0-based
        // `nth` the scripts expect.
        auto p = peer([&](ScriptedPeer &peer, const Received &r) { c.script(peer, r, peer.count() - 1); });
        auto value = channel_.readRegister(0x0A00);
        if (c.code == 0) {
            ASSERT_TRUE(value) << value.error().text;
            EXPECT_EQ(*value, kGood);
        } else {
            ASSERT_FALSE(value);
            EXPECT_EQ(value.error().code, c.code) << value.error().text;
        }
        // All received commands must be byte-identical, which shows that retries reuse the request
        // id.
        const auto got = p->received();
        EXPECT_EQ(got.size(), c.sends);
        // Retries resend the same command, same request id.
        for (const auto &r : got) EXPECT_EQ(r.bytes, got.front().bytes);
    }
}

TEST_F(GvcpChannelTest, DeviceStatusesMapToCodes) {
    // Each pair is a status in the ack header and the code the channel must return for it. The
    // last pair is a status outside the others, and it falls back to -1001.
    const std::pair<uint16_t, int32_t> kStatuses[] = {
        {0x8001, -1003}, {0x8002, -1009}, {0x8003, -1015}, {0x8004, -10010}, {0x8005, -10011},
        {0x8006, -1005}, {0x8007, -10012}, {0x8008, -10013}, {0x8009, -10014}, {0x800A, -10015},
        {0x800B, -10016}, {0x800C, -10017}, {0x800D, -10018}, {0x800E, -10019}, {0x8FFF, -1001},
    };
    for (auto [status, expected] : kStatuses) {
        SCOPED_TRACE(status);
        // A bare 8-byte header carries the status: no payload, no retry.
        auto p = peer([status](ScriptedPeer &peer, const Received &r) {
            // The ack command is the request's command plus 1, with no payload. The status alone
            // must decide the result.
            peer.reply(r, ack(status, GvcpCommand(r.command() + 1), r.requestId()));
        });
        auto read = channel_.readRegister(0x0014);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().code, expected);
        auto write = channel_.writeRegister(0x0A00, 2);
        ASSERT_FALSE(write);
        EXPECT_EQ(write.error().code, expected);
        uint8_t buffer[8];
        auto mem = channel_.readMemory(0x0048, buffer);
        ASSERT_FALSE(mem);
        EXPECT_EQ(mem.error().code, expected);
        // Three calls and three commands: a status ack is final and never leads to a retry.
        EXPECT_EQ(p->count(), 3u);
    }
}

// 15 reads show where the counter starts and that it wraps. After 65533 the next id is 1, so
// 65534, 65535 and 0 never appear in this run.
TEST_F(GvcpChannelTest, RequestIdsStartHighAndWrapToOne) {
    auto p = peer(answerPlainly);
    for (int i = 0; i < 15; ++i) ASSERT_TRUE(channel_.readRegister(0x0A00));
    std::vector<uint16_t> ids;
    for (const auto &r : p->received()) ids.push_back(r.requestId());
    const std::vector<uint16_t> expected = {65521, 65522, 65523, 65524, 65525, 65526, 65527, 65528,
                                            65529, 65530, 65531, 65532, 65533, 1,     2};
    EXPECT_EQ(ids, expected);
}

// The first six header bytes must match exactly. The request id at bytes 6..7 varies and is
// skipped. The payload is the address and then the value, both big-endian.
TEST_F(GvcpChannelTest, RegisterCommandsOnTheWire) {
    auto p = peer(answerPlainly);
    ASSERT_TRUE(channel_.writeRegister(0x0A00, 0x00000002));
    const auto got = p->received();
    ASSERT_EQ(got.size(), 1u);
    const std::vector<uint8_t> expectedHead = {0x42, 0x01, 0x00, 0x82, 0x00, 0x08};
    EXPECT_EQ(std::vector<uint8_t>(got[0].bytes.begin(), got[0].bytes.begin() + 6), expectedHead);
    EXPECT_EQ(std::vector<uint8_t>(got[0].bytes.begin() + 8, got[0].bytes.end()),
              (std::vector<uint8_t>{0, 0, 0x0A, 0x00, 0, 0, 0, 2}));
}

TEST_F(GvcpChannelTest, SeveralRegistersInOneRead) {
    auto p = peer([](ScriptedPeer &peer, const Received &r) {
        std::vector<uint8_t> values;
        // The peer doubles each requested address: 0x08 gives 0x10, 0x0C gives 0x18 and 0x24 gives
        // 0x48. The result order therefore shows that values map back to their addresses.
        for (size_t i = 8; i + 4 <= r.bytes.size(); i += 4) {
            uint8_t v[4];
            gev::store32(v, gev::load32(r.bytes.data() + i) * 2);
            values.insert(values.end(), v, v + 4);
        }
        peer.reply(r, ack(0, GvcpCommand::ReadRegAck, r.requestId(), values));
    });
    const uint32_t addresses[] = {0x0008, 0x000C, 0x0024};
    auto values = channel_.readRegisters(addresses, 100ms, 0);
    ASSERT_TRUE(values) << values.error().text;
    EXPECT_EQ(*values, (std::vector<uint32_t>{0x10, 0x18, 0x48}));
    const auto got = p->received();
    ASSERT_EQ(got.size(), 1u);
    // The length field at bytes 4..5 is 12, which is three 4-byte addresses in one command.
    EXPECT_EQ(gev::load16(got[0].bytes.data() + 4), 12);
    // One address more than kMaxRegistersPerRead is refused with -1009.
    std::vector<uint32_t> tooMany(GvcpChannel::kMaxRegistersPerRead + 1, 0);
    EXPECT_EQ(channel_.readRegisters(tooMany, 100ms, 0).error().code, -1009);
}

TEST_F(GvcpChannelTest, UnalignedRegisterRefusedBeforeSending) {
    auto p = peer(answerPlainly);
    auto r = channel_.readRegister(0x0A03);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, -1009);
    EXPECT_FALSE(channel_.writeRegister(0x0A02, 1));
    // The pause lets any stray datagram reach the peer before its count is checked to be 0.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(p->count(), 0u);
}

TEST_F(GvcpChannelTest, ReadMemoryOfOddLengthAsksWholeWordsAndFillsOnlyTheBuffer) {
    auto p = peer(answerPlainly);
    uint8_t buffer[16];
    std::memset(buffer, 0xEE, sizeof buffer);
    // A 10-byte read is asked for as 12 bytes, which is three whole words. The 0xEE bytes from
    // index 10 on show that the extra two bytes never land in the caller's buffer.
    auto n = channel_.readMemory(0x0200, std::span<uint8_t>(buffer, 10));
    ASSERT_TRUE(n) << n.error().text;
    EXPECT_EQ(*n, 10u);
    const auto got = p->received();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(gev::load16(got[0].bytes.data() + 14), 12);  // three words asked
    for (int i = 0; i < 10; ++i) EXPECT_EQ(buffer[i], i);
    for (int i = 10; i < 16; ++i) EXPECT_EQ(buffer[i], 0xEE) << "written past the caller's buffer at " << i;
}

TEST_F(GvcpChannelTest, ReadMemoryAnswerShorterThanAskedIsRejected) {
    auto p = peer([](ScriptedPeer &peer, const Received &r) {
        // Echoes the address but carries only 4 of the bytes asked.
        std::vector<uint8_t> payload(r.bytes.begin() + 8, r.bytes.begin() + 12);
        payload.insert(payload.end(), {1, 2, 3, 4});
        peer.reply(r, ack(0, GvcpCommand::ReadMemAck, r.requestId(), payload));
    });
    uint8_t buffer[64];
    // The buffer asks for 64 bytes, but the ack carries only 4. The short answer must fail with
    // -1001 rather than return a partial count.
    auto n = channel_.readMemory(0x0200, buffer);
    ASSERT_FALSE(n);
    EXPECT_EQ(n.error().code, -1001);
}

TEST_F(GvcpChannelTest, LongMemoryTransfersGoInChunksWithTheirOwnIds) {
    auto p = peer(answerPlainly);
    // 560 bytes are 140 words. The write goes out as 132 words (528 bytes) and then 8 words. The
    // second chunk's address is advanced by 528 and its request id by 1.
    std::vector<uint8_t> data(140 * 4, 0x5A);
    auto words = channel_.writeMemory(0x10000, data);
    ASSERT_TRUE(words) << words.error().text;
    EXPECT_EQ(*words, 140u);
    auto got = p->received();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].bytes.size(), 12u + 132 * 4);
    EXPECT_EQ(got[1].bytes.size(), 12u + 8 * 4);
    EXPECT_EQ(gev::load32(got[1].bytes.data() + 8), 0x10000u + 132 * 4);
    EXPECT_EQ(uint16_t(got[1].requestId() - got[0].requestId()), 1);

    // received() still holds the two write commands, so the read's chunks are at indexes 2 and 3.
    // 600 bytes split into 528 and 72.
    std::vector<uint8_t> back(600);
    auto n = channel_.readMemory(0x20000, back);
    ASSERT_TRUE(n);
    EXPECT_EQ(*n, 600u);
    got = p->received();
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(gev::load16(got[2].bytes.data() + 14), 528);
    EXPECT_EQ(gev::load16(got[3].bytes.data() + 14), 72);
}

TEST_F(GvcpChannelTest, PendingTimeHoldsForLaterChunksOfTheSameCall) {
    // The first chunk gets a 500 ms pending time (0x01F4). The second is answered after 250 ms,
    // which is beyond the 100 ms setting. Success after two sends shows that the device's time
    // carries over to later chunks of the same call.
    auto p = peer([](ScriptedPeer &peer, const Received &r) {
        if (peer.count() == 1) {
            peer.reply(r, ack(0, GvcpCommand::PendingAck, r.requestId(), {0, 0, 0x01, 0xF4}));  // 500 ms
            std::this_thread::sleep_for(200ms);
            answerPlainly(peer, r);
        } else {
            // Slower than the 100 ms setting but within the device's 500 ms.
            std::this_thread::sleep_for(250ms);
            answerPlainly(peer, r);
        }
    });
    // 1000 bytes exceed one 528-byte chunk, so the read takes two transactions.
    std::vector<uint8_t> buffer(1000);
    auto n = channel_.readMemory(0x0200, buffer);
    ASSERT_TRUE(n) << n.error().text;
    EXPECT_EQ(p->count(), 2u);
}

// A channel that never connected fails every transaction with -10001.
TEST(GvcpChannelOffline, TransactionsWithoutSocketFail) {
    GvcpChannel channel;
    auto r = channel.readRegister(0x0000);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, -10001);
    EXPECT_EQ(channel.writeRegister(0x0000, 0).error().code, -10001);
}

}  // namespace
