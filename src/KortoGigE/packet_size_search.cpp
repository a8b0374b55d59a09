// The packet-size step of a stream's set-up: the adapter's MTU, or the largest size whose test packet
// arrives.
#include <algorithm>
#include <mutex>
#include <vector>

#include "gc_codes.h"
#include "gev/gvcp.h"
#include "gvcp_channel.h"
#include "image_stream.h"
#include "stream_registers.h"

namespace gige {

namespace {

// A test packet asked for at size S arrives as a UDP payload of S minus these bytes, e.g. 1500
// gives 1472.
constexpr uint32_t kIpUdpHeaderBytes = 28;
constexpr uint32_t kSmallestSize = 1436;
// A camera family that keeps its own copy of the packet size, less the headers.
constexpr uint32_t kMakerPacketSizeRegister = 0x88170;
constexpr const char *kMakerName = "Kestrana";
constexpr const char *kMakerVersion = "uC:v1.112 FPGA:v0.301e";

// FirstTest is the try at the MTU itself, Confirmation the repeat at the MTU rounded down to 4,
// and StepDown every smaller try.
enum class Phase { FirstTest, Confirmation, StepDown };

}  // namespace

// The stream socket must be connected for the test packets to arrive. Every failure closes it
// through fail; success leaves it open except when the starting size is restored.
GC_ERROR CImageStream::OptimizeStreamChannelPacketSize() {
    if (!device_ || !device_->channel || !device_->adapter) return GC_ERR_INVALID_HANDLE;
    if (Connect() != GC_ERR_SUCCESS) return GC_ERR_SOCKET;
    StreamRegisters registers(*device_->channel, device_->eventLog);
    auto fail = [&](GC_ERROR code) {
        socket_.close();
        return code;
    };

    auto current = registers.readPacketSize(channel_);
    if (!current) return fail(current.error().code);
    // Kept so that a step-down search that finds nothing can put the camera back as it was.
    const uint32_t startingSize = *current & gev::kScpsPacketSizeMask;
    if (!device_->settings) return fail(GC_ERR_SOCKET);
    const Settings &settings = *device_->settings;
    // Never more than the 16-bit field or the adapter carries.
    const uint32_t mtu = clampPacketSize(gev::kScpsPacketSizeMask, device_->adapter->mtu);

    uint32_t final = mtu;
    // With optimizing off, the MTU is written with no test packet.
    if (settings.mtuOptimize.load() == 0) {
        if (!registers.writePacketSize(channel_, mtu)) return fail(GC_ERR_SOCKET);
    } else {
        const auto timeout = std::chrono::milliseconds(settings.mtuOptimizeTimeoutMs.load());
        // The step is at least 4 bytes, so each step really shrinks the size.
        const uint32_t step = std::max<uint32_t>(settings.mtuOptimizeStepBytes.load(), 4);
        const uint32_t deviceAddress = device_->channel->device().address;
        std::vector<uint8_t> datagram(65536);
        uint32_t size = mtu;
        Phase phase = Phase::FirstTest;
        bool probedSmallest = false;
        for (;;) {
            if (!registers.writePacketSize(channel_, size | gev::kScpsFireTestPacket))
                return fail(GC_ERR_SOCKET);
            bool arrived = false;
            const auto deadline = Clock::now() + timeout;
            for (;;) {
                const auto left =
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
                if (left.count() <= 0) break;
                auto got = waitResponse(socket_, datagram, left);
                if (!got) {
                    if (got.error().is(GcError::Timeout)) break;
                    return fail(GC_ERR_SOCKET);
                }
                // Only the camera's datagrams count; strays on the port are passed over.
                if (got->from.address != deviceAddress) continue;
                // A camera datagram of the wrong length ends the search with an error instead of
                // being passed over.
                if (got->fullSize != size - kIpUdpHeaderBytes) return fail(GC_ERR_INVALID_DATA);
                arrived = true;
                break;
            }
            if (arrived) {
                // Example: an MTU of 1501 passes at 1501, then 1500 is tested to confirm. Only a
                // success in Confirmation or StepDown settles the size.
                if (phase == Phase::FirstTest) {
                    phase = Phase::Confirmation;
                    size = mtu & ~3u;
                    continue;
                }
                // Written without the test bit, rounded down to a multiple of 4.
                final = size & ~3u;
                if (!registers.writePacketSize(channel_, final)) return fail(GC_ERR_SOCKET);
                break;
            }
            if (phase == Phase::FirstTest) {
                // The path may simply not carry the MTU: one test at the smallest
                // size tells a camera without test packets (the set-up fails) from
                // a path that needs smaller packets (the search goes on downwards).
                if (!probedSmallest && mtu > kSmallestSize) {
                    probedSmallest = true;
                    if (!registers.writePacketSize(channel_, kSmallestSize | gev::kScpsFireTestPacket))
                        return fail(GC_ERR_SOCKET);
                    // This wait has no common deadline: each stray datagram from another address
                    // starts a full timeout again.
                    auto got = waitResponse(socket_, datagram, timeout);
                    while (got && got->from.address != deviceAddress)
                        got = waitResponse(socket_, datagram, timeout);
                    if (got && got->fullSize == kSmallestSize - kIpUdpHeaderBytes) {
                        phase = Phase::StepDown;
                        // Example: MTU 1500 with step 100 gives 1500 < 1536, so the next try is at
                        // the smallest size itself rather than 1400.
                        if (size < kSmallestSize + step) {
                            size = kSmallestSize;
                        } else {
                            size -= step;
                        }
                        continue;
                    }
                    if (!got && !got.error().is(GcError::Timeout)) return fail(GC_ERR_SOCKET);
                }
                return fail(GC_ERR_TIMEOUT);
            }
            // Example: with MTU 9000 and step 100, tries go 8900, 8800 and on downwards. Once the
            // next step would fall below the smallest size, the starting size is written back and
            // stored, and the step counts as a success.
            if (size < kSmallestSize + step) {
                if (!registers.writePacketSize(channel_, startingSize)) return fail(GC_ERR_SOCKET);
                packetSize_.store(startingSize);
                socket_.close();
                return GC_ERR_SUCCESS;
            }
            size -= step;
            phase = Phase::StepDown;
        }
        // Done only on the optimizing path, and only for a camera whose discovery record matches
        // both texts exactly. The write's result is ignored.
        if (device_->record &&
            recordText(*device_->record, gev::discovery::kManufacturerName, 32) == kMakerName &&
            recordText(*device_->record, gev::discovery::kDeviceVersion, 32) == kMakerVersion) {
            std::lock_guard lock(device_->channel->transactionLock());
            (void)device_->channel->writeRegister(kMakerPacketSizeRegister, final - 36);
        }
    }
    // Also rounds on the unoptimized path: an MTU of 1498 is written as is but stored as 1496.
    if (final >= 4) final &= ~3u;
    packetSize_.store(final);
    return GC_ERR_SUCCESS;
}

}  // namespace gige
