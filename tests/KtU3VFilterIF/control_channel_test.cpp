// The U3VCP control channel against the emulated camera: splitting, pending and stale acknowledges, faults,
// the register maps and the stream layout.
#include <cstring>
#include <numeric>

#include "KtU3VFilterIF/u3v_wire.h"
#include "u3v_fixture.h"

using namespace u3vemu;
namespace w = ktu3v::wire;

namespace {

// Expected contents of emulated memory. Byte i is the low 8 bits of (address + i) * 7, so address
// 37 gives 259 & 0xFF = 3. The tests compare reads from kUserMemory against it.
std::vector<uint8_t> pattern(uint64_t address, size_t length) {
    std::vector<uint8_t> v(length);
    for (size_t i = 0; i < length; ++i)
        v[i] = uint8_t((address + i) * 7);
    return v;
}

class ControlChannel : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(cam.open());
        // The command log is cleared after open, so each test sees only the commands its own calls
        // sent.
        cam.device->clearCommands();
    }
    int read(uint64_t address, std::vector<uint8_t> &out, int &length, unsigned timeout = 0) {
        // Prefilling with 0x55 makes bytes the handler wrote distinguishable from bytes it left
        // alone. length is passed in and out.
        out.assign(size_t(length), 0x55);
        return cam.handler->u3v_R_memory(address, out.data(), &length, timeout);
    }
    EmulatedCamera cam;
};

} // namespace

TEST_F(ControlChannel, RegisterMapsAreRead) {
    CKtUsbHandler &h = *cam.handler;
    // These are the emulated camera's default values, read from its register maps during open.
    EXPECT_EQ(h.MaxDeviceResponseTime(), 200u);
    EXPECT_EQ(h.MaxAckTransferLength(), 1024u);
    EXPECT_EQ(h.MaxCommandTransferLength(), 1024u);
    EXPECT_TRUE(h.DeviceCapability().SbrmSupported);
    EXPECT_TRUE(h.DeviceCapability().WrittenLengthField);
    EXPECT_TRUE(h.U3vcpCapability().SirmAvailable);
    EXPECT_TRUE(h.U3vcpCapability().EirmAvailable);
    uint64_t sbrm = 0, sirm = 0, eirm = 0;
    h.GetSBRMAddress(&sbrm);
    h.GetSIRMAddress(&sirm);
    h.GetEIRMAddress(&eirm);
    EXPECT_EQ(sbrm, kSbrmAddress);
    EXPECT_EQ(sirm, kSirmAddress);
    EXPECT_EQ(eirm, kEirmAddress);
    EXPECT_EQ(h.SirmInfo().RequiredPayloadSize, 4096u);
    EXPECT_EQ(h.SirmInfo().RequiredLeaderSize, 52u);
    EXPECT_EQ(h.SirmInfo().RequiredTrailerSize, 32u);
    EXPECT_EQ(h.GetAlignmentBytes(), 64u);
    EXPECT_EQ(h.EirmInfo().MaximumEventTransferLength, 1024u);
}

TEST_F(ControlChannel, LargeReadIsSplitAtTheAcknowledgeLimit) {
    std::vector<uint8_t> data;
    int length = 10000;
    // This reads 10000 bytes starting 3 bytes past kUserMemory. A 1024-byte acknowledge with a
    // 12-byte header carries 1012 data bytes, so nine full chunks make 9108 bytes and the tenth
    // carries 892.
    ASSERT_EQ(read(kUserMemory + 3, data, length), 0);
    EXPECT_EQ(length, 10000);
    EXPECT_EQ(data, pattern(kUserMemory + 3, 10000));
    const auto commands = cam.device->commands();
    ASSERT_EQ(commands.size(), 10u);
    for (size_t i = 0; i < commands.size(); ++i) {
        EXPECT_EQ(commands[i].command, w::kCmdReadMem);
        EXPECT_EQ(commands[i].address, kUserMemory + 3 + i * 1012);
        EXPECT_EQ(commands[i].length, i < 9 ? 1012u : 892u);
        // Addresses advance by exactly one chunk each time, and each chunk gets a new request id.
        if (i) {
            EXPECT_NE(commands[i].requestId, commands[i - 1].requestId);
        }
    }
}

TEST_F(ControlChannel, LargeWriteIsSplitAtTheCommandLimit) {
    std::vector<uint8_t> data = pattern(12345, 3000);
    int length = 3000;
    // With a 1024-byte command limit, 3000 bytes go out as 1004 + 1004 + 992.
    ASSERT_EQ(cam.handler->u3v_W_memory(kUserMemory, data.data(), &length), 0);
    EXPECT_EQ(length, 3000);
    EXPECT_EQ(cam.device->peek(kUserMemory, 3000), data);
    const auto commands = cam.device->commands();
    ASSERT_EQ(commands.size(), 3u);
    EXPECT_EQ(commands[0].length, 1004u);
    EXPECT_EQ(commands[1].length, 1004u);
    EXPECT_EQ(commands[2].length, 992u);
}

TEST(ControlChannelLimits, OverlargeReportedLengthsAreBoundByTheLengthField) {
    DeviceConfig config;
    config.maxAckTransfer = 0xFFFFFFFF;
    config.maxCommandTransfer = 0xFFFFFFFF;
    EmulatedCamera cam(config);
    ASSERT_TRUE(cam.open());
    // A reported 0xFFFFFFFF is cut to a 12-byte header plus 0xFFFF, the most the length field
    // allows per chunk.
    EXPECT_EQ(cam.handler->MaxAckTransferLength(), 12u + 0xFFFF);
    cam.device->clearCommands();
    std::vector<uint8_t> data(100000);
    int length = 100000;
    ASSERT_EQ(cam.handler->u3v_R_memory(kUserMemory, data.data(), &length, 0), 0);
    EXPECT_EQ(data, pattern(kUserMemory, 100000));
    const auto commands = cam.device->commands();
    // 100000 bytes split as 65535 plus 34465, so exactly two commands are sent.
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[0].length, 0xFFFFu);
}

// Without a written-length field in the acknowledge, the full requested length is still reported
// as written.
TEST(ControlChannelWrite, DeviceWithoutWrittenLengthFieldIsAccepted) {
    DeviceConfig config;
    config.writtenLengthField = false;
    EmulatedCamera cam(config);
    ASSERT_TRUE(cam.open());
    std::vector<uint8_t> data(100, 0x3C);
    int length = 100;
    EXPECT_EQ(cam.handler->u3v_W_memory(kUserMemory, data.data(), &length), 0);
    EXPECT_EQ(length, 100);
    EXPECT_EQ(cam.device->peek(kUserMemory, 100), data);
}

TEST(ControlChannelPending, PendingAcknowledgeExtendsTheWaitWithoutResend) {
    DeviceConfig config;
    config.maxDeviceResponseMs = 100;
    EmulatedCamera cam(config);
    ASSERT_TRUE(cam.open());
    cam.device->clearCommands();
    // The answer comes well after the device's own response time, within the time the PENDING_ACK gives.
    cam.device->planAcks({{AckFault::Pending, 2000, 400, 0}});
    std::vector<uint8_t> data(64);
    int length = 64;
    ASSERT_EQ(cam.handler->u3v_R_memory(kUserMemory, data.data(), &length, 0), 0);
    EXPECT_EQ(data, pattern(kUserMemory, 64));
    // A single command proves that the wait was extended rather than the command sent again.
    EXPECT_EQ(cam.device->commands().size(), 1u);
}

TEST(ControlChannelPending, LateAnswerTimesOutAndIsSkippedByTheNextCommand) {
    DeviceConfig config;
    config.maxDeviceResponseMs = 100;
    EmulatedCamera cam(config);
    ASSERT_TRUE(cam.open());
    cam.device->clearCommands();
    // Both planned answers arrive late, and the first read, with timeout 0, gives up before its
    // answer comes.
    cam.device->planAcks({{AckFault::Late, 0, 150, 0}, {AckFault::Late, 0, 300, 0}});
    std::vector<uint8_t> data(16, 0x77);
    int length = 16;
    EXPECT_EQ(cam.handler->u3v_R_memory(kUserMemory, data.data(), &length, 0), U3V_ERR_TIMEOUT);
    EXPECT_EQ(length, 16); // untouched after a time-out
    EXPECT_EQ(data, std::vector<uint8_t>(16, 0x77));
    // The first answer arrives while the second command waits for its own, later one.
    length = 16;
    // This read must pass over the first command's answer, which arrives now, by its request id
    // and wait for its own answer; timeout 1000 leaves room for that.
    EXPECT_EQ(cam.handler->u3v_R_memory(kUserMemory + 100, data.data(), &length, 1000), 0);
    EXPECT_EQ(data, pattern(kUserMemory + 100, 16));
}

TEST_F(ControlChannel, StaleAcknowledgeIsSkipped) {
    // The stale answer carries a request id that does not match, and the handler waits on for the
    // matching answer without resending.
    cam.device->planAcks({{AckFault::Stale}});
    std::vector<uint8_t> data;
    int length = 32;
    ASSERT_EQ(read(kUserMemory, data, length), 0);
    EXPECT_EQ(data, pattern(kUserMemory, 32)); // not the stale answer's 0xEE bytes
    EXPECT_EQ(cam.device->commands().size(), 1u);
}

TEST_F(ControlChannel, BadAcknowledgesAreErrorsAndTheChannelRecovers) {
    struct Case {
        const char *name;
        AckPlan plan;
        int result;
    } cases[] = {
        {"bad prefix", {AckFault::BadPrefix}, U3V_ERR_BAD_ACK},
        {"short", {AckFault::Short}, U3V_ERR_BAD_ACK},
        {"wrong request id", {AckFault::WrongId}, U3V_ERR_BAD_ACK},
        {"length field", {AckFault::WrongLength}, U3V_ERR_BAD_ACK},
        {"device status", {AckFault::Status, 0, 0, w::kStatusBusy}, w::kStatusBusy},
        {"no answer", {AckFault::Drop}, U3V_ERR_TIMEOUT},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        cam.device->planAcks({c.plan});
        std::vector<uint8_t> data;
        int length = 16;
        // A bad prefix, a short acknowledge, a wrong request id or a wrong length field each give
        // U3V_ERR_BAD_ACK. A device status is returned as it stands, and no answer at all gives a
        // time-out.
        EXPECT_EQ(read(kUserMemory, data, length, 100), c.result);
        // A time-out leaves length as it was, as LateAnswerTimesOut shows, so only the other
        // faults are checked for 0.
        if (c.result != U3V_ERR_TIMEOUT) {
            EXPECT_EQ(length, 0);
        }
        length = 16;
        // A normal read right after each fault must succeed, so the fault leaves nothing behind
        // that disturbs the channel.
        ASSERT_EQ(read(kUserMemory + 8, data, length), 0);
        EXPECT_EQ(data, pattern(kUserMemory + 8, 16));
    }
}

TEST_F(ControlChannel, BadWriteAcknowledgesAreErrors) {
    const std::pair<AckPlan, int> cases[] = {
        {{AckFault::BadPrefix}, U3V_ERR_BAD_ACK},
        {{AckFault::WrongLength}, U3V_ERR_BAD_ACK},
        {{AckFault::Status, 0, 0, w::kStatusWriteProtect}, w::kStatusWriteProtect},
    };
    for (const auto &[plan, result] : cases) {
        // Every write fault, a device status included, reports 0 bytes written.
        cam.device->planAcks({plan});
        std::vector<uint8_t> data(40, 0x11);
        int length = 40;
        EXPECT_EQ(cam.handler->u3v_W_memory(kUserMemory, data.data(), &length), result);
        EXPECT_EQ(length, 0);
    }
}

TEST_F(ControlChannel, FailureAfterSomeChunksReportsWhatWasRead) {
    // Two normal acknowledges are planned, then a failing status on the third chunk.
    cam.device->planAcks({{}, {}, {AckFault::Status, 0, 0, w::kStatusInvalidAddress}});
    std::vector<uint8_t> data;
    int length = 3000;
    EXPECT_EQ(read(kUserMemory, data, length), w::kStatusInvalidAddress);
    // Two chunks of 1012 bytes arrived, so 2024 is reported. The rest of the buffer comes back
    // zeroed, not at the 0x55 prefill.
    EXPECT_EQ(length, 2024);
    EXPECT_TRUE(std::equal(data.begin(), data.begin() + 2024, pattern(kUserMemory, 2024).begin()));
    EXPECT_TRUE(std::all_of(data.begin() + 2024, data.end(), [](uint8_t b) { return b == 0; }));
}

TEST_F(ControlChannel, RequestIdsNeverRepeatAcrossTheWrap) {
    uint8_t b[4];
    // 0x10004 reads, four more than a 16-bit id space holds, force the request id to wrap at least
    // once.
    for (int i = 0; i < 0x10004; ++i) {
        int length = 4;
        ASSERT_EQ(cam.handler->u3v_R_memory(kUserMemory, b, &length, 0), 0) << "command " << i;
    }
    const auto commands = cam.device->commands();
    for (size_t i = 1; i < commands.size(); ++i) {
        ASSERT_NE(commands[i].requestId, commands[i - 1].requestId) << "command " << i;
        // Consecutive ids differ even across the wrap, and 0xFFFF is never used.
        ASSERT_NE(commands[i].requestId, 0xFFFF);
    }
}

TEST(ControlChannelClosed, CallsWithoutAnOpenDeviceDoNothing) {
    EmulatedCamera cam;
    uint8_t b[4];
    int length = 4;
    // Without an open device, reads and writes report no endpoint and the setup calls fail.
    EXPECT_EQ(cam.handler->u3v_R_memory(0, b, &length, 0), U3V_ERR_NO_ENDPOINT);
    EXPECT_EQ(cam.handler->u3v_W_memory(0, b, &length), U3V_ERR_NO_ENDPOINT);
    EXPECT_FALSE(cam.handler->Get_SBRM_SIRM_EIRM_Address_From_Camera());
    EXPECT_EQ(cam.handler->Prepare_SIRM(1 << 20), 0);
    EXPECT_FALSE(cam.handler->SetFlag(1, true));
}

struct LayoutCase {
    // Payload size, alignment exponent (the alignment is 1 << exponent) and the maximum transfer
    // passed to Prepare_SIRM, followed by the expected transfer size, count and two final sizes.
    uint64_t payload;
    uint8_t exponent;
    uint32_t maxTransfer;
    uint32_t size, count, final1, final2;
};

TEST(PrepareSirm, LayoutsAreAlignedAndCoverThePayload) {
    // With 64-byte alignment, 5000000 takes four 1048576-byte transfers (4194304) and leaves
    // 805696, a multiple of 64, as final1. One byte more goes into a second final transfer rounded
    // up to 64. Below one transfer, the count is 0 and the finals hold everything. With 1024-byte
    // alignment and a 1000000 maximum, the size rounds down to 999424. Three of those make
    // 2998272, and the 1728 left split as 1024 plus 704 rounded up to 1024.
    const LayoutCase cases[] = {
        {5000000, 6, 1048576, 1048576, 4, 805696, 0},  // aligned remainder
        {5000001, 6, 1048576, 1048576, 4, 805696, 64}, // the unaligned byte goes into a second final transfer
        {4096, 6, 1048576, 0, 0, 4096, 0},             // smaller than one transfer
        {4100, 6, 1048576, 0, 0, 4096, 64},
        {40, 6, 1048576, 0, 0, 0, 64},
        {3000000, 10, 1000000, 999424, 3, 1024, 1024}, // transfers stay within the maximum size
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.payload);
        DeviceConfig config;
        config.payloadSize = c.payload;
        config.alignmentExponent = c.exponent;
        EmulatedCamera cam(config);
        ASSERT_TRUE(cam.open());
        ASSERT_EQ(cam.handler->Prepare_SIRM(c.maxTransfer), 1);
        const U3V_SIRM_INFO &s = cam.handler->SirmInfo();
        EXPECT_EQ(s.PayloadTransferSize, c.size);
        EXPECT_EQ(s.PayloadTransferCount, c.count);
        EXPECT_EQ(s.PayloadFinalTransfer1Size, c.final1);
        EXPECT_EQ(s.PayloadFinalTransfer2Size, c.final2);
        EXPECT_EQ(s.MaximumLeaderSize % (1u << c.exponent), 0u);
        // Because final2 is rounded up, the layout may exceed the payload but never falls short of
        // it.
        EXPECT_GE(uint64_t(s.PayloadTransferSize) * s.PayloadTransferCount + s.PayloadFinalTransfer1Size +
                      s.PayloadFinalTransfer2Size,
                  c.payload);

        // The computed layout is written into the camera's SIRM registers and read back here.
        ASSERT_TRUE(cam.handler->Set_SIRM_Info_To_Camera());
        EXPECT_EQ(cam.device->reg32(kSirmAddress + w::kSirmPayloadTransferSize), c.size);
        EXPECT_EQ(cam.device->reg32(kSirmAddress + w::kSirmPayloadTransferCount), c.count);
        EXPECT_EQ(cam.device->reg32(kSirmAddress + w::kSirmFinalTransfer1Size), c.final1);
        EXPECT_EQ(cam.device->reg32(kSirmAddress + w::kSirmFinalTransfer2Size), c.final2);
        EXPECT_EQ(cam.device->reg32(kSirmAddress + w::kSirmMaxLeaderSize), s.MaximumLeaderSize);
        EXPECT_EQ(cam.device->reg32(kSirmAddress + w::kSirmMaxTrailerSize), s.MaximumTrailerSize);
    }
}

TEST(PrepareSirm, UnusableSizesAreRefused) {
    // A zero payload and one of 2^32 bytes, which does not fit in 32 bits, are refused, as is a
    // zero maximum transfer below.
    for (uint64_t payload : {uint64_t(0), uint64_t(0x100000000)}) {
        DeviceConfig config;
        config.payloadSize = payload;
        EmulatedCamera cam(config);
        ASSERT_TRUE(cam.open());
        EXPECT_EQ(cam.handler->Prepare_SIRM(1 << 20), 0);
    }
    EmulatedCamera cam;
    ASSERT_TRUE(cam.open());
    EXPECT_EQ(cam.handler->Prepare_SIRM(0), 0);
}

TEST_F(ControlChannel, StreamEnableFlag) {
    EXPECT_TRUE(cam.handler->SetFlag(1, true));
    // Flag 1 is the stream-enable value of the SIRM control register: it is 1 when set and 0 when
    // cleared.
    EXPECT_EQ(cam.device->reg32(kSirmAddress + w::kSirmControl), 1u);
    EXPECT_TRUE(cam.handler->SetFlag(1, false));
    EXPECT_EQ(cam.device->reg32(kSirmAddress + w::kSirmControl), 0u);
    // Flags other than 1 raise an error text, and a device status on the control write raises a
    // text of its own.
    EXPECT_EQ(raisedText([&] { cam.handler->SetFlag(2, true); }), "U3V_Streaming::SetFlag - unhandled flag");
    cam.device->planAcks({{AckFault::Status, 0, 0, w::kStatusWriteProtect}});
    EXPECT_EQ(raisedText([&] { cam.handler->SetFlag(1, true); }), "Error setting SIRM control register");
}
