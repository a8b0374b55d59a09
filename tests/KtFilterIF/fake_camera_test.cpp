// Frames from aravis's fake GigE Vision camera, received through the KtFilterIF exports inside the test
// network, on the socket path and on the kernel-bypass path.
#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>

#include "gev/gvcp.h"
#include "gvcp_control.h"
#include "ktfilter/ktfilter.h"
#include "receive_path.h"

namespace ktfilter::test {
namespace {

// Registers of the fake camera's own description file.
constexpr uint32_t kAcquisitionCommand = 0x124;  // AcquisitionStart writes 1, AcquisitionStop 0
constexpr uint32_t kFramePeriodUs = 0x138;

class FakeCamera : public ::testing::TestWithParam<ReceivePath> {};

TEST_P(FakeCamera, HundredFramesArriveCompleteAndTheDeliveredCounterMatches) {
    const char *host = std::getenv("QUILLON_TESTNET_HOST_IP");
    const char *peer = std::getenv("QUILLON_TESTNET_PEER_IP");
    const char *hostIf = std::getenv("QUILLON_TESTNET_HOST_IF");
    if (!host || !peer || !hostIf) GTEST_SKIP() << "not inside the test network";
    const in_addr_t hostIp = ipOf(host), cameraIp = ipOf(peer);
    constexpr uint16_t kPort = 49152;
    constexpr uint32_t kPacketSize = 1500;
    constexpr size_t kFrameBytes = 512 * 512;  // the camera's default Mono8 image

    // The camera has no PACKETRESEND in its capabilities: resends stay off. A
    // frame is given up after the module's default 200 ms of silence: a camera
    // on a busy machine may pause that long within a frame.
    STREAM_OPEN_INFO info = makeOpenInfo(cameraIp, hostIp, kPort, kPacketSize, kFrameBytes, false, 200);
    CFltStream *stream = nullptr;
    ASSERT_EQ(KtFltOpenStream(&info, &stream), 1) << KtFltGetLastError();
    // Enough buffers for 160 ms of frames: this thread may be held up that long.
    std::vector<std::vector<uint8_t>> buffers(16, std::vector<uint8_t>(kFrameBytes));
    for (auto &b : buffers)
        ASSERT_EQ(KtFltPutBuffer(stream, b.data(), int(b.size())), 1);
    USE_PATH_OR_SKIP(stream, GetParam());

    Control control(hostIp, cameraIp);
    ASSERT_TRUE(control.takeControl());
    ASSERT_TRUE(control.pointStream(hostIp, kPort, kPacketSize));
    ASSERT_TRUE(control.writeReg(kFramePeriodUs, 10000));
    ASSERT_TRUE(control.writeReg(kAcquisitionCommand, 1));

    uint32_t complete = 0, previousBlock = 0;
    for (int i = 0; i < 100; ++i) {
        void *buffer = nullptr;
        unsigned status = 99;
        FLT_IMAGE_INFO image{};
        ASSERT_EQ(KtFltGetImage(stream, 3000, &buffer, &status, &image), 1) << "frame " << i;
        EXPECT_EQ(status, BUFFER_STATUS_COMPLETE) << "block " << image.blockId;
        EXPECT_EQ(+image.width, 512u);
        EXPECT_EQ(+image.height, 512u);
        EXPECT_EQ(+image.pixelFormat, gev::pfnc::kMono8);
        if (i > 0) {
            EXPECT_EQ(+image.blockId, previousBlock % 65535 + 1);
        }
        previousBlock = image.blockId;
        complete += status == BUFFER_STATUS_COMPLETE;
        ASSERT_EQ(KtFltFreeBuffer(stream, reinterpret_cast<uint64_t>(buffer)), 1);
    }
    // Control goes on by the kernel while the program is attached.
    EXPECT_TRUE(control.writeReg(kAcquisitionCommand, 0));
    // Frames sent before the stop still come; each counts as delivered.
    uint32_t more = 0;
    void *buffer = nullptr;
    while (KtFltGetImage(stream, 500, &buffer, nullptr, nullptr) == 1) {
        ++more;
        ASSERT_EQ(KtFltFreeBuffer(stream, reinterpret_cast<uint64_t>(buffer)), 1);
    }
    EXPECT_EQ(KtFltGetLastError(), KTFLT_ERR_TIMEOUT);
    STREAM_STATISTICS s{};
    ASSERT_EQ(KtFltGetStatistics(stream, &s), 1);
    EXPECT_EQ(complete, 100u);
    EXPECT_EQ(+s.imagesDelivered, 100u + more);
    EXPECT_EQ(+s.imagesLost, 0u);
    EXPECT_EQ(+s.imagesIncomplete, 0u);
    EXPECT_EQ(+s.packetsMalformed, 0u);
    EXPECT_EQ(+s.resendRequestsSent, 0u);
    EXPECT_EQ(s.receivePath == KTFLT_PATH_SOCKET, GetParam() == ReceivePath::Socket);
    EXPECT_EQ(KtFltCloseStream(stream), 1);
    EXPECT_TRUE(control.writeReg(gev::reg::kCcp, 0)) << "the next test takes control";
    EXPECT_EQ(xdpProgramOn(hostIf), "") << "closing the stream detaches its program";
}

INSTANTIATE_TEST_SUITE_P(Paths, FakeCamera, ::testing::Values(ReceivePath::Socket, ReceivePath::KernelBypass),
                         pathName);

}  // namespace
}  // namespace ktfilter::test
