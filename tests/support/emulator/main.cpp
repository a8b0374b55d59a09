// gev-emulator: one emulated GigE Vision camera on one interface, until SIGINT or SIGTERM.
#include <getopt.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "gev/gvsp.h"
#include "gev_emulator/emulator.h"

namespace {

void usage() {
    std::fprintf(
        stderr,
        "usage: gev-emulator --interface IF [--address IP] [--netmask MASK] [--gateway GW]\n"
        "         [--serial S] [--mac aa:bb:cc:dd:ee:ff] [--model M] [--manufacturer M] [--user-name N]\n"
        "         [--width W] [--height H] [--width-max W] [--height-max H]\n"
        "         [--pixel-format Mono8|Mono16|BayerRG8|RGB8] [--fps F]\n"
        "         [--drop-rate SHARE] [--heartbeat-ms MS] [--test-packet-max BYTES]\n"
        "         [--pending-ack-ms MS] [--zipped] [--no-manifest] [--history FRAMES]\n"
        "         [--reset-downtime-ms MS] [--link-speed-mbps MBPS] [--send-times FILE]\n"
        "--send-times writes one record per frame: block id (u32) and the CLOCK_MONOTONIC time in ns (i64)\n"
        "at which its last packet left.\n");
}

// Succeeds only when strtod consumed the whole text and at least one character. "12x" fails
// because end stops at 'x', and an empty text fails because end equals text.
bool parseNumber(const char *text, double &out) {
    char *end = nullptr;
    out = std::strtod(text, &end);
    return end && *end == 0 && end != text;
}

}  // namespace

// Parses options into Options, blocks SIGINT and SIGTERM, then starts the emulator. It waits in
// sigwait until one of those signals arrives, then stops the emulator and prints its counters. The
// exit status is 2 for bad usage, 1 for a failed start and 0 otherwise.
int main(int argc, char **argv) {
    gevemu::Options o;
    double dropRate = 0.0, pendingMs = 0.0;
    // Codes start at 1 and follow the order of longOptions, so longOptions[c - 1] is the entry for
    // code c; the error message in number() depends on this, and a new option must be added at the
    // same place in both lists.
    enum {
        Interface = 1,
        Address,
        Netmask,
        Gateway,
        Serial,
        Mac,
        Model,
        Manufacturer,
        UserName,
        Width,
        Height,
        WidthMax,
        HeightMax,
        PixelFormat,
        Fps,
        DropRate,
        HeartbeatMs,
        TestPacketMax,
        PendingAckMs,
        Zipped,
        NoManifest,
        History,
        ResetDowntimeMs,
        SendTimes,
        LinkSpeed,
        Help
    };
    // With a null flag pointer, getopt_long returns the last field, the enum code, for each
    // matched option.
    const option longOptions[] = {{"interface", required_argument, nullptr, Interface},
                                  {"address", required_argument, nullptr, Address},
                                  {"netmask", required_argument, nullptr, Netmask},
                                  {"gateway", required_argument, nullptr, Gateway},
                                  {"serial", required_argument, nullptr, Serial},
                                  {"mac", required_argument, nullptr, Mac},
                                  {"model", required_argument, nullptr, Model},
                                  {"manufacturer", required_argument, nullptr, Manufacturer},
                                  {"user-name", required_argument, nullptr, UserName},
                                  {"width", required_argument, nullptr, Width},
                                  {"height", required_argument, nullptr, Height},
                                  {"width-max", required_argument, nullptr, WidthMax},
                                  {"height-max", required_argument, nullptr, HeightMax},
                                  {"pixel-format", required_argument, nullptr, PixelFormat},
                                  {"fps", required_argument, nullptr, Fps},
                                  {"drop-rate", required_argument, nullptr, DropRate},
                                  {"heartbeat-ms", required_argument, nullptr, HeartbeatMs},
                                  {"test-packet-max", required_argument, nullptr, TestPacketMax},
                                  {"pending-ack-ms", required_argument, nullptr, PendingAckMs},
                                  {"zipped", no_argument, nullptr, Zipped},
                                  {"no-manifest", no_argument, nullptr, NoManifest},
                                  {"history", required_argument, nullptr, History},
                                  {"reset-downtime-ms", required_argument, nullptr, ResetDowntimeMs},
                                  {"send-times", required_argument, nullptr, SendTimes},
                                  {"link-speed-mbps", required_argument, nullptr, LinkSpeed},
                                  {"help", no_argument, nullptr, Help},
                                  {nullptr, 0, nullptr, 0}};
    FILE *sendTimes = nullptr;
    int c;
    // The empty short-option string allows only long options; an unknown option or a missing
    // argument makes getopt_long return '?', which reaches the default case and exits with status
    // 2.
    while ((c = getopt_long(argc, argv, "", longOptions, nullptr)) != -1) {
        double n = 0;
        // Parses optarg into n and checks an inclusive range, exiting with status 2 on failure.
        // For example, --fps 20000 exceeds 10000 and prints "bad value '20000' for --fps".
        auto number = [&](double min, double max) {
            if (!parseNumber(optarg, n) || n < min || n > max) {
                std::fprintf(stderr, "gev-emulator: bad value '%s' for --%s\n", optarg,
                             longOptions[c - 1].name);
                std::exit(2);
            }
            return n;
        };
        switch (c) {
        case Interface:
            o.interfaceName = optarg;
            break;
        case Address:
            o.address = optarg;
            break;
        case Netmask:
            o.netmask = optarg;
            break;
        case Gateway:
            o.gateway = optarg;
            break;
        case Serial:
            o.serial = optarg;
            break;
        case Mac: {
            auto mac = gevemu::parseMac(optarg);
            if (!mac) {
                std::fprintf(stderr, "gev-emulator: bad MAC address '%s'\n", optarg);
                return 2;
            }
            o.mac = *mac;
            break;
        }
        case Model:
            o.model = optarg;
            break;
        case Manufacturer:
            o.manufacturer = optarg;
            break;
        case UserName:
            o.userName = optarg;
            break;
        case Width:
            // The integer cast truncates, so --width 640.7 gives 640.
            o.width = uint32_t(number(1, 65535));
            break;
        case Height:
            o.height = uint32_t(number(1, 65535));
            break;
        case WidthMax:
            o.widthMax = uint32_t(number(1, 65535));
            break;
        case HeightMax:
            o.heightMax = uint32_t(number(1, 65535));
            break;
        case PixelFormat: {
            std::string f = optarg;
            if (f == "Mono8")
                o.pixelFormat = gev::pfnc::kMono8;
            else if (f == "Mono16")
                o.pixelFormat = gev::pfnc::kMono16;
            else if (f == "BayerRG8")
                o.pixelFormat = gev::pfnc::kBayerRG8;
            else if (f == "RGB8")
                o.pixelFormat = gev::pfnc::kRGB8;
            else {
                std::fprintf(stderr, "gev-emulator: unknown pixel format '%s'\n", optarg);
                return 2;
            }
            break;
        }
        case Fps:
            o.frameRate = number(0, 10000);
            break;
        case DropRate:
            // The drop rate and pending-ack time are not part of Options; they are kept here and
            // applied through setters after the emulator is constructed.
            dropRate = number(0, 1);
            break;
        case HeartbeatMs:
            o.heartbeatTimeoutMs = uint32_t(number(500, 600000));
            break;
        case TestPacketMax:
            o.testPacketMaxSize = uint32_t(number(0, 65535));
            break;
        case PendingAckMs:
            pendingMs = number(0, 60000);
            break;
        case Zipped:
            o.zippedDescription = true;
            break;
        case NoManifest:
            o.manifest = false;
            break;
        case History:
            o.historyFrames = size_t(number(1, 100000));
            break;
        case ResetDowntimeMs:
            o.resetDowntime = std::chrono::milliseconds(long(number(0, 600000)));
            break;
        case LinkSpeed:
            o.linkSpeedMbps = uint32_t(number(1, 1000000));
            break;
        case SendTimes:
            // The file is opened while parsing, so an unwritable path fails before any network
            // setup.
            sendTimes = std::fopen(optarg, "wb");
            if (!sendTimes) {
                std::fprintf(stderr, "gev-emulator: cannot write '%s'\n", optarg);
                return 2;
            }
            break;
        default:
            usage();
            // Reached for --help, which exits 0, and for '?' from getopt_long, which exits 2.
            return c == Help ? 0 : 2;
        }
    }
    // Positional arguments are rejected, and --interface is the only required option.
    if (optind != argc || o.interfaceName.empty()) {
        usage();
        return 2;
    }
    if (sendTimes) {
        // Each record is 16 bytes in host byte order: the 16-bit block id widened to u32, a zero
        // word that keeps ns on an 8-byte boundary, then the time in ns.
        o.frameSent = [sendTimes](uint16_t blockId, int64_t lastPacketNs) {
            const struct {
                uint32_t blockId;
                uint32_t reserved;
                int64_t ns;
            } record{blockId, 0, lastPacketNs};
            // Unbuffered: a reader may look while the emulator runs.
            std::fwrite(&record, sizeof record, 1, sendTimes);
            std::fflush(sendTimes);
        };
    }
    // Done after parsing so option order does not matter; for example, --width 2048 with
    // --width-max 1024 raises widthMax to 2048.
    if (o.widthMax < o.width) o.widthMax = o.width;
    if (o.heightMax < o.height) o.heightMax = o.height;

    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // Blocked before the emulator's threads start, so only sigwait sees them.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    gevemu::Emulator emulator(o);
    emulator.setStreamDropRate(dropRate);
    emulator.setPendingAck(std::chrono::milliseconds(long(pendingMs)));
    // A failed start prints the error text and exits 1, which sets it apart from the usage errors
    // that exit 2.
    if (auto started = emulator.start(); !started) {
        std::fprintf(stderr, "gev-emulator: %s\n", started.error().text.c_str());
        return 1;
    }
    std::fprintf(stderr, "gev-emulator: %s serial %s on %s\n",
                 gevemu::formatIpv4(emulator.advertisedIp()).c_str(), o.serial.c_str(),
                 o.interfaceName.c_str());
    int sig = 0;
    sigwait(&signals, &sig);
    // The frameSent callback holds sendTimes, so the file is closed only after the emulator has
    // been stopped.
    emulator.stop();
    if (sendTimes) std::fclose(sendTimes);
    // Read after stop so the printed totals include everything up to shutdown.
    gevemu::Counters k = emulator.counters();
    std::fprintf(stderr,
                 "gev-emulator: %llu commands, %llu frames, %llu packets, %llu dropped, %llu unsent, %llu "
                 "resend requests, "
                 "%llu resent, %llu heartbeat expiries\n",
                 (unsigned long long)k.commands, (unsigned long long)k.framesSent,
                 (unsigned long long)k.packetsSent, (unsigned long long)k.packetsDropped,
                 (unsigned long long)k.packetsUnsent, (unsigned long long)k.resendRequests,
                 (unsigned long long)k.packetsResent, (unsigned long long)k.heartbeatExpiries);
    return 0;
}
