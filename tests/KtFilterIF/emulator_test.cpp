// Frames from our GigE Vision device emulator with injected packet loss, through the KtFilterIF exports, on
// the socket path and on the kernel-bypass path.
#include <arpa/inet.h>
#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "gvcp_control.h"
#include "ktfilter/ktfilter.h"
#include "receive_path.h"

namespace ktfilter::test {
namespace {

// The emulator's own registers (its description file maps them).
constexpr uint32_t kAcquisitionStart = 0x00010024;
constexpr uint32_t kAcquisitionStop = 0x00010028;
// Passed both to the open record and to the emulator's stream channel, so the two sides agree on
// packet size.
constexpr uint32_t kPacketSize = 1500;
constexpr size_t kFrameBytes = 640 * 480;  // its default Mono8 image

// Each test runs once per receive path through the instantiation at the end.
class EmulatorStream : public ::testing::TestWithParam<ReceivePath> {
protected:
    // Missing network variables or a missing emulator binary make the test skip rather than fail.
    void SetUp() override {
        const char *host = std::getenv("QUILLON_TESTNET_HOST_IP");
        const char *peer = std::getenv("QUILLON_TESTNET_PEER_IP");
        const char *peerIf = std::getenv("QUILLON_TESTNET_PEER_IF");
        if (!host || !peer || !peerIf) GTEST_SKIP() << "not inside the test network";
        program_ = programFolder() + "/gev-emulator";
        struct stat st;
        if (stat(program_.c_str(), &st) != 0) GTEST_SKIP() << "gev-emulator is not built beside the test";
        hostIp_ = ipOf(host);
        cameraIp_ = ipOf(peer);
        peerIf_ = peerIf;
    }
    // Acquisition is stopped with a single attempt before the stream is closed, then the emulator
    // process is ended; each step runs only if start got that far.
    void TearDown() override {
        if (control_) control_->writeReg(kAcquisitionStop, 1, 1);
        if (stream_) KtFltCloseStream(stream_);
        peer_.reset();
    }
    // Starts the emulator with 5 % of its packets dropped, opens the stream and starts acquisition.
    void start(bool resend) {
        // Loss is injected by the emulator itself; the long heartbeat timeout keeps it from
        // dropping our control during the test.
        peer_ = std::make_unique<PeerProcess>(std::vector<std::string>{program_, "--interface", peerIf_,
                                                                       "--drop-rate", "0.05", "--fps", "60",
                                                                       "--heartbeat-ms", "60000"});
        ASSERT_TRUE(peer_->started());
        control_ = std::make_unique<Control>(hostIp_, cameraIp_);
        ASSERT_TRUE(control_->takeControl()) << "the emulator does not answer";

        const uint16_t port = 49152;
        // The 200 fills the maxRetransMs argument; the image timeout keeps its 3000 ms default.
        STREAM_OPEN_INFO info = makeOpenInfo(cameraIp_, hostIp_, port, kPacketSize, kFrameBytes, resend, 200);
        ASSERT_EQ(KtFltOpenStream(&info, &stream_), 1) << KtFltGetLastError();
        // Eight buffers, each one full frame, are queued before any packet can arrive.
        buffers_.assign(8, std::vector<uint8_t>(kFrameBytes));
        for (auto &b : buffers_)
            ASSERT_EQ(KtFltPutBuffer(stream_, b.data(), int(b.size())), 1);
        USE_PATH_OR_SKIP(stream_, GetParam());
        // The camera is pointed at the port only after the stream is open and has buffers, so the
        // first frames are not lost for lack of a receiver.
        ASSERT_TRUE(control_->pointStream(hostIp_, port, kPacketSize));
        ASSERT_TRUE(control_->writeReg(kAcquisitionStart, 1));
    }
    // EXPECT instead of ASSERT, because a fatal assertion cannot return a value.
    STREAM_STATISTICS stats() {
        STREAM_STATISTICS s{};
        EXPECT_EQ(KtFltGetStatistics(stream_, &s), 1);
        return s;
    }

    std::string program_, peerIf_;
    in_addr_t hostIp_ = 0, cameraIp_ = 0;
    std::unique_ptr<PeerProcess> peer_;
    std::unique_ptr<Control> control_;
    CFltStream *stream_ = nullptr;
    std::vector<std::vector<uint8_t>> buffers_;
};

TEST_P(EmulatorStream, WithResendEveryFrameCompletesAfterItsLostPacketsAreSentAgain) {
    start(true);
    // A skip or fatal failure inside start only leaves start, so the test must check and return
    // itself.
    if (IsSkipped() || HasFatalFailure()) return;
    int resent = 0;
    for (int i = 0; i < 60; ++i) {
        void *buffer = nullptr;
        unsigned status = 99;
        FLT_IMAGE_INFO image{};
        // Waits up to 3000 ms for each frame; every buffer is handed back below so the eight keep
        // circulating.
        ASSERT_EQ(KtFltGetImage(stream_, 3000, &buffer, &status, &image), 1) << "frame " << i;
        EXPECT_EQ(status, BUFFER_STATUS_COMPLETE) << "block " << image.blockId;
        EXPECT_EQ(+image.packetsMissing, 0u);
        if (image.resendFlags & FLT_FRAME_RESEND_REQUESTED) {
            // A requested resend must also be marked as succeeded, since the frame is complete.
            EXPECT_EQ(+image.resendFlags, FLT_FRAME_RESEND_REQUESTED | FLT_FRAME_RESEND_SUCCEEDED);
            ++resent;
        }
        ASSERT_EQ(KtFltFreeBuffer(stream_, reinterpret_cast<uint64_t>(buffer)), 1);
    }
    // With 5 % loss nearly every frame of 212 packets loses some.
    EXPECT_GE(resent, 50);
    STREAM_STATISTICS s = stats();
    EXPECT_GT(+s.packetsResentRecovered, 0u);
    EXPECT_EQ(+s.imagesIncomplete, 0u);
    EXPECT_EQ(+s.imagesLost, 0u);
    // The statistics report the socket path exactly when the test was instantiated for it.
    EXPECT_EQ(s.receivePath == KTFLT_PATH_SOCKET, GetParam() == ReceivePath::Socket);
}

TEST_P(EmulatorStream, WithoutResendIncompleteFramesAreNeverReportedComplete) {
    start(false);
    if (IsSkipped() || HasFatalFailure()) return;
    int incomplete = 0;
    for (int i = 0; i < 30; ++i) {
        void *buffer = nullptr;
        unsigned status = 99;
        FLT_IMAGE_INFO image{};
        ASSERT_EQ(KtFltGetImage(stream_, 3000, &buffer, &status, &image), 1) << "frame " << i;
        // Complete exactly when nothing is missing.
        EXPECT_EQ(status == BUFFER_STATUS_COMPLETE, image.packetsMissing == 0) << "block " << image.blockId;
        // Buffers are sized for a whole frame, so a too-small-buffer status would point at the
        // receiver.
        EXPECT_NE(status, BUFFER_STATUS_INSUFFICIENT_SIZE);
        incomplete += status == BUFFER_STATUS_MISSING_PACKETS;
        ASSERT_EQ(KtFltFreeBuffer(stream_, reinterpret_cast<uint64_t>(buffer)), 1);
    }
    // With 5 % loss at least 25 of the 30 frames are expected to lose packets.
    EXPECT_GE(incomplete, 25);
    STREAM_STATISTICS s = stats();
    EXPECT_EQ(+s.resendRequestsSent, 0u);
    // At least, not equal: frames counted by the receiver but not yet fetched may add to the
    // statistic.
    EXPECT_GE(+s.imagesIncomplete, uint32_t(incomplete));
}

// pathName turns each ReceivePath into the instance's name.
INSTANTIATE_TEST_SUITE_P(Paths, EmulatorStream,
                         ::testing::Values(ReceivePath::Socket, ReceivePath::KernelBypass), pathName);

}  // namespace
}  // namespace ktfilter::test
