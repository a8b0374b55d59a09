// GVSP datagrams into the stream receiver through its socket, in a network namespace of the target's own:
// frames assembled into the caller's buffers, which nothing may write past.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <thread>
#include <vector>

#include "fuzz_input.h"
#include "gvsp_device.h"
#include "ktfilter/ktfilter.h"
#include "private_network.h"

namespace {

constexpr uint16_t kHostPort = 40000;
constexpr size_t kGuard = 256;
constexpr uint8_t kGuardByte = 0xA5;
int gSender = -1;
in_addr_t gLoopback = 0;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::enterPrivateNetwork();
    gLoopback = htonl(INADDR_LOOPBACK);
    gSender = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = gLoopback;
    if (gSender < 0 || bind(gSender, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::FuzzInput in(data, size);
    static constexpr uint32_t kPacketSizes[] = {576, 1000, 1500, 4000, 9000};
    const uint32_t packetSize = kPacketSizes[in.take<uint8_t>() % 5];
    const bool resend = in.flag();
    const size_t buffers = 1 + in.take<uint8_t>() % 3;
    const size_t bufferSize = 1 + in.take<uint16_t>() % 32768;

    ktfilter::STREAM_OPEN_INFO info =
        ktfilter::test::makeOpenInfo(gLoopback, gLoopback, kHostPort, packetSize, uint32_t(bufferSize), resend, 20, 200);
    ktfilter::CFltStream *stream = nullptr;
    if (!KtFltOpenStream(&info, &stream)) return 0;
    // One allocation per buffer with guard bytes on both sides of the part handed over.
    std::vector<std::vector<uint8_t>> memory(buffers, std::vector<uint8_t>(bufferSize + 2 * kGuard, kGuardByte));
    for (auto &m : memory) (void)KtFltPutBuffer(stream, m.data() + kGuard, int(bufferSize));

    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = gLoopback;
    to.sin_port = htons(kHostPort);
    uint64_t sent = 0;
    while (!in.empty() && sent < 512) {
        const auto d = in.slice(9000);
        if (sendto(gSender, d.data(), d.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to) >= 0) ++sent;
    }
    // Until the receiver has taken every datagram (bounded), handing frames back as they come.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    for (;;) {
        void *buffer = nullptr;
        unsigned status = 0;
        ktfilter::FLT_IMAGE_INFO image{};
        while (KtFltGetImage(stream, 0, &buffer, &status, &image)) (void)KtFltFreeBuffer(stream, uint64_t(buffer));
        ktfilter::STREAM_STATISTICS s{};
        if (!KtFltGetStatistics(stream, &s) || s.packetsReceived >= sent || std::chrono::steady_clock::now() > deadline)
            break;
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    KtFltCloseStream(stream);
    for (const auto &m : memory)
        for (size_t i = 0; i < kGuard; ++i)
            if (m[i] != kGuardByte || m[kGuard + bufferSize + i] != kGuardByte) std::abort();
    return 0;
}
