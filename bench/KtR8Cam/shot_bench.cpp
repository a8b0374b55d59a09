// Shot-burst benchmark: an emulated unit streams bursts of 2 × 10 shot frames of 416 × 300 at 1900 frames
// per second. Figures: the time from TraceEnd to the last shot-event callback through the standard unit
// driver, and the grab thread's CPU per frame in the unit's image callback, beside the camera SDK with a
// bare image callback on the same stream (the bench releases the burst itself there), as ratios.
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <list>
#include <mutex>
#include <string>
#include <vector>

#include "gev_emulator/unit_personality.h"
#include "ktgige/kt_camera.h"
#include "ktgige/kt_gige.h"
#include "ktr8cam/kt_gige_system_holder.h"
#include "ktr8cam/kt_r8cam_hd_kt.h"

namespace {

using Clock = std::chrono::steady_clock;
// Matches the AcquisitionFrameCount of 20 set on the SDK path; Burst::frame signals completion at
// this count, and record divides CPU time by one less than it.
constexpr int kFramesPerBurst = 20;
// Bursts with an index below this still run in full but are dropped by record. An incomplete burst
// still uses up an index.
constexpr int kWarmUp = 3;

// Returns CPU time used by the calling thread only, in microseconds. It is called from the
// callbacks, so it measures the grab thread. For example, 2 s and 500000 ns give 2000500 us.
double threadCpuUs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e6 + double(t.tv_nsec) / 1e3;
}

/// What one burst's callbacks saw, filled on the grab thread.
struct Burst {
    // Guards every field below. The grab thread writes them through frame, while the bench thread
    // calls reset, wait and record.
    std::mutex mutex;
    std::condition_variable done;
    int frames = 0;
    double firstCpuUs = 0, lastCpuUs = 0;
    Clock::time_point first, last;

    // Only the count is cleared: first, last and the CPU stamps are overwritten when the next
    // burst's first frame arrives.
    void reset() {
        std::lock_guard lock(mutex);
        frames = 0;
    }
    // The first frame stamps both the first and last values; later frames overwrite only the last
    // ones. The notify fires exactly when the count reaches 20, and extra frames are counted
    // without another notify.
    void frame() {
        const double cpu = threadCpuUs();
        std::lock_guard lock(mutex);
        last = Clock::now();
        if (++frames == 1) {
            firstCpuUs = cpu;
            first = last;
        }
        lastCpuUs = cpu;
        if (frames == kFramesPerBurst) done.notify_all();
    }
    // The predicate also covers frames that all arrived before the wait began. It returns false if
    // fewer than 20 frames arrive within 5 s.
    bool wait() {
        std::unique_lock lock(mutex);
        return done.wait_for(lock, std::chrono::seconds(5), [&] { return frames >= kFramesPerBurst; });
    }
};

// A global, because the shot callback is a captureless lambda and bareCallback is a plain
// function. Both measurement paths share it, one after the other.
Burst gBurst;

struct Figures {
    std::vector<double> firstUs, latencyUs, cpuPerFrameUs;
};

// Sorts a copy and takes the upper middle for an even count, so 4 values give index 2. An empty
// vector gives 0.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

double spread(const std::vector<double> &v) {
    if (v.empty()) return 0.0;
    return *std::max_element(v.begin(), v.end()) - *std::min_element(v.begin(), v.end());
}

/// Records one burst after the warm-up: trigger-to-last-frame time and CPU per frame after the first.
void record(Figures &f, int burst, Clock::time_point triggered) {
    if (burst < kWarmUp) return;
    // Locked because the grab thread may still be delivering frames while the figures are read.
    std::lock_guard lock(gBurst.mutex);
    f.firstUs.push_back(std::chrono::duration<double, std::micro>(gBurst.first - triggered).count());
    f.latencyUs.push_back(std::chrono::duration<double, std::micro>(gBurst.last - triggered).count());
    // Covers the 19 intervals between the first and last callbacks; 950 us of CPU time gives 50 us
    // per frame.
    f.cpuPerFrameUs.push_back((gBurst.lastCpuUs - gBurst.firstCpuUs) / (kFramesPerBurst - 1));
}

Figures throughUnit(gevemu::UnitPersonality &device, int bursts) {
    Figures f;
    TR8CAM_INIT_PARAM param;
    CKtR8CamHDKt unit(&param, nullptr);
    std::list<KTR8CAM_INFO> units;
    // Discovery is retried up to 50 times, and a list from a call that did not return 1 is
    // discarded.
    for (int i = 0; i < 50 && units.empty(); ++i)
        if (unit.Discovery(units) != 1) units.clear();
    if (units.empty() || unit.Open(units.front().strDeviceName.c_str()) != 1) {
        std::fprintf(stderr, "shot_bench: the unit did not open\n");
        return f;
    }
    unit.SetMultiballFPS(0);  // shot frames only
    // Frames flagged as multiBall are ignored, so only shot frames count toward the burst.
    unit.SetShotEventCallback(
        [](unsigned, unsigned, int multiBall, void *) {
            if (!multiBall) gBurst.frame();
        },
        nullptr);
    CPoint balls[2] = {{500, 400}, {500, 400}};
    unsigned radius[1] = {10};
    for (int b = 0; b < kWarmUp + bursts; ++b) {
        // Grab and SetReady re-arm the unit before each burst; if either fails, the loop stops
        // with fewer recorded bursts.
        if (unit.Grab() != 1 || unit.SetReady(balls, radius, 1900) != 1) break;
        // Reset happens before the trigger so that a callback arriving right after the trigger is
        // counted in this burst.
        gBurst.reset();
        if (!device.trigger()) break;
        const Clock::time_point triggered = Clock::now();  // TraceEnd is on its way
        // An incomplete burst is reported and left out of the figures, and the loop goes on.
        if (!gBurst.wait()) {
            std::fprintf(stderr, "shot_bench: burst %d incomplete through the unit\n", b);
            continue;
        }
        record(f, b, triggered);
    }
    (void)unit.Close();
    return f;
}

// Does nothing beyond the filter and the count, which makes it the baseline for the unit's
// per-frame CPU time.
void bareCallback(KTSDK::OBJECT_INFO *, KTSDK::IMAGE_INFO *image) {
    if (image && image->frameInfo == 2 && image->imageStatus == 0) gBurst.frame();
}

Figures throughSdk(gevemu::UnitPersonality &device, int bursts) {
    Figures f;
    CKtGigESystemHolder &holder = CKtGigESystemHolder::Instance();
    int user = 0;
    (void)holder.Register(&user);
    KTSDK::OBJECT_INFO callbackRecord;
    KTSDK::KtCamera *camera = nullptr;
    {
        std::lock_guard lock(holder.Lock());
        if (holder.System().OpenCamera(0u, &camera, 60, 1280, 1024, 0, &callbackRecord, &bareCallback,
                                       nullptr) != KTSDK::RESULT_SUCCESS) {
            std::fprintf(stderr, "shot_bench: the camera did not open\n");
            return f;
        }
    }
    // Results are discarded, so a rejected command shows up only as missing or slow frames.
    auto set = [&](const char *name, const char *value) {
        (void)camera->SetCustomCommand(name, value, 0, true, false);
    };
    // Both sources get the same 416 x 300 window at offset 456, 250.
    for (const char *source : {"Slave", "Master"}) {
        set("SourceSelector", source);
        set("Width", "416");
        set("Height", "300");
        set("OffsetX", "456");
        set("OffsetY", "250");
        set("MultiBallAcquisitionFrameRate", "0");
    }
    set("AcquisitionFrameCount", "20");
    set("AcquisitionFrameRate", "1900");
    (void)camera->Grab();
    for (int b = 0; b < kWarmUp + bursts; ++b) {
        set("SequenceState", "READY");
        gBurst.reset();
        if (!device.trigger()) break;
        // Stamped before StreamHold is released, so the release time counts in the latency.
        const Clock::time_point triggered = Clock::now();
        set("StreamHold", "0");
        if (!gBurst.wait()) {
            std::fprintf(stderr, "shot_bench: burst %d incomplete through the SDK\n", b);
            continue;
        }
        record(f, b, triggered);
    }
    (void)camera->Abort();
    (void)holder.CloseCamera(camera);
    (void)holder.Unregister(&user);
    return f;
}

}  // namespace

int main(int argc, char **argv) {
    // Without the test network's peer interface, the program prints usage and exits with 2.
    const char *peerIf = std::getenv("QUILLON_TESTNET_PEER_IF");
    if (!peerIf) {
        std::fprintf(stderr,
                     "usage: tests/support/testnet -- %s [bursts]   (needs root for the test network)\n",
                     argv[0]);
        return 2;
    }
    // A non-numeric argument gives 0 from atoi and is raised to 1; with no argument, 30 bursts are
    // used.
    const int bursts = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
    // The keystore and state directories point into a per-process scratch directory, which is
    // removed after both runs.
    const std::filesystem::path scratch =
        std::filesystem::temp_directory_path() / ("qs-shot-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(scratch);
    setenv("QUILLON_KEYSTORE_DIR", (scratch / "keys").c_str(), 1);
    setenv("QUILLON_STATE_DIR", (scratch / "state").c_str(), 1);
    setenv("QUILLON_EVENTLOG_SYSLOG", "0", 1);

    gevemu::Options o;
    o.interfaceName = peerIf;
    o.networkNamespace = std::getenv("QUILLON_TESTNET_PEER_NS");
    o.serial = "BENCH01";
    gevemu::UnitPersonality device(o, gevemu::UnitOptions{});
    if (!device.emulator().start()) {
        std::fprintf(stderr, "shot_bench: the emulator did not start\n");
        return 1;
    }
    // The unit path runs first, then the SDK path, on the same emulated device.
    const Figures unit = throughUnit(device, bursts);
    const Figures sdk = throughSdk(device, bursts);
    std::filesystem::remove_all(scratch);

    std::printf("%d bursts of %d shot frames (416 x 300, 1900 frames/s) after %d for warm-up\n", bursts,
                kFramesPerBurst, kWarmUp);
    std::printf("%-40s %12s %12s %14s %8s\n", "figure", "unit", "spread", "bare SDK", "ratio");
    // The ratio is the unit median over the SDK median, and it prints 0 when the SDK median is 0
    // or absent.
    const auto row = [](const char *name, const std::vector<double> &ours, const std::vector<double> &base) {
        const double m = median(ours), b = median(base);
        std::printf("%-40s %12.1f %12.1f %14.1f %8.2f\n", name, m, spread(ours), b, b > 0 ? m / b : 0.0);
    };
    row("TraceEnd to first shot callback (us)", unit.firstUs, sdk.firstUs);
    row("TraceEnd to last shot callback (us)", unit.latencyUs, sdk.latencyUs);
    row("grab-thread CPU per frame (us)", unit.cpuPerFrameUs, sdk.cpuPerFrameUs);
    // Exits with 1 if either path recorded no bursts.
    return unit.latencyUs.empty() || sdk.latencyUs.empty() ? 1 : 0;
}
