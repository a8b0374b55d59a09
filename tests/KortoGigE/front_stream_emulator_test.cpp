// Streaming from our device emulator (5 % of packets dropped, test packets up to 8000 bytes) through the
// front's exports.
#include "front_stream_fixture.h"

namespace {

// The emulator's own registers (big-endian).
constexpr uint64_t kAcquisitionStart = 0x00010024;
// stopAsTheViewerDoes writes 1 here to stop the emulator's acquisition.
constexpr uint64_t kAcquisitionStop = 0x00010028;
constexpr size_t kFrameBytes = 640 * 480;
// After openStream, the low 16 bits of this register's big-endian value hold the negotiated packet
// size.
constexpr uint64_t kScps0 = 0x0D04;

// System port settings and adapter options as the module numbers them.
constexpr uint64_t kMtuOptimize = 3;
// These are written through the system's port in SetUp and enable the packet-size search with its
// time-out and step.
constexpr uint64_t kMtuOptimizeTimeout = 4;
constexpr uint64_t kMtuOptimizeStep = 5;
// This adapter option is written through the interface's port before the stream opens: 1 enables
// resend, 0 disables it.
constexpr uint64_t kStreamPacketRetrans = 9;
constexpr uint64_t kStreamKernelBypass = 18;

class FrontStreamEmulator : public FrontStream {
protected:
    void SetUp() override {
        FrontStream::SetUp();
        // The base SetUp may have skipped or failed before opening the system, and writing
        // settings then would use a null handle.
        if (IsSkipped() || HasFatalFailure()) return;
        writeSystemSetting(kMtuOptimize, 1);
        writeSystemSetting(kMtuOptimizeTimeout, 150);
        writeSystemSetting(kMtuOptimizeStep, 100);
    }
    /// Streams 40 frames; counts those complete and those with recovered packets.
    void stream40(int &complete, int &incomplete, int &resent) {
        // The stream is started before the emulator is told to send, so the first frames already
        // find queued buffers.
        ASSERT_EQ(DSStartAcquisition(stream_, ACQ_START_FLAGS_DEFAULT, 0), GC_ERR_SUCCESS);
        writeRegister(kAcquisitionStart, 1, true);
        for (int i = 0; i < 40; ++i) {
            BUFFER_HANDLE h = next();
            ASSERT_NE(h, nullptr) << "frame " << i;
            // A frame must be either complete with no missing packets or marked as missing
            // packets. Any other status fails the test.
            const uint64_t status = bufferInfo(h, BUFFER_INFO_STATUS);
            if (status == BUFFER_STATUS_COMPLETE) {
                ++complete;
                EXPECT_EQ(bufferInfo(h, 1006), 0u) << "a complete frame has no missing packets";
            } else {
                ++incomplete;
                EXPECT_EQ(status, uint64_t(BUFFER_STATUS_MISSING_PACKETS));
            }
            resent += (bufferInfo(h, 1004) & 0x02) != 0;
            // Each buffer is queued again at once, so the 8 announced buffers cycle through all 40
            // frames.
            ASSERT_EQ(DSQueueBuffer(stream_, h), GC_ERR_SUCCESS);
        }
    }
};

/// The adapter's kernel-bypass option off and on: jumbo packets span several AF_XDP frames.
class FrontStreamPaths : public FrontStreamEmulator, public ::testing::WithParamInterface<bool> {};

// With resend on, the emulator's 5 % loss must be fully recovered: no incomplete frame, at least
// one resent frame and a non-zero recovered count. The negotiated size must reach the emulator's
// 8000-byte maximum.
TEST_P(FrontStreamPaths, ResentFramesCompleteAndThePacketSizeIsTheLargestThatPasses) {
    writeAdapterOption(kStreamPacketRetrans, 1);
    writeAdapterOption(kStreamKernelBypass, GetParam() ? 1 : 0);
    openStream(8, kFrameBytes);
    // The register is big-endian, so it is swapped before the packet-size field is masked out.
    EXPECT_EQ(__builtin_bswap32(readRegister(kScps0)) & 0xFFFF, 8000u);
    int complete = 0, incomplete = 0, resent = 0;
    stream40(complete, incomplete, resent);
    EXPECT_EQ(incomplete, 0);
    EXPECT_GT(resent, 0);
    EXPECT_GT(streamInfo(1005), 0u) << "packets recovered by resend";
    stopAsTheViewerDoes(kAcquisitionStop, 1, true);
}

// The parameter's name becomes the test's suffix, On or Off.
INSTANTIATE_TEST_SUITE_P(KernelBypass, FrontStreamPaths, ::testing::Bool(),
                         [](const auto &info) { return info.param ? "On" : "Off"; });

// With resend off, the same loss must leave some frames incomplete, and none may be marked as
// resent.
TEST_F(FrontStreamEmulator, WithoutResendIncompleteFramesAreReportedAsSuch) {
    writeAdapterOption(kStreamPacketRetrans, 0);
    openStream(8, kFrameBytes);
    int complete = 0, incomplete = 0, resent = 0;
    stream40(complete, incomplete, resent);
    EXPECT_GT(incomplete, 0);
    EXPECT_EQ(resent, 0);
    EXPECT_EQ(streamInfo(1004), 0u);
    stopAsTheViewerDoes(kAcquisitionStop, 1, true);
}

// The waiter blocks with no time limit. EventKill after 100 ms must wake it with no data. A later
// read with a 15-byte size, smaller than NewBufferData, is refused as an invalid parameter.
TEST_F(FrontStreamEmulator, EventKillWakesAWaitingGetData) {
    openStream(2, kFrameBytes);
    GC_ERROR result = GC_ERR_SUCCESS;
    std::thread waiter([&] {
        NewBufferData data{};
        size_t size = sizeof data;
        result = EventGetData(event_, &data, &size, ~0ull);
    });
    std::this_thread::sleep_for(100ms);
    ASSERT_EQ(EventKill(event_), GC_ERR_SUCCESS);
    waiter.join();
    EXPECT_EQ(result, GC_ERR_NO_DATA);
    NewBufferData data{};
    size_t size = 15;
    EXPECT_EQ(EventGetData(event_, &data, &size, 10), GC_ERR_INVALID_PARAMETER);
}

}  // namespace
