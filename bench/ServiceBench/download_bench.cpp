// Download throughput (bytes/s, writes/s) of 1 MiB and 8 MiB payloads through the transport front to the
// emulator, beside as many 512-byte GCWritePort calls in a plain loop, measured in the same run.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>

#include "bench_fixture.h"
#include "front_fixture.h"
#include "servicebench/maintenance_protocol.h"

namespace {

using namespace sbtest;
using namespace servicebench;
using Clock = std::chrono::steady_clock;

/// Counts the data-window writes that pass through it.
class CountingPort final : public MaintenancePort {
public:
    // Wraps another port and counts the writes that land in the data window, passing every call
    // through unchanged.
    explicit CountingPort(MaintenancePort &inner) : inner_(inner) {}
    GC_ERROR read(uint64_t a, void *b, size_t *s) override { return inner_.read(a, b, s); }
    GC_ERROR write(uint64_t a, const void *b, size_t *s) override {
        // Only addresses from kMaintenanceDataWindow up to, but not including,
        // kMaintenanceCommandRegister are counted.
        if (a >= kMaintenanceDataWindow && a < kMaintenanceCommandRegister) {
            ++writes;
            // Adds the requested size before the inner write, whatever the inner write then
            // reports.
            bytes += *s;
        }
        return inner_.write(a, b, s);
    }
    // Public so that main can reset them before each run and print the last run's values.
    uint64_t writes = 0, bytes = 0;

private:
    MaintenancePort &inner_;
};

/// Firmware-like data: bytes of a small alphabet compress to about half, so the 8 MiB payload still fits
/// the camera's data window.
std::vector<uint8_t> payload(size_t n) {
    // A fixed seed makes the data the same in every run, and the 1 MiB payload is the first part
    // of the 8 MiB one.
    std::mt19937 gen(5);
    std::vector<uint8_t> out(n);
    // Yields 16 values that are multiples of 17, so 3 becomes 51 and 15 becomes 255.
    for (auto &b : out) b = uint8_t(gen() % 16 * 17);
    return out;
}

struct Figure {
    double median, low, high;
};

// Expects a non-empty vector; main ensures this with at least one timed run. The result is the
// upper median, the minimum and the maximum.
Figure figure(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v.front(), v.back()};
}

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

}  // namespace

int main(int argc, char **argv) {
    int runs = 5;
    // A trailing --runs with no value is ignored; 0 or a non-number gives 1.
    for (int i = 1; i + 1 < argc; ++i)
        if (!std::strcmp(argv[i], "--runs")) runs = std::max(1, std::atoi(argv[i + 1]));
    if (testnetEnv("QUILLON_TESTNET_PEER_NS").empty()) {
        std::fprintf(stderr, "run inside the test network: tests/support/testnet -- %s\n", argv[0]);
        return 77;
    }
    Scratch scratch;
    gevemu::Options o;
    o.interfaceName = testnetEnv("QUILLON_TESTNET_PEER_IF");
    o.networkNamespace = testnetEnv("QUILLON_TESTNET_PEER_NS");
    gevemu::MaintenanceOptions m;
    m.accessWord = kAccessWord;
    m.dataWindowSize = gevemu::maintregs::kDataWindowMax;
    // With no busy time, the emulator answers commands at once, so the figures measure the
    // transport.
    m.busyTime = std::chrono::milliseconds(0);
    gevemu::MaintenancePersonality camera(o, m);
    if (!camera.emulator().start()) return 1;
    FrontDevice front;
    if (!front.open() || !front.device()) return 1;
    GenTLPort production(front.device());

    std::printf("%-8s %12s %12s %12s %12s %12s %10s\n", "payload", "window B", "writes", "ours MB/s", "ours wr/s",
                "loop wr/s", "ours/loop");
    for (size_t size : {size_t(1) << 20, size_t(8) << 20}) {
        const auto data = payload(size);
        std::vector<double> ours, loop;
        CountingPort port(production);
        // Runs + 1 iterations in total.
        for (int run = 0; run <= runs; ++run) {  // run 0 warms up
            port.writes = port.bytes = 0;
            // A fresh protocol is built for each run, over the same counting port.
            MaintenanceProtocol protocol(port, SteadyMaintenanceClock::instance());
            const auto t0 = Clock::now();
            if (protocol.download(kOpcodeFpga, data, nullptr) != kCodeDone) {
                std::fprintf(stderr, "download of %zu bytes failed\n", size);
                return 1;
            }
            const auto t1 = Clock::now();
            // The baseline: as many plain 512-byte writes over the same window.
            std::vector<uint8_t> chunk(512, 0x55);
            const auto t2 = Clock::now();
            // Issues as many writes as the download just made, 512 bytes each at consecutive
            // offsets; 2048 writes cover 1 MiB of the window.
            for (uint64_t i = 0; i < port.writes; ++i) {
                size_t s = chunk.size();
                if (GCWritePort(front.device(), kMaintenanceDataWindow + i * 512, chunk.data(), &s) != 0) return 1;
            }
            const auto t3 = Clock::now();
            // Warm-up timings are discarded, but its writes still run so that both loops are warm.
            if (run == 0) continue;
            ours.push_back(seconds(t1 - t0));
            loop.push_back(seconds(t3 - t2));
        }
        const Figure a = figure(ours), b = figure(loop);
        // MB/s uses the payload size, not the window bytes; 8388608 bytes in 2 s is 4.19 MB/s.
        // Writes and window bytes are taken from the last run.
        std::printf("%-8s %12llu %12llu %12.2f %12.0f %12.0f %10.2f\n", size == (1u << 20) ? "1 MiB" : "8 MiB",
                    static_cast<unsigned long long>(port.bytes), static_cast<unsigned long long>(port.writes),
                    double(size) / a.median / 1e6, double(port.writes) / a.median,
                    double(port.writes) / b.median, a.median / b.median);
        std::printf("         medians of %d runs: ours %.3f s (%.3f..%.3f), loop %.3f s (%.3f..%.3f)\n", runs,
                    a.median, a.low, a.high, b.median, b.low, b.high);
    }
    std::printf("ours: payload bytes per second of the whole download (compression, chunks, command, access "
                "mode); ours/loop: time of the download over the plain loop's\n");
    return 0;
}
