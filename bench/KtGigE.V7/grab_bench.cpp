// Camera SDK grab benchmark: the time from a frame's leader (device timestamp, calibrated against this host's
// monotonic clock) to its image callback, and this process's CPU per frame through the SDK against the
// transport front alone on the same camera.
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "gev/gvcp.h"
#include "korto/korto.h"
#include "ktgige/kt_camera.h"
#include "ktgige/kt_gige.h"

namespace {

using namespace KTSDK;
using Clock = std::chrono::steady_clock;

// Sums user and system time for the whole process, so time spent on threads the SDK starts counts
// too; microseconds are scaled to seconds before adding.
double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// Assembles the four bytes big-endian. A failed read returns 0, which callers cannot tell apart
// from a register that holds 0.
uint32_t readReg(DEV_HANDLE device, uint32_t address) {
    uint8_t b[4] = {};
    size_t size = 4;
    if (GCReadPort(device, address, b, &size) != GC_ERR_SUCCESS) return 0;
    return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
}

// Splits the value into big-endian bytes; the write's status is discarded.
void writeReg(DEV_HANDLE device, uint32_t address, uint32_t value) {
    const uint8_t b[4] = {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)};
    size_t size = 4;
    (void)GCWritePort(device, address, b, &size);
}

/// Host monotonic time (ns) minus device time (ns, 1 GHz ticks), from a latched timestamp.
int64_t clockOffset(DEV_HANDLE device) {
    // Worked example: before 1000 ns and after 1600 ns give 1000 + 600 / 6 = 1100, less the device
    // ticks.
    const int64_t before = nowNs();
    writeReg(device, gev::reg::kTimestampControl, 2);
    const uint64_t ticks = uint64_t(readReg(device, gev::reg::kTimestampValueHigh)) << 32 |
                           readReg(device, gev::reg::kTimestampValueLow);
    const int64_t after = nowNs();
    // The latch happens about a third into the bracket (one of three round trips).
    return before + (after - before) / 6 - int64_t(ticks);
}

// Shared between main and the image callback: main sets offset and sizes latencies before
// grabbing, and the callback only fills slots.
struct Run {
    std::atomic<uint64_t> frames{0};
    int64_t offset = 0;
    std::vector<int64_t> latencies;  // preallocated; written by the grab thread only
};
Run run;

// Each frame takes the next slot index n; frames past the 1<<20 preallocated slots are still
// counted but get no latency. The device timestamp plus the offset gives host time, so the
// difference is host nanoseconds from leader to callback.
void onImage(OBJECT_INFO *, IMAGE_INFO *image) {
    const uint64_t n = run.frames.fetch_add(1, std::memory_order_relaxed);
    if (n < run.latencies.size()) run.latencies[n] = nowNs() - (run.offset + int64_t(image->timestamp));
}

// Takes the vector by value, so sorting leaves the caller's data as it is. The index is floor(p *
// size) capped at size - 1: 200 samples at 0.99 pick index 198, and 4 samples at 0.5 pick index 2.
// The result is divided by 1000, giving microseconds.
double percentile(std::vector<int64_t> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return double(v[std::min(v.size() - 1, size_t(p * double(v.size())))]) / 1000.0;
}

}  // namespace

int main(int argc, char **argv) {
    double seconds = 3;
    // Any other argument count prints usage; a non-numeric value makes atof return 0.
    if (argc == 3 && std::strcmp(argv[1], "--seconds") == 0) seconds = std::atof(argv[2]);
    else if (argc != 1) {
        std::fprintf(stderr, "usage: ktgige_grab_bench [--seconds S]\n");
        return 2;
    }

    KtGigE sdk;
    (void)sdk.SetDiscoveryTimeout(1000);
    unsigned cameras = 0;
    if (sdk.Open() != RESULT_SUCCESS || sdk.GetNumCameras(&cameras) != RESULT_SUCCESS || cameras == 0) {
        std::fprintf(stderr, "no camera\n");
        return 1;
    }
    KTCAMERA_INFO info;
    (void)sdk.GetCameraInfo(0u, &info);
    OBJECT_INFO user;
    KtCamera *camera = nullptr;
    if (sdk.OpenCamera(0u, &camera, 16, 0, 0, 0, &user, onImage, nullptr) != RESULT_SUCCESS) return 1;
    DEV_HANDLE device = nullptr;
    (void)camera->GetDeviceHandle(&device);
    // Sized before Grab so the callback never reallocates while it writes.
    run.latencies.assign(1u << 20, 0);
    // Measured once before grabbing, so any drift between the two clocks over the run shows up in
    // the latencies.
    run.offset = clockOffset(device);

    double cpu0 = cpuSeconds();
    auto t0 = Clock::now();
    (void)camera->Grab();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    (void)camera->Abort();
    const double sdkCpu = cpuSeconds() - cpu0;
    const double sdkTime = std::chrono::duration<double>(Clock::now() - t0).count();
    const uint64_t sdkFrames = run.frames.load();
    // Drops the unused zero slots so the percentiles see only recorded frames.
    run.latencies.resize(std::min<size_t>(sdkFrames, run.latencies.size()));
    (void)sdk.CloseCamera(camera);

    // The same camera through the transport front only: buffers, new-buffer event, requeue.
    uint64_t tlFrames = 0;
    double tlCpu = 0, tlTime = 0;
    {
        TL_HANDLE tl = nullptr;
        (void)TLOpen(&tl);
        bool8_t changed = 0;
        (void)TLUpdateInterfaceList(tl, &changed, 1000);
        uint32_t count = 0;
        (void)TLGetNumInterfaces(tl, &count);
        DEV_HANDLE dev = nullptr;
        // Stops at the first interface that opens the same device the SDK enumerated as camera 0;
        // interfaces whose ID or open fails are skipped.
        for (uint32_t i = 0; i < count && !dev; ++i) {
            char id[260];
            size_t size = sizeof id;
            IF_HANDLE iface = nullptr;
            if (TLGetInterfaceID(tl, i, id, &size) != GC_ERR_SUCCESS || TLOpenInterface(tl, id, &iface) != GC_ERR_SUCCESS)
                continue;
            (void)IFUpdateDeviceList(iface, &changed, 1000);
            (void)IFOpenDevice(iface, info.deviceId, DEVICE_ACCESS_CONTROL, &dev);
        }
        if (!dev) {
            std::fprintf(stderr, "transport: device not opened\n");
            return 1;
        }
        char sid[260];
        size_t size = sizeof sid;
        DS_HANDLE ds = nullptr;
        (void)DevGetDataStreamID(dev, 0, sid, &size);
        (void)DevOpenDataStream(dev, sid, &ds);
        // If either register read fails the product is 0 and each buffer is just 65536 bytes.
        const size_t bytes = size_t(readReg(dev, 0x00010000)) * readReg(dev, 0x00010004) * 4 + 65536;
        // These vectors own the announced memory and stay alive until after the stream is closed
        // at the end of the block.
        std::vector<std::vector<uint8_t>> memory(16, std::vector<uint8_t>(bytes));
        for (auto &m : memory) {
            BUFFER_HANDLE h = nullptr;
            (void)DSAnnounceBuffer(ds, m.data(), m.size(), nullptr, &h);
            (void)DSQueueBuffer(ds, h);
        }
        EVENT_HANDLE ev = nullptr;
        (void)GCRegisterEvent(ds, EVENT_NEW_BUFFER, &ev);
        (void)DSStartAcquisition(ds, ACQ_START_FLAGS_DEFAULT, UINT64_MAX);
        cpu0 = cpuSeconds();
        t0 = Clock::now();
        // CPU and wall time start before this write, so its cost is counted in the transport
        // figures.
        writeReg(dev, 0x00010024, 1);  // the emulator's acquisition start
        const auto end = t0 + std::chrono::duration<double>(seconds);
        // Each filled buffer is requeued at once so the 16 buffers keep cycling; a wait that times
        // out after 500 ms just loops, so the loop can overrun its end by up to that long.
        while (Clock::now() < end) {
            EVENT_NEW_BUFFER_DATA data{};
            size_t dsize = sizeof data;
            if (EventGetData(ev, &data, &dsize, 500) != GC_ERR_SUCCESS) continue;
            ++tlFrames;
            (void)DSQueueBuffer(ds, data.BufferHandle);
        }
        // Written before the CPU and time readings, so it is included in them.
        writeReg(dev, 0x00010028, 1);
        tlCpu = cpuSeconds() - cpu0;
        tlTime = std::chrono::duration<double>(Clock::now() - t0).count();
        (void)DSStopAcquisition(ds, ACQ_STOP_FLAGS_KILL);
        (void)GCUnregisterEvent(ev, EVENT_NEW_BUFFER);
        (void)DSClose(ds);
        (void)DevClose(dev);
        (void)TLClose(tl);
    }

    // Mean SDK frame interval in microseconds: 3 s over 300 frames gives 10000 us; 0 when no frame
    // arrived.
    const double interval = sdkFrames ? sdkTime / double(sdkFrames) * 1e6 : 0;
    std::printf("sdk        %llu frames in %.2f s (%.1f frames/s), CPU %.1f us/frame\n",
                static_cast<unsigned long long>(sdkFrames), sdkTime, sdkFrames / sdkTime,
                sdkFrames ? sdkCpu / double(sdkFrames) * 1e6 : 0.0);
    std::printf("transport  %llu frames in %.2f s (%.1f frames/s), CPU %.1f us/frame\n",
                static_cast<unsigned long long>(tlFrames), tlTime, tlFrames / tlTime,
                tlFrames ? tlCpu / double(tlFrames) * 1e6 : 0.0);
    // With no frames the latencies are empty and percentile reports 0.
    std::printf("leader to callback: median %.0f us, p99 %.0f us (frame interval %.0f us; last packet to "
                "callback is at most the leader figure less the frame's send time)\n",
                percentile(run.latencies, 0.5), percentile(run.latencies, 0.99), interval);
    return 0;
}
