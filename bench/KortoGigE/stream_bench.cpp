// Data stream benchmark: frames/s, MiB/s, lost and incomplete frames, and this process's CPU per GiB,
// receiver and checker included.
#include <getopt.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "event_gige.h"
#include "gev/gvcp.h"
#include "gvcp_channel.h"
#include "image_stream.h"
#include "scripted_peer.h"
#include "stream_device.h"

namespace {

using Clock = std::chrono::steady_clock;

// The emulator's own registers.
constexpr uint32_t kWidth = 0x00010000, kHeight = 0x00010004, kAcquisitionStart = 0x00010024,
                   kAcquisitionStop = 0x00010028;

// Seconds of CPU this process has used so far, user plus system over all its threads; the run
// subtracts two readings taken around the measured loop.
double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Reads one 8-byte stream counter through GetInfo; any failing query yields 0, so an unavailable
// counter prints as zero instead of ending the run.
uint64_t streamInfo(IDataStream &s, STREAM_INFO_CMD cmd) {
    uint64_t v = 0;
    size_t size = 8;
    INFO_DATATYPE type = 0;
    return s.GetInfo(cmd, &type, &v, &size) == GC_ERR_SUCCESS ? v : 0;
}

}  // namespace

int main(int argc, char **argv) {
    double seconds = 3;
    int buffers = 16;
    uint32_t packetSize = 8000, width = 1280, height = 1024;
    static const option longOptions[] = {{"seconds", required_argument, nullptr, 's'},
                                         {"buffers", required_argument, nullptr, 'b'},
                                         {"packet-size", required_argument, nullptr, 'p'},
                                         {nullptr, 0, nullptr, 0}};
    // Long options only (the short-option string is empty); anything unrecognised ends the program
    // with exit code 2 before any network work.
    for (int c; (c = getopt_long(argc, argv, "", longOptions, nullptr)) != -1;) {
        if (c == 's')
            seconds = std::atof(optarg);
        else if (c == 'b')
            buffers = std::atoi(optarg);
        else if (c == 'p')
            packetSize = uint32_t(std::atoi(optarg));
        else
            return 2;
    }
    testpeer::TestNet net;
    if (!testpeer::TestNet::get(net)) {
        std::fprintf(stderr, "run inside the test network (tests/support/testnet)\n");
        return 2;
    }
    gige::Settings settings;
    settings.mtuOptimize = 0;
    gige::GvcpChannel channel;
    channel.setSettings(&settings);
    if (!channel.connect({testpeer::ipv4(net.hostIp), 0})) return 1;
    channel.setDevice({testpeer::ipv4(net.peerIp), gev::kGvcpPort});
    bool up = false;
    // Takes control of the emulator with up to 50 register writes; width and height are set only
    // once one succeeds, and all three must succeed to go on.
    for (int i = 0; i < 50 && !up; ++i)
        up = bool(channel.writeRegister(gev::reg::kCcp, gev::kCcpControl));
    if (!up || !channel.writeRegister(kWidth, width) || !channel.writeRegister(kHeight, height)) {
        std::fprintf(stderr, "the emulator does not answer\n");
        return 1;
    }
    gige::DiscoveryRecord record{};
    gige::InterfaceRecord adapter;
    adapter.address = testpeer::ipv4(net.hostIp);
    // The requested packet size is handed to the stream as the adapter's MTU.
    adapter.mtu = packetSize;
    gige::StreamDevice device;
    device.channel = &channel;
    device.record = &record;
    device.adapter = &adapter;
    device.settings = &settings;
    gige::CImageStream stream(&device, false, nullptr);
    if (stream.Initialize(0) != GC_ERR_SUCCESS) return 1;

    // Mono8 is one byte per pixel: 1280 x 1024 gives 1,310,720 bytes per buffer.
    const size_t frameBytes = size_t(width) * height;
    std::vector<std::vector<uint8_t>> memory(static_cast<size_t>(buffers), std::vector<uint8_t>(frameBytes));
    // Every buffer is announced and queued before acquisition starts; the first failed announce
    // exits with 1.
    for (auto &b : memory) {
        BUFFER_HANDLE h = nullptr;
        if (stream.AnnounceBuffer(b.data(), b.size(), nullptr, &h) != GC_ERR_SUCCESS) return 1;
        (void)stream.QueueBuffer(h);
    }
    void *eventHandle = nullptr;
    if (stream.RegisterEvent(EVENT_NEW_BUFFER, &eventHandle) != GC_ERR_SUCCESS) return 1;
    IEvent *event = korto::fromHandle<IEvent>(eventHandle);
    if (stream.StartAcquisition(ACQ_START_FLAGS_DEFAULT, 0) != GC_ERR_SUCCESS) return 1;

    // CPU and wall clock start after setup and just before the emulator is told to send, so only
    // streaming is measured.
    const double cpu0 = cpuSeconds();
    const auto t0 = Clock::now();
    (void)channel.writeRegister(kAcquisitionStart, 1);
    uint64_t frames = 0, incomplete = 0;
    while (Clock::now() - t0 < std::chrono::duration<double>(seconds)) {
        gige::EVENT_NEW_BUFFER_DATA data{};
        size_t size = sizeof data;
        // A wait that does not return success counts no frame; the loop just rechecks the
        // deadline.
        if (event->GetData(&data, &size, 1000) != GC_ERR_SUCCESS) continue;
        auto h = reinterpret_cast<BUFFER_HANDLE>(data.bufferHandle);
        uint64_t status = 0;
        size = 8;
        INFO_DATATYPE type = 0;
        (void)stream.GetBufferInfo(h, BUFFER_INFO_STATUS, &type, &status, &size);
        ++frames;
        // Any nonzero buffer status counts as incomplete; the buffer is queued again either way so
        // the pool does not drain.
        incomplete += status != 0;
        (void)stream.QueueBuffer(h);
    }
    const double elapsed = std::chrono::duration<double>(Clock::now() - t0).count();
    const double cpu = cpuSeconds() - cpu0;
    (void)channel.writeRegister(kAcquisitionStop, 1);
    const uint64_t lost = streamInfo(stream, STREAM_INFO_NUM_UNDERRUN);
    const uint64_t missing = streamInfo(stream, 1007);
    (void)stream.StopAcquisition(ACQ_STOP_FLAGS_DEFAULT);

    // Only delivered frames count: 1000 frames x 1,310,720 B / 2^30 is about 1.22 GiB, and MiB/s
    // is that times 1024 over the elapsed time.
    const double gib = double(frames) * double(frameBytes) / double(1u << 30);
    std::printf("%ux%u Mono8, packet size %u, %d buffers, %.1f s\n", width, height, packetSize, buffers,
                elapsed);
    std::printf("  %.1f frames/s, %.1f MiB/s, %lu incomplete, %lu lost, %lu packets missing\n",
                frames / elapsed, gib * 1024 / elapsed, (unsigned long)incomplete, (unsigned long)lost,
                (unsigned long)missing);
    // Share of one core: 1.5 CPU s over 3 s prints 50 %; the GiB guard keeps a run with no frames
    // from dividing by zero.
    std::printf("  CPU %.1f %% of a core, %.3f CPU s per GiB (receiver, checker and this loop)\n",
                100 * cpu / elapsed, gib > 0 ? cpu / gib : 0.0);
    return 0;
}
