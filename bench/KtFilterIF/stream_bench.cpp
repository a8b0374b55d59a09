// Stream receiver benchmark: frames/s, packets/s, missing packets and CPU per GiB, ours against a plain
// recvmmsg loop.
#include <arpa/inet.h>
#include <getopt.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "gev/gvsp.h"
#include "gvcp_control.h"
#include "ktfilter/ktfilter.h"

using namespace ktfilter;
using namespace ktfilter::test;
using Clock = std::chrono::steady_clock;

namespace {

constexpr uint32_t kAcquisitionStart = 0x00010024;
constexpr uint32_t kAcquisitionStop = 0x00010028;
constexpr uint16_t kPort = 49152;

struct Config {
    uint32_t width = 1280, height = 1024, packetSize = 8000;
    double fps = 112;  // about 140 MiB/s of Mono8 at 1280 x 1024
    double seconds = 3;
    int runs = 3;
    int buffers = 16;
    bool aravis = true;
};

struct Figures {
    double seconds = 0, cpuSeconds = 0;
    uint64_t frames = 0, incomplete = 0, lostFrames = 0, noBuffer = 0, packets = 0, missingPackets = 0,
             bytes = 0;
    double fps() const { return frames / seconds; }
    double mibPerSecond() const { return bytes / seconds / (1 << 20); }
    double cpuPercent() const { return 100 * cpuSeconds / seconds; }
    double cpuSecondsPerGiB() const { return bytes ? cpuSeconds / (double(bytes) / (1 << 30)) : 0; }
};

// CPU seconds of each thread of this process, by name (for --threads).
void printThreadCpu(const char *phase) {
    std::printf("  threads after %s:\n", phase);
    std::string cmd = "for t in /proc/" + std::to_string(getpid()) +
                      "/task/*; do echo \"$(cat $t/comm) $(cut -d' ' -f14,15 $t/stat)\"; done";
    FILE *f = popen(cmd.c_str(), "r");
    if (!f) return;
    char line[256];
    while (fgets(line, sizeof line, f))
        std::printf("    %s", line);
    pclose(f);
}

double processCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Our receiver, driven as the GigE module drives it: a checker that waits
// for images and gives each buffer back at once.
Figures runOurs(const Config &c, in_addr_t host, in_addr_t camera, Control &control) {
    const size_t frameBytes = size_t(c.width) * c.height;
    STREAM_OPEN_INFO info = makeOpenInfo(camera, host, kPort, c.packetSize, uint32_t(frameBytes), true, 200);
    CFltStream *stream = nullptr;
    if (!KtFltOpenStream(&info, &stream)) {
        std::fprintf(stderr, "open stream failed: %u\n", KtFltGetLastError());
        std::exit(1);
    }
    std::vector<std::vector<uint8_t>> buffers(size_t(c.buffers), std::vector<uint8_t>(frameBytes));
    for (auto &b : buffers)
        KtFltPutBuffer(stream, b.data(), int(b.size()));
    std::atomic<bool> stop{false};
    std::thread checker([&] {
        while (!stop) {
            void *b = nullptr;
            if (KtFltGetImage(stream, 20, &b, nullptr, nullptr))
                KtFltFreeBuffer(stream, reinterpret_cast<uint64_t>(b));
        }
    });
    control.writeReg(kAcquisitionStart, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // warm-up
    KtFltResetStats4Stream(stream);
    double cpu0 = processCpuSeconds();
    auto t0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(c.seconds));
    STREAM_STATISTICS s{};
    KtFltGetStatistics(stream, &s);
    if (std::getenv("KTFLT_BENCH_THREADS")) printThreadCpu("our run");
    Figures f;
    f.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    f.cpuSeconds = processCpuSeconds() - cpu0;
    control.writeReg(kAcquisitionStop, 1);
    stop = true;
    checker.join();
    f.frames = s.imagesDelivered;
    f.incomplete = s.imagesIncomplete;
    f.lostFrames = s.imagesLost;
    f.noBuffer = s.imagesNoBuffer;
    f.packets = s.packetsReceived;
    f.missingPackets = s.packetsMissing;
    f.bytes = s.payloadBytes;
    KtFltCloseStream(stream);
    return f;
}

// The baseline: a plain recvmmsg loop into per-message buffers, each payload
// then copied to its place in the frame buffer; no resends.
Figures runBaseline(const Config &c, in_addr_t host, Control &control) {
    const size_t frameBytes = size_t(c.width) * c.height;
    const uint32_t payload = c.packetSize - 36;
    int fd = udpSocket(host, kPort);
    int rcv = 64 << 20;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &rcv, sizeof rcv);
    // As many frame buffers as our receiver gets, filled in turn.
    std::vector<std::vector<uint8_t>> frames_(size_t(c.buffers), std::vector<uint8_t>(frameBytes));
    constexpr int kBatch = 64;
    constexpr size_t kSlot = 9216;
    std::vector<uint8_t> slots(kBatch * kSlot);
    mmsghdr msgs[kBatch];
    iovec iov[kBatch];
    std::atomic<bool> stop{false}, counting{false};
    std::atomic<uint64_t> frames{0}, incomplete{0}, packets{0}, missing{0}, bytes{0}, lost{0};
    std::thread receiver([&] {
        uint16_t block = 0;
        uint32_t got = 0;
        size_t next = 0;
        uint8_t *frame = frames_[0].data();
        pollfd p{fd, POLLIN, 0};
        while (!stop) {
            if (poll(&p, 1, 20) <= 0) continue;
            for (int i = 0; i < kBatch; ++i) {
                iov[i] = {slots.data() + i * kSlot, kSlot};
                msgs[i].msg_hdr = msghdr{};
                msgs[i].msg_hdr.msg_iov = &iov[i];
                msgs[i].msg_hdr.msg_iovlen = 1;
            }
            int n = recvmmsg(fd, msgs, kBatch, MSG_DONTWAIT, nullptr);
            for (int i = 0; i < n; ++i) {
                const uint8_t *d = slots.data() + i * kSlot;
                size_t len = msgs[i].msg_len;
                gev::GvspHeader h;
                if (!gev::GvspHeader::decode(d, len, h)) continue;
                if (h.format == gev::GvspFormat::Leader) {
                    if (counting && block && uint16_t(h.blockId) != uint16_t(block % 65535 + 1))
                        lost.fetch_add(uint16_t(h.blockId - block - 1) % 65535, std::memory_order_relaxed);
                    block = uint16_t(h.blockId);
                    got = 1;
                    frame = frames_[next++ % frames_.size()].data();
                } else if (h.format == gev::GvspFormat::Payload && uint16_t(h.blockId) == block &&
                           h.packetId > 0) {
                    size_t off = size_t(h.packetId - 1) * payload;
                    size_t k = std::min(len - h.headerSize, off < frameBytes ? frameBytes - off : 0);
                    memcpy(frame + off, d + h.headerSize, k);
                    ++got;
                    if (counting) bytes.fetch_add(k, std::memory_order_relaxed);
                } else if (h.format == gev::GvspFormat::Trailer && uint16_t(h.blockId) == block) {
                    ++got;
                    if (counting) {
                        frames.fetch_add(1, std::memory_order_relaxed);
                        if (got != h.packetId + 1) {
                            incomplete.fetch_add(1, std::memory_order_relaxed);
                            missing.fetch_add(h.packetId + 1 - got, std::memory_order_relaxed);
                        }
                    }
                }
            }
            if (n > 0 && counting) packets.fetch_add(uint64_t(n), std::memory_order_relaxed);
        }
    });
    control.writeReg(kAcquisitionStart, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    counting = true;
    double cpu0 = processCpuSeconds();
    auto t0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(c.seconds));
    Figures f;
    f.frames = frames;
    f.incomplete = incomplete;
    f.packets = packets;
    f.missingPackets = missing;
    f.bytes = bytes;
    f.lostFrames = lost;
    f.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    f.cpuSeconds = processCpuSeconds() - cpu0;
    control.writeReg(kAcquisitionStop, 1);
    stop = true;
    receiver.join();
    close(fd);
    return f;
}

// CPU seconds used so far by a running process, from /proc.
double childCpuSeconds(pid_t pid) {
    std::string path = "/proc/" + std::to_string(pid) + "/stat";
    FILE *f = std::fopen(path.c_str(), "r");
    if (!f) return 0;
    char buf[1024];
    size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    buf[n] = 0;
    const char *p = std::strrchr(buf, ')');  // fields after the command name
    unsigned long long ut = 0, st = 0;
    if (!p || std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &ut, &st) != 2)
        return 0;
    return double(ut + st) / double(sysconf(_SC_CLK_TCK));
}

uint64_t field(const std::string &text, const char *name) {
    size_t at = text.rfind(name);
    if (at == std::string::npos) return 0;
    at = text.find('=', at);
    return at == std::string::npos ? 0 : std::strtoull(text.c_str() + at + 1, nullptr, 10);
}

// aravis's own receiver (arv-camera-test) on the same stream, in its own
// process: with its packet-socket ring (as root) or with a plain socket.
Figures runAravis(const Config &c, in_addr_t host, Control &control, bool packetSocket) {
    control.writeReg(gev::reg::kCcp, 0);  // it takes control itself
    std::vector<std::string> argv = {"arv-camera-test-0.8",   "-i", std::to_string(c.packetSize), "-w",
                                     std::to_string(c.width), "-h", std::to_string(c.height)};
    if (c.fps > 0) argv.insert(argv.end(), {"-f", std::to_string(int(c.fps))});
    if (!packetSocket)
        argv.insert(argv.end(), {"--no-packet-socket", "-a"});  // -a: a socket buffer that fits a frame
    std::vector<char *> args;
    for (auto &a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);
    int out[2];
    Figures f;
    if (pipe(out) != 0) return f;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_adddup2(&fa, out[1], 2);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(out[1]);
    if (rc != 0) {
        close(out[0]);
        return f;
    }
    std::string text;
    std::thread reader([&] {
        char buf[4096];
        for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;)
            text.append(buf, size_t(n));
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // start-up, description file, warm-up
    double cpu0 = childCpuSeconds(pid);
    auto t0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(c.seconds));
    f.cpuSeconds = childCpuSeconds(pid) - cpu0;
    f.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    kill(pid, SIGINT);
    int status;
    waitpid(pid, &status, 0);
    reader.join();
    close(out[0]);
    // Rates from its once-a-second lines after the warm-up; counters from its closing report.
    std::vector<double> rates, mib;
    for (size_t at = 0; (at = text.find(" frames/s - ", at)) != std::string::npos; at += 10) {
        size_t start = text.rfind('\n', at);
        start = start == std::string::npos ? 0 : start + 1;
        rates.push_back(std::atof(text.c_str() + start));
        mib.push_back(std::atof(text.c_str() + at + 12));
    }
    if (rates.size() > 2) {
        rates.erase(rates.begin());
        mib.erase(mib.begin());
    }
    double fps = 0, rate = 0;
    for (size_t i = 0; i < rates.size(); ++i)
        fps += rates[i] / rates.size(), rate += mib[i] / mib.size();
    (void)rate;  // it prints MB/s under the name MiB/s: bytes come from the frames instead
    f.frames = uint64_t(fps * f.seconds + 0.5);
    f.bytes = f.frames * c.width * c.height;
    f.packets = uint64_t(double(field(text, "n_received_packets")) * f.seconds /
                         std::max(1.0, double(rates.size() + 2)));  // approximate: per measured second
    f.missingPackets = field(text, "n_missing_packets");
    f.lostFrames = field(text, "n_missing_frames");
    f.incomplete = field(text, "n_failures");
    // Back to us: control, and the stream's destination it moved.
    control.writeReg(gev::reg::kCcp, gev::kCcpControl);
    control.writeReg(gev::reg::scps(0), c.packetSize);
    control.writeReg(gev::reg::scp(0), kPort);
    control.writeReg(gev::reg::scda(0), ntohl(host));
    return f;
}

template <class F> void summary(const char *what, std::vector<Figures> &runs, F figure, const char *unit) {
    std::vector<double> v;
    for (auto &r : runs)
        v.push_back(figure(r));
    std::sort(v.begin(), v.end());
    std::printf("  %-22s median %10.2f %-8s (min %.2f, max %.2f)\n", what, v[v.size() / 2], unit, v.front(),
                v.back());
}

double median(std::vector<Figures> &runs, double (Figures::*figure)() const) {
    std::vector<double> v;
    for (auto &r : runs)
        v.push_back((r.*figure)());
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void report(const char *name, std::vector<Figures> &runs) {
    std::printf("%s\n", name);
    summary(
        "frames/s", runs, [](const Figures &f) { return f.fps(); }, "");
    summary(
        "packets/s", runs, [](const Figures &f) { return f.packets / f.seconds; }, "");
    summary(
        "MiB/s", runs, [](const Figures &f) { return f.mibPerSecond(); }, "");
    summary(
        "CPU", runs, [](const Figures &f) { return f.cpuPercent(); }, "% core");
    summary(
        "CPU per GiB", runs, [](const Figures &f) { return f.cpuSecondsPerGiB(); }, "s");
    summary(
        "missing packets", runs, [](const Figures &f) { return double(f.missingPackets); }, "");
    summary(
        "incomplete frames", runs, [](const Figures &f) { return double(f.incomplete); }, "");
    summary(
        "lost frames", runs, [](const Figures &f) { return double(f.lostFrames); }, "");
    summary(
        "  of them no buffer", runs, [](const Figures &f) { return double(f.noBuffer); }, "");
}

}  // namespace

int main(int argc, char **argv) {
    Config c;
    const option opts[] = {{"fps", required_argument, nullptr, 'f'},
                           {"seconds", required_argument, nullptr, 's'},
                           {"runs", required_argument, nullptr, 'r'},
                           {"width", required_argument, nullptr, 'w'},
                           {"height", required_argument, nullptr, 'h'},
                           {"packet-size", required_argument, nullptr, 'p'},
                           {"buffers", required_argument, nullptr, 'b'},
                           {"no-aravis", no_argument, nullptr, 'n'},
                           {nullptr, 0, nullptr, 0}};
    for (int o; (o = getopt_long(argc, argv, "", opts, nullptr)) != -1;) {
        switch (o) {
        case 'f':
            c.fps = std::atof(optarg);
            break;
        case 's':
            c.seconds = std::atof(optarg);
            break;
        case 'r':
            c.runs = std::max(1, std::atoi(optarg));
            break;
        case 'w':
            c.width = uint32_t(std::atoi(optarg));
            break;
        case 'h':
            c.height = uint32_t(std::atoi(optarg));
            break;
        case 'p':
            c.packetSize = uint32_t(std::atoi(optarg));
            break;
        case 'b':
            c.buffers = std::max(2, std::atoi(optarg));
            break;
        case 'n':
            c.aravis = false;
            break;
        default:
            std::fprintf(stderr,
                         "usage: testnet -- ktfilter_stream_bench [--fps F (0: as fast as the link takes)] "
                         "[--seconds S] [--runs N] [--width W] [--height H] [--packet-size B] [--buffers N] "
                         "[--no-aravis]\n");
            return 2;
        }
    }
    const char *host = std::getenv("QUILLON_TESTNET_HOST_IP");
    const char *peer = std::getenv("QUILLON_TESTNET_PEER_IP");
    const char *peerIf = std::getenv("QUILLON_TESTNET_PEER_IF");
    if (!host || !peer || !peerIf) {
        std::fprintf(stderr, "run inside the test network: tests/support/testnet -- %s\n", argv[0]);
        return 77;
    }
    std::string program = programFolder() + "/gev-emulator";
    struct stat st;
    if (stat(program.c_str(), &st) != 0) {
        std::fprintf(stderr, "gev-emulator is not built beside the benchmark\n");
        return 77;
    }
    char fps[32];
    std::snprintf(fps, sizeof fps, "%g", c.fps);
    PeerProcess emulator({program, "--interface", peerIf, "--fps", fps, "--width-max",
                          std::to_string(c.width), "--height-max", std::to_string(c.height), "--width",
                          std::to_string(c.width), "--height", std::to_string(c.height), "--heartbeat-ms",
                          "600000", "--history", "64"});
    in_addr_t hostIp = ipOf(host), cameraIp = ipOf(peer);
    Control control(hostIp, cameraIp);
    bool up = false;
    for (int i = 0; i < 20 && !up; ++i)
        up = control.writeReg(gev::reg::kCcp, gev::kCcpControl, 1);
    if (!up) {
        std::fprintf(stderr, "the emulator does not answer\n");
        return 1;
    }
    control.writeReg(gev::reg::scps(0), c.packetSize);
    control.writeReg(gev::reg::scp(0), kPort);
    control.writeReg(gev::reg::scda(0), ntohl(hostIp));

    std::printf("stream: %u x %u Mono8, packet size %u, %g frames/s asked, %d runs of %g s\n", c.width,
                c.height, c.packetSize, c.fps, c.runs, c.seconds);
    std::vector<Figures> ours, base, ring, plain;
    for (int r = 0; r < c.runs; ++r) {
        if (c.aravis) {
            ring.push_back(runAravis(c, hostIp, control, true));
            plain.push_back(runAravis(c, hostIp, control, false));
        }
        // Alternate the order: the emulator's first seconds are not always as steady.
        if (r % 2) base.push_back(runBaseline(c, hostIp, control));
        ours.push_back(runOurs(c, hostIp, cameraIp, control));
        if (r % 2 == 0) base.push_back(runBaseline(c, hostIp, control));
    }
    report("KtFilterIF receiver (in place, with resends)", ours);
    report("plain recvmmsg loop (staging then copy, no resends)", base);
    auto ratio = [&](const char *name, std::vector<Figures> &other) {
        double fps = median(other, &Figures::fps), cpu = median(other, &Figures::cpuSecondsPerGiB);
        if (fps <= 0 || cpu <= 0) {
            std::printf("ratio ours / %s: n/a (it received nothing whole)\n", name);
            return;
        }
        std::printf("ratio ours / %s: frames/s %.3f, CPU per GiB %.3f\n", name,
                    median(ours, &Figures::fps) / fps, median(ours, &Figures::cpuSecondsPerGiB) / cpu);
    };
    if (c.aravis) {
        report("aravis arv-camera-test, packet-socket ring (its own process; packets/s approximate)", ring);
        report("aravis arv-camera-test, plain socket (its own process; packets/s approximate)", plain);
    }
    ratio("baseline", base);
    if (c.aravis) {
        ratio("aravis ring", ring);
        ratio("aravis socket", plain);
    }
    return 0;
}
