// Stream receiver benchmark: everything a stream costs (whole-machine CPU against an idle baseline, each
// process's own time), frames and losses, and the time from a frame's last packet sent to KtFltGetImage
// returning it; our socket and kernel-bypass paths and the earlier fixed pause, beside aravis's receiver.
#include <arpa/inet.h>
#include <getopt.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "cpu_account.h"
#include "gev/gvsp.h"
#include "gvcp_control.h"
#include "ktfilter/ktfilter.h"
#include "platform/process.h"
#include "platform/sync.h"

using namespace ktfilter;
using namespace ktfilter::test;
using namespace ktfilter::bench;

namespace {

// The emulator's own registers.
constexpr uint32_t kAcquisitionStart = 0x00010024;
constexpr uint32_t kAcquisitionStop = 0x00010028;
constexpr uint32_t kAcquisitionFrameRate = 0x00010030;  // IEEE 754 single
// The host UDP port every receiver listens on and that pointStreamAtUs aims the emulator's stream
// at.
constexpr uint16_t kPort = 49152;

// Run settings, filled from defaults and then from main's options; every run function reads it but
// none changes it.
struct Config {
    uint32_t width = 2048, height = 2048;
    // Each packet size gets its own emulator and its own three tables and two floor rows.
    std::vector<uint32_t> packetSizes = {1400, 8000};
    // baselineSeconds is the idle measurement taken before each CPU window; warmupSeconds passes
    // after acquisition starts and before anything is recorded.
    double seconds = 3, baselineSeconds = 1, warmupSeconds = 0.7;
    int runs = 3;
    int buffers = 16;
    // Frame rate of the slow table and the slow floor row; the full-rate rows pass 0 instead.
    double slowFps = 30;
    uint32_t linkMbps = 10000;  // the emulator paces its packets at the link speed it advertises
    bool aravis = true, steering = true;
    // Which rows run (--rows): socket, fixed, xdp, ring, plain, sink, floor, slow; empty: all. One row at a
    // time is what a profiler wants.
    std::vector<std::string> rows;
    // An empty list selects every row; otherwise names must match exactly, so "sock" selects
    // nothing.
    bool wants(const char *row) const {
        return rows.empty() || std::find(rows.begin(), rows.end(), row) != rows.end();
    }
    // The main thread pins itself to receiverCpus, so threads and processes it starts later
    // inherit those cores unless repinned.
    std::vector<int> senderCpus = {5}, receiverCpus = {6, 7};
    // One byte per pixel: the 2048 x 2048 default gives 4,194,304 bytes per frame and per buffer.
    size_t frameBytes() const { return size_t(width) * height; }
};

// Arrival stamps in nanoseconds; latenciesMs subtracts the emulator's recorded send times from
// these, so both sides must read the same monotonic clock.
int64_t monotonicNs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// Results of one run; ran stays false when the run was skipped or failed, and such runs are left
// out of every median.
struct Figures {
    bool ran = false;
    double seconds = 0;
    uint64_t bytes = 0, frames = 0, incomplete = 0, missingPackets = 0, lostFrames = 0, packets = 0,
             calls = 0;
    double machineCpu = 0, receiverCpu = 0, senderCpu = 0, attributedCpu = 0;
    std::vector<double> latencyMs, latencyResentMs;  // frames without and with resent packets
    uint64_t packetsResent = 0;
    double gib() const { return double(bytes) / double(1 << 30); }
    double mibPerSecond() const { return seconds > 0 ? double(bytes) / seconds / (1 << 20) : 0; }
    // Zero when nothing was received, so a row with no bytes prints 0 rather than dividing by
    // zero.
    double perGiB(double cpu) const { return bytes ? cpu / gib() : 0; }
};

// Sorts a copy and takes the upper middle for even sizes: {1, 2, 3, 4} gives 3, not 2.5.
double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}
// Index floor(p/100 x n), clamped to the last element: with 200 samples p99 picks index 198, and
// p100 would pick 199.
double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p / 100.0 * double(v.size())))];
}

/// One row of a table: a receiver, and its runs.
struct Row {
    // Built from a name alone so tables can be written as lists of names.
    Row() = default;
    Row(const char *rowName) : name(rowName) {}
    std::string name;
    std::vector<Figures> runs;
    std::string note;  // why it did not run, or which path ran
    // Median of f over the runs that ran; skipped runs do not pull it towards zero, and with none
    // ran it is 0.
    template <class F> double med(F f) const {
        std::vector<double> v;
        for (const Figures &r : runs)
            if (r.ran) v.push_back(f(r));
        return median(v);
    }
    // Lowest and highest of f over the runs that ran, printed as the machine CPU range; {0, 0}
    // when none ran.
    template <class F> std::pair<double, double> spread(F f) const {
        std::vector<double> v;
        for (const Figures &r : runs)
            if (r.ran) v.push_back(f(r));
        if (v.empty()) return {0, 0};
        return {*std::min_element(v.begin(), v.end()), *std::max_element(v.begin(), v.end())};
    }
    bool ran() const {
        return std::any_of(runs.begin(), runs.end(), [](const Figures &r) { return r.ran; });
    }
    // Pools the samples of all runs into one list so percentiles cover the whole row; skipped runs
    // add nothing because their lists are empty.
    std::vector<double> latencies(bool resent = false) const {
        std::vector<double> all;
        for (const Figures &r : runs) {
            const auto &l = resent ? r.latencyResentMs : r.latencyMs;
            all.insert(all.end(), l.begin(), l.end());
        }
        return all;
    }
};

/// The emulator for one packet size, pinned to the sender's cores, recording when each frame's last
/// packet left.
class Sender {
public:
    // Removes any stale send-times file first, so latencies never match records from an earlier
    // run with the same pid and size.
    Sender(const Config &c, uint32_t packetSize, in_addr_t host, in_addr_t camera, const std::string &peerIf)
        : packetSize_(packetSize), host_(host) {
        // One file per process and packet size, so two sizes in one run never share records.
        sendTimes_ =
            "/tmp/ktflt-bench-" + std::to_string(getpid()) + "-" + std::to_string(packetSize) + ".times";
        std::remove(sendTimes_.c_str());
        // The emulator takes the sender's cores; this thread goes back to the receiver's.
        pinTo(c.senderCpus);
        // Started while this thread is pinned to the sender's cores, so the emulator process
        // inherits that affinity.
        peer_ = std::make_unique<PeerProcess>(std::vector<std::string>{programFolder() + "/gev-emulator",
                                                                       "--interface",
                                                                       peerIf,
                                                                       "--fps",
                                                                       "0",
                                                                       "--width-max",
                                                                       std::to_string(c.width),
                                                                       "--height-max",
                                                                       std::to_string(c.height),
                                                                       "--width",
                                                                       std::to_string(c.width),
                                                                       "--height",
                                                                       std::to_string(c.height),
                                                                       "--heartbeat-ms",
                                                                       "600000",
                                                                       "--history",
                                                                       "64",
                                                                       "--link-speed-mbps",
                                                                       std::to_string(c.linkMbps),
                                                                       "--send-times",
                                                                       sendTimes_});
        // Back on the receiver's cores before opening control, so this thread and the ones it
        // starts later stay off the sender's cores.
        pinTo(c.receiverCpus);
        control_ = std::make_unique<Control>(host, camera);
        // When control cannot be taken the stream is left unpointed and main stops with exit code
        // 1.
        up_ = control_->takeControl();
        if (up_) pointStreamAtUs();
    }
    ~Sender() {
        // Acquisition is stopped before the emulator process goes away; the file is removed last.
        if (control_) control_->writeReg(kAcquisitionStop, 1, 1);
        peer_.reset();
        std::remove(sendTimes_.c_str());
    }
    bool up() const { return up_; }
    pid_t pid() const { return peer_->pid(); }
    Control &control() { return *control_; }
    // Takes control again and aims the stream at this host, kPort and the packet size; runAravis
    // calls it after aravis had control so later rows find the stream pointed back here.
    void pointStreamAtUs() {
        control_->writeReg(gev::reg::kCcp, gev::kCcpControl);
        control_->pointStream(host_, kPort, packetSize_);
    }
    // The register holds the float's bit pattern, so 30 fps is written as the raw bits of 30.0f
    // rather than the integer 30.
    void frameRate(double fps) {
        control_->writeReg(kAcquisitionFrameRate, std::bit_cast<uint32_t>(float(fps)));
    }
    /// Block id to the times its frames' last packets left, in order.
    std::unordered_map<uint32_t, std::vector<int64_t>> sendTimes() const {
        std::unordered_map<uint32_t, std::vector<int64_t>> out;
        std::ifstream in(sendTimes_, std::ios::binary);
        // Fixed 16-byte records: 32-bit block id, 32 unused bits, 64-bit nanoseconds; a trailing
        // partial record ends the read.
        struct {
            uint32_t blockId, reserved;
            int64_t ns;
        } r;
        // Reads to the end of what is written at the time of the call, so it must come after the
        // measured window has closed.
        while (in.read(reinterpret_cast<char *>(&r), sizeof r))
            out[r.blockId].push_back(r.ns);
        return out;
    }

private:
    uint32_t packetSize_;
    in_addr_t host_;
    std::string sendTimes_;
    std::unique_ptr<PeerProcess> peer_;
    std::unique_ptr<Control> control_;
    bool up_ = false;
};

// Sender cores followed by receiver cores; CpuWindow charges interrupt time on exactly these cores
// to the run.
std::vector<int> allCores(const Config &c) {
    std::vector<int> v = c.senderCpus;
    v.insert(v.end(), c.receiverCpus.begin(), c.receiverCpus.end());
    return v;
}

/// Frames' arrival times, noted by one thread and read once it stopped.
struct Arrivals {
    // One arrival: the block id from the trailer or image info, and the monotonic time it was
    // seen.
    struct Entry {
        uint32_t block;
        int64_t ns;
    };
    // 65,536 slots allocated up front so note never allocates on the receiving thread; arrivals
    // beyond that are dropped.
    std::vector<Entry> entries = std::vector<Entry>(1 << 16);
    std::atomic<size_t> count{0};
    // Only one thread may call note; count is read with relaxed order, and the reader reads it
    // only after joining that thread.
    void note(uint32_t block, int64_t ns) {
        const size_t i = count.load(std::memory_order_relaxed);
        if (i == entries.size()) return;
        entries[i] = {block, ns};
        count.store(i + 1, std::memory_order_relaxed);
    }
};

/// Each arrival against the time its frame's last packet left: the send of its
/// block id closest before it (or a hair after: the receiver may finish the
/// frame before the sender's call returns), within 100 ms. Unmatched arrivals
/// are left out.
std::vector<double> latenciesMs(const Sender &sender, const Arrivals &arrivals) {
    // Example: block 7 sent at 100.0 ms and 200.0 ms, arriving at 200.4 ms: the upper bound of
    // 201.4 ms lands past 200.0, so d is 0.4 ms. Arriving at 199.5 ms it still picks 200.0 (within
    // the 1 ms allowance) and d of -0.5 ms is clamped to 0.
    std::vector<double> out;
    const auto sent = sender.sendTimes();
    constexpr int64_t kWindowNs = 100'000'000, kAfterNs = 1'000'000;
    for (size_t i = 0; i < arrivals.count.load(); ++i) {
        const auto &a = arrivals.entries[i];
        auto it = sent.find(a.block);
        if (it == sent.end()) continue;
        auto at = std::upper_bound(it->second.begin(), it->second.end(), a.ns + kAfterNs);
        // No send of this block at or before arrival plus 1 ms: nothing to match against.
        if (at == it->second.begin()) continue;
        const int64_t d = a.ns - *(at - 1);
        // A send more than 100 ms before is taken to belong to an earlier frame with the same id
        // and is skipped.
        if (d > kWindowNs) continue;
        out.push_back(double(std::max<int64_t>(d, 0)) / 1e6);
    }
    return out;
}

/// The floor under any receiver's latency on this machine: a real-time
/// thread that waits on the socket, takes all that is there and waits again,
/// noting each trailer as it comes. What the kernel's delivery of the last
/// packet costs, nothing else (and no pause to save wake-ups).
Figures runFloor(const Config &c, Sender &sender, in_addr_t host, double fps) {
    // Measures only latency: no CPU window, so seconds, bytes and the CPU figures stay 0 in this
    // row.
    Figures f;
    sender.frameRate(fps);
    int fd = udpSocket(host, kPort);
    // A failed socket leaves ran false and an empty note, so the row is simply left out of the
    // latency table.
    if (fd < 0) return f;
    // SO_RCVBUFFORCE may exceed the system's usual maximum (it needs CAP_NET_ADMIN), giving 64 MiB
    // of room for packets that arrive between drains.
    int bytes = 64 << 20;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes);
    Arrivals got;
    std::atomic<bool> stop{false}, recording{false};
    std::thread receiver([&] {
        platform::setCurrentThreadPriority(platform::ThreadPriority::Highest);
        constexpr int kBatch = 64;
        // 64 slots of 9216 bytes each; one datagram per slot, and recvmmsg truncates any datagram
        // longer than its slot.
        constexpr size_t kSlot = 9216;
        std::vector<uint8_t> slots(kBatch * kSlot);
        mmsghdr msgs[kBatch];
        iovec iov[kBatch];
        pollfd p{fd, POLLIN, 0};
        while (!stop) {
            // The 20 ms timeout bounds how long the thread takes to notice stop.
            if (poll(&p, 1, 20) <= 0) continue;
            // Drains the socket: keeps calling while a full batch of 64 came back; a short batch,
            // or -1 when nothing is left, returns to poll.
            for (int n = kBatch; n == kBatch;) {
                // Headers and iovecs are rebuilt before every call so each batch starts from the
                // same slot layout.
                for (int i = 0; i < kBatch; ++i) {
                    iov[i] = {slots.data() + i * kSlot, kSlot};
                    msgs[i].msg_hdr = msghdr{};
                    msgs[i].msg_hdr.msg_iov = &iov[i];
                    msgs[i].msg_hdr.msg_iovlen = 1;
                }
                n = recvmmsg(fd, msgs, kBatch, MSG_DONTWAIT, nullptr);
                // One timestamp per batch, taken right after recvmmsg returns; every trailer in
                // the batch shares it.
                const int64_t now = monotonicNs();
                for (int i = 0; i < n; ++i) {
                    gev::GvspHeader h;
                    // Only trailers, each frame's last packet, are timed; leader and payload
                    // packets are passed over.
                    if (!gev::GvspHeader::decode(slots.data() + i * kSlot, msgs[i].msg_len, h) ||
                        h.format != gev::GvspFormat::Trailer)
                        continue;
                    // Trailers seen during warm-up or after the window are read but not noted.
                    if (recording) got.note(uint32_t(h.blockId), now);
                }
            }
        }
    });
    // Order: start sending, warm up, record for seconds, stop recording and only then stop the
    // emulator, so the window holds only frames sent at a steady rate.
    sender.control().writeReg(kAcquisitionStart, 1);
    std::this_thread::sleep_for(std::chrono::duration<double>(c.warmupSeconds));
    recording = true;
    std::this_thread::sleep_for(std::chrono::duration<double>(c.seconds));
    recording = false;
    sender.control().writeReg(kAcquisitionStop, 1);
    stop = true;
    receiver.join();
    close(fd);
    f.ran = true;
    // Matched after the receiver has stopped and the emulator has stopped sending, so every
    // trailer has its send record in the file.
    f.latencyMs = latenciesMs(sender, got);
    return f;
}

/// Our receiver, driven as the GigE module drives it: a checker that waits for images and gives each
/// buffer back at once. Notes the path in `note`.
Figures runOurs(const Config &c, Sender &sender, uint32_t packetSize, in_addr_t host, in_addr_t camera,
                unsigned mode, double fps, std::string &note) {
    // Buffers are user memory handed to the receiver, then the receive mode is chosen before the
    // checker starts.
    Figures f;
    sender.frameRate(fps);
    STREAM_OPEN_INFO info =
        makeOpenInfo(camera, host, kPort, packetSize, uint32_t(c.frameBytes()), true, 200, 3000);
    CFltStream *stream = nullptr;
    if (!KtFltOpenStream(&info, &stream)) {
        note = "open stream failed: reason " + std::to_string(KtFltGetLastError());
        return f;
    }
    std::vector<std::vector<uint8_t>> buffers(size_t(c.buffers), std::vector<uint8_t>(c.frameBytes()));
    // Every buffer is handed over before the receive mode is set or any frame is sent.
    for (auto &b : buffers)
        KtFltPutBuffer(stream, b.data(), int(b.size()));
    KtFltSetReceiveMode(stream, mode);
    unsigned path = 0;
    char reason[256] = {};
    // The receiver reports which path it took and a reason; that text becomes the row's note.
    KtFltGetReceivePath(stream, &path, reason, sizeof reason);
    note = reason;
    // Kernel bypass was asked for but the socket path was chosen: the run returns not ran, and the
    // row prints the receiver's reason.
    if ((mode & KTFLT_RECEIVE_KERNEL_BYPASS) && path == KTFLT_PATH_SOCKET) {
        KtFltCloseStream(stream);
        return f;  // the row says why
    }
    Arrivals got, resent;
    std::atomic<bool> stop{false}, recording{false};
    // Takes each image with a 20 ms wait, so stop is seen within that, and frees its buffer at
    // once; only complete frames are timed.
    std::thread checker([&] {
        // As the GigE module's checker runs.
        platform::setCurrentThreadPriority(platform::ThreadPriority::Highest);
        while (!stop) {
            void *b = nullptr;
            unsigned status = 0;
            FLT_IMAGE_INFO image;
            if (!KtFltGetImage(stream, 20, &b, &status, &image)) continue;
            const int64_t now = monotonicNs();
            // Frames that waited for resent packets are timed apart: they wait a round trip.
            if (recording && status == BUFFER_STATUS_COMPLETE)
                (image.resendFlags ? resent : got).note(image.blockId, now);
            KtFltFreeBuffer(stream, reinterpret_cast<uint64_t>(b));
        }
    });
    // Idle baseline first, while the checker waits and nothing is sent; CpuWindow::baseline sleeps
    // for the whole baseline.
    CpuWindow window;
    window.baseline(c.baselineSeconds);
    sender.control().writeReg(kAcquisitionStart, 1);
    std::this_thread::sleep_for(std::chrono::duration<double>(c.warmupSeconds));
    // Counters are reset after warm-up, so the statistics cover about the same span as the CPU
    // window that starts next.
    KtFltResetStats4Stream(stream);
    recording = true;
    // This process (receiver) first and the emulator second; indices 0 and 1 below rely on that
    // order.
    window.start({getpid(), sender.pid()}, allCores(c));
    std::this_thread::sleep_for(std::chrono::duration<double>(c.seconds));
    // CPU and statistics are read back to back, before recording ends and before acquisition
    // stops, so both describe the same window.
    const CpuWindow::Result cpu = window.stop();
    STREAM_STATISTICS s{};
    KtFltGetStatistics(stream, &s);
    recording = false;
    sender.control().writeReg(kAcquisitionStop, 1);
    stop = true;
    checker.join();
    KtFltCloseStream(stream);

    f.ran = true;
    f.seconds = cpu.seconds;
    f.machineCpu = cpu.machine;
    f.receiverCpu = cpu.processes[0];
    f.senderCpu = cpu.processes[1];
    f.attributedCpu = cpu.attributed();
    // Oversize images count as incomplete; complete frames are delivered minus incomplete, clamped
    // at zero: 100 delivered and 3 incomplete gives 97, 2 delivered and 5 incomplete gives 0.
    f.incomplete = uint64_t(s.imagesIncomplete) + s.imagesOversize;
    f.frames = s.imagesDelivered - std::min<uint64_t>(s.imagesDelivered, f.incomplete);
    f.lostFrames = s.imagesLost;
    f.packets = s.packetsReceived;
    f.calls = s.receiveCalls;
    f.missingPackets = s.packetsMissing;
    f.packetsResent = s.packetsResentRecovered;
    // Bytes come from the receiver's payload count, not frames times frame size, so partial frames
    // count by what actually arrived.
    f.bytes = s.payloadBytes;
    f.latencyMs = latenciesMs(sender, got);
    f.latencyResentMs = latenciesMs(sender, resent);
    return f;
}

/// The emulator's stream dropped at the host's adapter by an XDP program: what sending (and the adapter
/// pair) costs with no receiver at all, the part of every row that no receiver can save. Bytes are the
/// frames whose last packet left within the window.
Figures runSink(const Config &c, Sender &sender, const std::string &hostIf, std::string &note) {
    // Built only when the drop object is given at compile time; otherwise the row prints "not run"
    // with the reason.
    Figures f;
#ifdef KTFILTER_BENCH_DROP_OBJECT
    // Rate 0 is the full-rate setting every full-rate row uses.
    sender.frameRate(0);
    // Attaches the drop program in driver mode from its xdp.frags section; a launch failure or
    // nonzero exit leaves the row not run.
    auto attached = platform::runProcess({"ip", "link", "set", "dev", hostIf, "xdpdrv", "obj",
                                          KTFILTER_BENCH_DROP_OBJECT, "sec", "xdp.frags"});
    if (!attached || attached->exitCode != 0) {
        note = "the drop program does not attach";
        return f;
    }
    CpuWindow window;
    window.baseline(c.baselineSeconds);
    sender.control().writeReg(kAcquisitionStart, 1);
    std::this_thread::sleep_for(std::chrono::duration<double>(c.warmupSeconds));
    // t0 and t1 bracket the CPU window; frames are counted as sends whose last packet left in [t0,
    // t1).
    const int64_t t0 = monotonicNs();
    // Only the emulator is listed, so processes[0] is the sender.
    window.start({sender.pid()}, allCores(c));
    std::this_thread::sleep_for(std::chrono::duration<double>(c.seconds));
    const CpuWindow::Result cpu = window.stop();
    const int64_t t1 = monotonicNs();
    sender.control().writeReg(kAcquisitionStop, 1);
    (void)platform::runProcess({"ip", "link", "set", "dev", hostIf, "xdpdrv", "off"});
    for (const auto &[block, times] : sender.sendTimes())
        f.frames +=
            uint64_t(std::count_if(times.begin(), times.end(), [&](int64_t t) { return t >= t0 && t < t1; }));
    f.ran = true;
    f.seconds = cpu.seconds;
    // Frames times frame size: 300 frames x 4,194,304 B is 1.17 GiB.
    f.bytes = f.frames * c.frameBytes();
    f.machineCpu = cpu.machine;
    f.senderCpu = cpu.processes[0];
    f.attributedCpu = cpu.attributed();
    note = "frames: those sent in the window";
#else
    (void)c;
    (void)sender;
    (void)hostIf;
    note = "built without the XDP program";
#endif
    return f;
}

/// aravis's receiver (arv-camera-test) on the same stream, in its own process on the receiver's cores:
/// its packet-socket ring (as root), or its plain socket with a buffer that fits a frame. The window runs
/// between two of its once-a-second lines, and its frames are what those lines count.
Figures runAravis(const Config &c, Sender &sender, uint32_t packetSize, double fps, bool ring,
                  std::string &note) {
    // Copies the emulator's settings into an aravis command line and reads its progress lines
    // through a pipe.
    Figures f;
    sender.frameRate(fps);
    // Control is released so aravis can take it; after the child exits, pointStreamAtUs takes it
    // back and re-aims the stream.
    sender.control().writeReg(gev::reg::kCcp, 0);  // it takes control itself
    // stdbuf -oL makes the child's stdout line-buffered, so each once-a-second line reaches the
    // pipe as it is printed.
    std::vector<std::string> argv = {"stdbuf",
                                     "-oL",
                                     "arv-camera-test-0.8",
                                     "-i",
                                     std::to_string(packetSize),
                                     "-w",
                                     std::to_string(c.width),
                                     "-h",
                                     std::to_string(c.height)};
    // Only a nonzero rate is passed, truncated to an integer: 29.97 becomes 29.
    if (fps > 0) argv.insert(argv.end(), {"-f", std::to_string(int(fps))});
    if (!ring) argv.insert(argv.end(), {"--no-packet-socket", "-a"});
    std::vector<char *> args;
    for (auto &a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);
    CpuWindow window;
    // Baseline before the child starts, while nothing is sent.
    window.baseline(c.baselineSeconds);
    int out[2];
    if (pipe(out) != 0) return f;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // Both stdout and stderr go into the pipe; the parent closes its write end so read returns 0
    // once the child exits.
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_adddup2(&fa, out[1], 2);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(out[1]);
    if (rc != 0) {
        close(out[0]);
        note = "arv-camera-test-0.8 does not start";
        sender.pointStreamAtUs();
        return f;
    }
    std::mutex m;
    std::condition_variable cv;
    std::vector<uint64_t> lines;  // frames of each once-a-second line, as they come
    std::string text;
    bool ended = false;
    // Keeps all output in text for the closing totals, and splits complete lines from pending;
    // each line holding " frames/s - " yields its leading integer as that second's frame count.
    std::thread reader([&] {
        char buf[4096];
        std::string pending;
        for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) {
            std::lock_guard lock(m);
            text.append(buf, size_t(n));
            pending.append(buf, size_t(n));
            for (size_t nl; (nl = pending.find('\n')) != std::string::npos; pending.erase(0, nl + 1)) {
                const std::string line = pending.substr(0, nl);
                if (line.find(" frames/s - ") != std::string::npos)
                    lines.push_back(std::strtoull(line.c_str(), nullptr, 10));
            }
            cv.notify_all();
        }
        std::lock_guard lock(m);
        ended = true;
        cv.notify_all();
    });
    // Lines the window spans, rounded: 3 s gives 3, 2.6 s gives 3, anything under 0.5 s still
    // gives 1.
    const size_t seconds = size_t(std::max(1.0, c.seconds + 0.5));
    // Waits up to 15 s per call; true only when at least n lines are there, so an early exit or a
    // silent child makes it false.
    auto waitLines = [&](size_t n) {
        std::unique_lock lock(m);
        return cv.wait_for(lock, std::chrono::seconds(15), [&] { return lines.size() >= n || ended; }) &&
               lines.size() >= n;
    };
    // Its first line covers start-up; the window starts at the second.
    bool ok = waitLines(2);
    size_t first = 0;
    if (ok) {
        {
            std::lock_guard lock(m);
            first = lines.size();
        }
        // The window opens just after a line arrives and closes just after the last counted one,
        // so it spans about that many seconds of counted frames.
        window.start({pid, sender.pid()}, allCores(c));
        ok = waitLines(first + seconds);
    }
    CpuWindow::Result cpu;
    // CPU is read only when all lines came; otherwise the row is not run.
    if (ok) cpu = window.stop();
    // SIGINT ends the child; the closing totals field() reads are searched in the output gathered
    // until its pipe closes.
    kill(pid, SIGINT);
    int status;
    waitpid(pid, &status, 0);
    reader.join();
    close(out[0]);
    sender.pointStreamAtUs();
    if (!ok) {
        note = "arv-camera-test-0.8 printed no frame rate";
        return f;
    }
    // Finds the last occurrence of the name, then parses the number after the next '='; 0 when
    // either is absent.
    auto field = [&](const char *name) -> uint64_t {
        size_t at = text.rfind(name);
        if (at == std::string::npos) return 0;
        at = text.find('=', at);
        return at == std::string::npos ? 0 : std::strtoull(text.c_str() + at + 1, nullptr, 10);
    };
    f.ran = true;
    f.seconds = cpu.seconds;
    for (size_t i = first; i < first + seconds; ++i)
        f.frames += lines[i];
    // Assumes each counted frame was whole: frames times frame size.
    f.bytes = f.frames * c.frameBytes();
    f.machineCpu = cpu.machine;
    f.receiverCpu = cpu.processes[0];
    f.senderCpu = cpu.processes[1];
    f.attributedCpu = cpu.attributed();
    // Only its closing totals count failures and missing packets: they cover its whole run.
    f.incomplete = field("n_failures");
    f.missingPackets = field("n_missing_packets");
    f.lostFrames = field("n_missing_frames");
    note = "losses: its totals over the whole run";
    return f;
}

/// Receive packet steering of the host side onto `cpus` (empty: off).
void steer(const std::string &adapter, const std::vector<int> &cpus) {
    // One bit per core: cores {6, 7} give mask 0xc0, written as "c0"; an empty list writes "0",
    // which turns steering off.
    unsigned long mask = 0;
    for (int c : cpus)
        mask |= 1ul << c;
    char text[32];
    std::snprintf(text, sizeof text, "%lx", mask);
    std::error_code ec;
    // Writes each receive queue from rx-0 up, stopping at the first queue file that cannot be
    // opened, at most 64.
    for (int q = 0; q < 64; ++q) {
        const std::string path =
            "/sys/class/net/" + adapter + "/queues/rx-" + std::to_string(q) + "/rps_cpus";
        std::ofstream out(path);
        if (!out) break;
        out << text;
    }
}

struct Table {
    std::string title;
    std::vector<Row> rows;
    // First row whose name starts with prefix, so "ours, socket" finds the plain socket row before
    // the fixed-pause row, which comes later.
    const Row *find(const std::string &prefix) const {
        for (const Row &r : rows)
            if (r.name.rfind(prefix, 0) == 0) return &r;
        return nullptr;
    }
};

void print(const Table &t) {
    std::printf("\n== %s ==\n", t.title.c_str());
    std::printf("%-34s %8s %8s %7s %8s %10s %13s %6s %9s %9s %9s %6s %7s\n", "receiver", "MiB/s", "complete",
                "incompl", "missing", "machine", "(min-max)", "/ring", "receiver", "sender", "attrib.",
                "/ring", "pkt/call");
    std::printf("%-34s %8s %8s %7s %8s %10s %13s %6s %9s %9s %9s %6s %7s\n", "", "", "frames", "frames",
                "packets", "CPU s/GiB", "", "", "s/GiB", "s/GiB", "s/GiB", "", "");
    // The aravis packet ring row is the reference; with no such row, or one that never ran, ratios
    // print as "-".
    const Row *ring = t.find("aravis, packet ring");
    const double ringCpu =
        ring && ring->ran() ? ring->med([](const Figures &f) { return f.perGiB(f.machineCpu); }) : 0;
    const double ringAttributed =
        ring && ring->ran() ? ring->med([](const Figures &f) { return f.perGiB(f.attributedCpu); }) : 0;
    for (const Row &r : t.rows) {
        if (!r.ran()) {
            std::printf("%-34s not run: %s\n", r.name.c_str(), r.note.c_str());
            continue;
        }
        // CPU per GiB is computed per run and then the median is taken, not the median CPU over
        // the median bytes.
        const double cpu = r.med([](const Figures &f) { return f.perGiB(f.machineCpu); });
        const auto [lo, hi] = r.spread([](const Figures &f) { return f.perGiB(f.machineCpu); });
        const double attributed = r.med([](const Figures &f) { return f.perGiB(f.attributedCpu); });
        char range[32], ratio[16], ratioAttributed[16], perCall[16];
        std::snprintf(range, sizeof range, "(%.2f-%.2f)", lo, hi);
        // When there is no reference the format is "-", which prints the dash and ignores the
        // extra argument.
        std::snprintf(ratio, sizeof ratio, ringCpu > 0 ? "%.2f" : "-", cpu / (ringCpu > 0 ? ringCpu : 1));
        std::snprintf(ratioAttributed, sizeof ratioAttributed, ringAttributed > 0 ? "%.2f" : "-",
                      attributed / (ringAttributed > 0 ? ringAttributed : 1));
        const double calls = r.med([](const Figures &f) { return double(f.calls); });
        // Median packets over median receive calls: 40000 packets in 2500 calls prints 16.0; rows
        // without call counts print "-".
        std::snprintf(perCall, sizeof perCall, calls > 0 ? "%.1f" : "-",
                      r.med([](const Figures &f) { return double(f.packets); }) / (calls > 0 ? calls : 1));
        std::printf("%-34s %8.1f %8.0f %7.0f %8.0f %10.3f %13s %6s %9.3f %9.3f %9.3f %6s %7s\n",
                    r.name.c_str(), r.med([](const Figures &f) { return f.mibPerSecond(); }),
                    r.med([](const Figures &f) { return double(f.frames); }),
                    r.med([](const Figures &f) { return double(f.incomplete); }),
                    r.med([](const Figures &f) { return double(f.missingPackets); }), cpu, range, ratio,
                    r.med([](const Figures &f) { return f.perGiB(f.receiverCpu); }),
                    r.med([](const Figures &f) { return f.perGiB(f.senderCpu); }), attributed,
                    ratioAttributed, perCall);
        if (!r.note.empty()) std::printf("%-34s   %s\n", "", r.note.c_str());
    }
}

// Each entry pairs a printed name with a row; null or never-run rows are skipped, and percentiles
// use all runs pooled.
void printLatency(const std::vector<std::pair<std::string, const Row *>> &rows) {
    std::printf(
        "\n== last packet sent -> KtFltGetImage returns (complete frames of every run; frames that waited "
        "for resent packets apart) ==\n");
    std::printf("%-50s %7s %8s %8s %8s %10s %7s %9s\n", "receiver", "frames", "p50 ms", "p99 ms", "max ms",
                "recv s/GiB", "resent", "p50 ms");
    for (const auto &[name, r] : rows) {
        if (!r || !r->ran()) continue;
        const auto l = r->latencies(), resent = r->latencies(true);
        std::printf("%-50s %7zu %8.3f %8.3f %8.3f %10.3f %7zu %9.3f\n", name.c_str(), l.size(),
                    percentile(l, 50), percentile(l, 99),
                    l.empty() ? 0.0 : *std::max_element(l.begin(), l.end()),
                    r->med([](const Figures &f) { return f.perGiB(f.receiverCpu); }), resent.size(),
                    percentile(resent, 50));
    }
}

// Comma-separated integers read with atoi: "6,7" gives {6, 7}; an empty string gives an empty
// list. Also used for packet sizes.
std::vector<int> parseCpus(const char *text) {
    std::vector<int> v;
    for (const char *p = text; *p;) {
        v.push_back(std::atoi(p));
        p = std::strchr(p, ',');
        if (!p) break;
        ++p;
    }
    return v;
}

}  // namespace

int main(int argc, char **argv) {
    Config c;
    const option opts[] = {
        {"seconds", required_argument, nullptr, 's'},      {"runs", required_argument, nullptr, 'r'},
        {"width", required_argument, nullptr, 'w'},        {"height", required_argument, nullptr, 'h'},
        {"packet-sizes", required_argument, nullptr, 'p'}, {"buffers", required_argument, nullptr, 'b'},
        {"slow-fps", required_argument, nullptr, 'f'},     {"link-mbps", required_argument, nullptr, 'l'},
        {"sender-cpus", required_argument, nullptr, 'S'},  {"receiver-cpus", required_argument, nullptr, 'R'},
        {"no-aravis", no_argument, nullptr, 'n'},          {"no-steering", no_argument, nullptr, 'N'},
        {"rows", required_argument, nullptr, 'o'},         {nullptr, 0, nullptr, 0}};
    for (int o; (o = getopt_long(argc, argv, "", opts, nullptr)) != -1;) {
        switch (o) {
        case 's':
            // Lower bounds: at least 1 s, 1 run, 2 buffers and 1 Mbit/s.
            c.seconds = std::max(1.0, std::atof(optarg));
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
        case 'p': {
            c.packetSizes.clear();
            for (int v : parseCpus(optarg))
                c.packetSizes.push_back(uint32_t(v));
            break;
        }
        case 'b':
            c.buffers = std::max(2, std::atoi(optarg));
            break;
        case 'f':
            c.slowFps = std::atof(optarg);
            break;
        case 'l':
            c.linkMbps = uint32_t(std::max(1, std::atoi(optarg)));
            break;
        case 'S':
            c.senderCpus = parseCpus(optarg);
            break;
        case 'R':
            c.receiverCpus = parseCpus(optarg);
            break;
        case 'n':
            c.aravis = false;
            break;
        case 'N':
            c.steering = false;
            break;
        case 'o':
            // Splits the row names at commas; an empty string leaves the list empty, which means
            // all rows.
            for (const char *p = optarg; *p;) {
                const char *comma = std::strchr(p, ',');
                c.rows.emplace_back(p, comma ? size_t(comma - p) : std::strlen(p));
                if (!comma) break;
                p = comma + 1;
            }
            break;
        default:
            std::fprintf(
                stderr,
                "usage: testnet -- ktfilter_stream_bench [--seconds S] [--runs N] [--width W] [--height H]\n"
                "         [--packet-sizes 1400,8000] [--buffers N] [--slow-fps F] [--link-mbps 10000] "
                "[--sender-cpus 5]\n"
                "         [--receiver-cpus 6,7] [--no-aravis] [--no-steering]\n"
                "         [--rows socket,fixed,xdp,ring,plain,sink,floor,slow]\n");
            return 2;
        }
    }
    const char *host = std::getenv("QUILLON_TESTNET_HOST_IP");
    const char *peer = std::getenv("QUILLON_TESTNET_PEER_IP");
    const char *peerIf = std::getenv("QUILLON_TESTNET_PEER_IF");
    const char *hostIf = std::getenv("QUILLON_TESTNET_HOST_IF");
    // Exit code 77, apart from 1 and 2, is used when the environment or the emulator binary is
    // missing rather than when a measurement fails.
    if (!host || !peer || !peerIf || !hostIf) {
        std::fprintf(stderr, "run inside the test network: tests/support/testnet -- %s\n", argv[0]);
        return 77;
    }
    struct stat st;
    if (stat((programFolder() + "/gev-emulator").c_str(), &st) != 0) {
        std::fprintf(stderr, "gev-emulator is not built beside the benchmark\n");
        return 77;
    }
    // Pinned before anything starts, so checker threads, aravis and the Sender's own repinning all
    // begin from the receiver's cores.
    if (!pinTo(c.receiverCpus)) {
        std::fprintf(stderr, "cannot pin to cores %s\n", cpuList(c.receiverCpus).c_str());
        return 1;
    }
    const in_addr_t hostIp = ipOf(host), cameraIp = ipOf(peer);
    std::printf("stream: %u x %u Mono8 from the emulator paced at a %u Mbit/s link (full rate: as fast as it "
                "carries), "
                "%d runs of %g s per row (idle baseline %g s before each), sender on cores %s, receivers on "
                "cores %s\n",
                c.width, c.height, c.linkMbps, c.runs, c.seconds, c.baselineSeconds,
                cpuList(c.senderCpus).c_str(), cpuList(c.receiverCpus).c_str());
    std::printf(
        "machine CPU: /proc/stat, all cores, user + system + irq + softirq, less the idle baseline; "
        "receiver and sender: each process's own time; attrib.: both processes plus irq and softirq on "
        "their cores\n");

    // Index-aligned with kOurRows and with the first three rows of every table: 0 socket, 1 fixed
    // pause, 2 kernel bypass.
    constexpr unsigned kOurModes[] = {0, KTFLT_RECEIVE_FIXED_PAUSE, KTFLT_RECEIVE_KERNEL_BYPASS};
    constexpr const char *kOurRows[] = {"socket", "fixed", "xdp"};
    std::vector<Table> tables;
    std::vector<std::pair<std::string, const Row *>> latency;
    std::vector<std::string> goals;
    // Per packet size: the full-rate table without and with steering, then the slow rows.
    std::map<uint32_t, std::array<Table, 3>> results;
    // Per packet size: [0] full rate, [1] slow.
    std::map<uint32_t, std::array<Row, 2>> floors;
    for (uint32_t packetSize : c.packetSizes) {
        // One emulator per packet size; it is destroyed at the end of the loop body, stopping it
        // before the next size starts.
        Sender sender(c, packetSize, hostIp, cameraIp, peerIf);
        if (!sender.up()) {
            std::fprintf(stderr, "the emulator does not answer\n");
            return 1;
        }
        auto &[plain, steered, slow] = results[packetSize];
        Row &floorFull = floors[packetSize][0];
        Row &floorSlow = floors[packetSize][1];
        // Each run measures the full-rate floor and then the slow one, so the two share drift.
        for (int r = 0; r < c.runs && c.wants("floor"); ++r) {
            floorFull.runs.push_back(runFloor(c, sender, hostIp, 0));
            floorSlow.runs.push_back(runFloor(c, sender, hostIp, c.slowFps));
        }
        char title[160];
        // Two passes when steering is on (off, then onto the receiver cores), one pass otherwise.
        for (int steering = 0; steering < (c.steering ? 2 : 1); ++steering) {
            Table &t = steering ? steered : plain;
            std::snprintf(title, sizeof title, "full rate, %u-byte packets, receive packet steering %s",
                          packetSize, steering ? ("onto cores " + cpuList(c.receiverCpus)).c_str() : "off");
            t.title = title;
            // Row order is fixed: 0 to 2 ours, 3 and 4 aravis only when enabled, sink always last;
            // the indices below rely on it.
            t.rows = {{"ours, socket"}, {"ours, socket, fixed 1 ms pause"}, {"ours, AF_XDP"}};
            if (c.aravis)
                t.rows.insert(t.rows.end(), {{"aravis, packet ring"}, {"aravis, plain socket, auto buffer"}});
            t.rows.push_back({"sending alone, into an XDP drop"});
            steer(hostIf, steering ? c.receiverCpus : std::vector<int>{});
            for (int r = 0; r < c.runs; ++r) {
                // Example: run 0 measures socket, fixed, xdp; run 1 measures xdp, fixed, socket.
                for (int i = 0; i < 3; ++i) {
                    // Alternate the order between runs: the machine's load drifts.
                    const int k = r % 2 ? 2 - i : i;
                    if (!c.wants(kOurRows[k])) continue;
                    t.rows[size_t(k)].runs.push_back(runOurs(c, sender, packetSize, hostIp, cameraIp,
                                                             kOurModes[k], 0, t.rows[size_t(k)].note));
                }
                if (c.aravis && c.wants("ring"))
                    t.rows[3].runs.push_back(runAravis(c, sender, packetSize, 0, true, t.rows[3].note));
                if (c.aravis && c.wants("plain"))
                    t.rows[4].runs.push_back(runAravis(c, sender, packetSize, 0, false, t.rows[4].note));
                if (c.wants("sink"))
                    t.rows.back().runs.push_back(runSink(c, sender, hostIf, t.rows.back().note));
                std::fprintf(stderr, "%u bytes, steering %d: run %d done\n", packetSize, steering, r + 1);
            }
            for (int k : {0, 1})
                t.rows[size_t(k)].note.clear();  // the socket's reason says nothing new
        }
        // Steering is switched off for the slow rows and left off after the loop.
        steer(hostIf, {});
        std::snprintf(title, sizeof title, "%g frames/s, %u-byte packets", c.slowFps, packetSize);
        slow.title = title;
        slow.rows = {{"ours, socket"}, {"ours, socket, fixed 1 ms pause"}, {"ours, AF_XDP"}};
        for (int r = 0; r < c.runs && c.wants("slow"); ++r) {
            for (int k = 0; k < 3; ++k)
                if (c.wants(kOurRows[k]))
                    slow.rows[size_t(k)].runs.push_back(runOurs(c, sender, packetSize, hostIp, cameraIp,
                                                                kOurModes[k], c.slowFps,
                                                                slow.rows[size_t(k)].note));
        }
        for (int k : {0, 1})
            slow.rows[size_t(k)].note.clear();
    }

    // Full rate without steering, with steering when enabled, then the slow table, for each size
    // in ascending order.
    for (auto &[packetSize, t] : results) {
        print(t[0]);
        if (c.steering) print(t[1]);
        print(t[2]);
    }
    // Pointers into results and floors stay valid because neither map is changed after this point.
    for (auto &[packetSize, t] : results) {
        const std::string size = std::to_string(packetSize) + " B";
        auto &fl = floors.at(packetSize);
        latency.push_back({"floor: blocking recv, " + size + ", slow", &fl[1]});
        latency.push_back({"floor: blocking recv, " + size + ", full rate", &fl[0]});
        for (int k = 0; k < 3; ++k) {
            latency.push_back({t[2].rows[size_t(k)].name + ", " + size + ", slow", &t[2].rows[size_t(k)]});
            latency.push_back(
                {t[0].rows[size_t(k)].name + ", " + size + ", full rate", &t[0].rows[size_t(k)]});
        }
    }
    printLatency(latency);

    std::printf("\n== goals (ratios from this run) ==\n");
    // Median machine CPU per GiB; cpuOf and recvOf assume r is not null.
    auto cpuOf = [](const Row *r) { return r->med([](const Figures &f) { return f.perGiB(f.machineCpu); }); };
    auto recvOf = [](const Row *r) {
        return r->med([](const Figures &f) { return f.perGiB(f.receiverCpu); });
    };
    for (auto &[packetSize, t] : results) {
        for (int s = 0; s < (c.steering ? 2 : 1); ++s) {
            const Table &table = t[size_t(s)];
            const Row *ring = table.find("aravis, packet ring");
            const Row *sock = table.find("ours, socket");
            const Row *xdp = table.find("ours, AF_XDP");
            const Row *fixed = table.find("ours, socket, fixed");
            const Row *sink = table.find("sending alone");
            const char *where = s ? "with steering" : "without steering";
            auto attributedOf = [](const Row *r) {
                return r->med([](const Figures &f) { return f.perGiB(f.attributedCpu); });
            };
            // Large packets must reach half the reference's CPU per GiB, small ones 0.8 of it.
            const double goal = packetSize >= 8000 ? 0.5 : 0.8;
            // Unary plus turns each captureless lambda into a plain function pointer, so both
            // pairs have the same type.
            for (auto [figure, label] :
                 {std::pair{+cpuOf, "machine CPU"}, std::pair{+attributedOf, "attributed CPU"}}) {
                if (!ring || !ring->ran() || figure(ring) <= 0) continue;
                if (!sock->ran() && !xdp->ran()) continue;
                // Lower CPU per GiB of socket and AF_XDP, whichever ran; the socket wins a tie.
                double best = sock->ran() ? figure(sock) : figure(xdp);
                const char *which = sock->ran() ? "socket" : "AF_XDP";
                if (xdp->ran() && figure(xdp) < best) {
                    best = figure(xdp);
                    which = "AF_XDP";
                }
                std::printf("%5u B %-17s best path (%s) / packet ring, %s per GiB: %.2f (goal <= %.1f: %s)\n",
                            packetSize, where, which, label, best / figure(ring), goal,
                            best / figure(ring) <= goal ? "met" : "not met");
                if (sink && sink->ran())
                    std::printf("%5u B %-17s sending alone / packet ring, %s per GiB: %.2f (the floor of any "
                                "receiver's ratio)\n",
                                packetSize, where, label, figure(sink) / figure(ring));
            }
            auto missing = [](const Row *r) {
                return r->ran() ? std::to_string(uint64_t(
                                      r->med([](const Figures &f) { return double(f.missingPackets); })))
                                : std::string("not run");
            };
            std::printf("%5u B %-17s missing packets at full rate: socket %s, AF_XDP %s (goal 0)\n",
                        packetSize, where, missing(sock).c_str(), missing(xdp).c_str());
            // Socket CPU per GiB over fixed-pause CPU per GiB: 0.55 over 0.50 prints 1.10, just
            // within its goal.
            if (sock->ran() && fixed->ran() && recvOf(fixed) > 0)
                std::printf("%5u B %-17s receiver CPU per GiB, paced / fixed pause: %.2f (goal <= 1.1)\n",
                            packetSize, where, recvOf(sock) / recvOf(fixed));
        }
        // Table 0 is full rate without steering and table 2 the slow table; the steered table is
        // not checked for latency.
        for (int s : {0, 2}) {
            const Table &table = t[size_t(s)];
            for (const char *name : {"ours, socket", "ours, AF_XDP"}) {
                const Row *r = table.find(name);
                // find matches by prefix, so the exact name check keeps a different row from being
                // reported under this name.
                if (r->name != name || !r->ran()) continue;
                const double p99 = percentile(r->latencies(), 99);
                std::printf("%5u B %-17s %s p99 last packet -> KtFltGetImage: %.3f ms (goal < 0.5: %s)\n",
                            packetSize, s ? "slow" : "full rate", name, p99, p99 < 0.5 ? "met" : "not met");
            }
        }
    }
    return 0;
}
