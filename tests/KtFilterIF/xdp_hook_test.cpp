// The kernel-bypass path and the adapter's XDP hook: what it finds there at open (nothing, a stale program
// of ours, one left by an owner that is gone or still runs, another program, a stream of this process), what
// it leaves at close and after a crash; a process without the permission to load programs.
#include <arpa/inet.h>
#include <bpf/bpf.h>
#include <bpf/libbpf.h>
#include <linux/capability.h>
#include <linux/if_link.h>
#include <net/if.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gvcp_control.h"
#include "ktfilter/ktfilter.h"
#include "platform/process.h"
#include "receive_path.h"
#include "xdp_owner.h"

namespace ktfilter::test {
namespace {

constexpr uint32_t kAcquisitionStart = 0x00010024;
constexpr uint32_t kAcquisitionStop = 0x00010028;
constexpr uint32_t kPacketSize = 8000;     // jumbo: each datagram spans several AF_XDP frames
constexpr size_t kFrameBytes = 640 * 480;  // the emulator's default Mono8 image
constexpr uint16_t kPort = 49152;

int run(const std::vector<std::string> &argv) {
    auto done = platform::runProcess(argv);
    return done ? done->exitCode : -1;
}

/// Field 22 of /proc/<pid>/stat: the process's start in clock ticks after boot.
uint64_t startTicksOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(text.substr(close + 2));  // from field 3, the state
    std::string field;
    for (int i = 3; i < 22 && fields >> field; ++i) {
    }
    uint64_t ticks = 0;
    fields >> ticks;
    return ticks;
}

/// Attaches our program without a link, as a process would that crashed
/// before it detached it (or one on a kernel without XDP links), with
/// `owner` in its owner record. Returns the program's id, 0 on failure.
uint32_t attachLeftBehind(const std::string &adapter, uint32_t modeFlags, const quillon_xdp_owner &owner) {
    bpf_object *object = bpf_object__open_file(KTFILTER_BPF_OBJECT, nullptr);
    if (!object) return 0;
    uint32_t id = 0;
    bpf_program *program = bpf_object__find_program_by_name(object, QUILLON_XDP_PROGRAM_NAME);
    const uint32_t key = 0;
    if (program && bpf_object__load(object) == 0 &&
        bpf_map_update_elem(bpf_object__find_map_fd_by_name(object, QUILLON_XDP_OWNER_MAP), &key, &owner,
                            0) == 0 &&
        bpf_xdp_attach(int(if_nametoindex(adapter.c_str())), bpf_program__fd(program), modeFlags, nullptr) ==
            0) {
        bpf_prog_info info;
        std::memset(&info, 0, sizeof info);
        uint32_t length = sizeof info;
        if (bpf_obj_get_info_by_fd(bpf_program__fd(program), &info, &length) == 0) id = info.id;
    }
    // The adapter holds the program on its own from here.
    bpf_object__close(object);
    return id;
}

/// Takes the capabilities that loading and attaching XDP programs needs
/// from the calling process, as an ordinary user runs.
bool dropXdpCapabilities() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (syscall(SYS_capget, &header, data) != 0) return false;
    for (int cap : {CAP_BPF, CAP_SYS_ADMIN, CAP_NET_ADMIN, CAP_PERFMON}) {
        data[cap / 32].effective &= ~(1u << (cap % 32));
        data[cap / 32].permitted &= ~(1u << (cap % 32));
    }
    return syscall(SYS_capset, &header, data) == 0;
}

class XdpHook : public ::testing::Test {
protected:
    void SetUp() override {
        const char *host = std::getenv("QUILLON_TESTNET_HOST_IP");
        const char *peer = std::getenv("QUILLON_TESTNET_PEER_IP");
        const char *peerIf = std::getenv("QUILLON_TESTNET_PEER_IF");
        const char *hostIf = std::getenv("QUILLON_TESTNET_HOST_IF");
        if (!host || !peer || !peerIf || !hostIf) GTEST_SKIP() << "not inside the test network";
        const std::string program = programFolder() + "/gev-emulator";
        struct stat st;
        if (stat(program.c_str(), &st) != 0) GTEST_SKIP() << "gev-emulator is not built beside the test";
        hostIp_ = ipOf(host);
        cameraIp_ = ipOf(peer);
        hostIf_ = hostIf;
        peer_ = std::make_unique<PeerProcess>(std::vector<std::string>{
            program, "--interface", peerIf, "--fps", "100", "--heartbeat-ms", "60000"});
        ASSERT_TRUE(peer_->started());
        control_ = std::make_unique<Control>(hostIp_, cameraIp_);
        ASSERT_TRUE(control_->takeControl()) << "the emulator does not answer";
        ASSERT_TRUE(control_->pointStream(hostIp_, kPort, kPacketSize));
    }
    void TearDown() override {
        if (control_) control_->writeReg(kAcquisitionStop, 1, 1);
        for (CFltStream *s : streams_)
            KtFltCloseStream(s);
        if (!hostIf_.empty()) run({"ip", "link", "set", "dev", hostIf_, "xdpgeneric", "off"});
        if (!hostIf_.empty()) run({"ip", "link", "set", "dev", hostIf_, "xdpdrv", "off"});
        peer_.reset();
    }
    /// A stream on `port` with its buffers, asked for the kernel-bypass path.
    CFltStream *open(uint16_t port = kPort, unsigned mode = KTFLT_RECEIVE_KERNEL_BYPASS) {
        STREAM_OPEN_INFO info = makeOpenInfo(cameraIp_, hostIp_, port, kPacketSize, kFrameBytes, true, 200);
        CFltStream *stream = nullptr;
        EXPECT_EQ(KtFltOpenStream(&info, &stream), 1) << KtFltGetLastError();
        if (!stream) return nullptr;
        streams_.push_back(stream);
        buffers_.emplace_back(4, std::vector<uint8_t>(kFrameBytes));
        for (auto &b : buffers_.back())
            EXPECT_EQ(KtFltPutBuffer(stream, b.data(), int(b.size())), 1);
        EXPECT_EQ(KtFltSetReceiveMode(stream, mode), 1);
        return stream;
    }
    void close(CFltStream *stream) {
        std::erase(streams_, stream);
        EXPECT_EQ(KtFltCloseStream(stream), 1);
    }
    /// Ten frames, each complete; the camera stops after them.
    void tenCompleteFrames(CFltStream *stream) {
        ASSERT_TRUE(control_->writeReg(kAcquisitionStart, 1));
        for (int i = 0; i < 10; ++i) {
            void *buffer = nullptr;
            unsigned status = 99;
            ASSERT_EQ(KtFltGetImage(stream, 3000, &buffer, &status, nullptr), 1) << "frame " << i;
            EXPECT_EQ(status, BUFFER_STATUS_COMPLETE);
            ASSERT_EQ(KtFltFreeBuffer(stream, reinterpret_cast<uint64_t>(buffer)), 1);
        }
        EXPECT_TRUE(control_->writeReg(kAcquisitionStop, 1));
    }
    /// Skips when this machine cannot run the path at all.
    bool bypassRunsHere() {
        CFltStream *probe = open();
        const PathReport r = pathOf(probe);
        close(probe);
        if (r.path == KTFLT_PATH_SOCKET && cannotRunHere(r.reason)) {
            skipReason_ = r.reason;
            return false;
        }
        return true;
    }

    in_addr_t hostIp_ = 0, cameraIp_ = 0;
    std::string hostIf_, skipReason_;
    std::unique_ptr<PeerProcess> peer_;
    std::unique_ptr<Control> control_;
    std::vector<CFltStream *> streams_;
    std::vector<std::vector<std::vector<uint8_t>>> buffers_;
};

struct HookCase {
    const char *name;
    std::vector<std::string> before;  // ip link arguments after the device; empty: nothing attached
    unsigned mode;                    // KTFLT_RECEIVE_* asked for
    bool bypass;                      // the stream takes the kernel-bypass path
    const char *reason;               // a part of the reason the stream gives
    const char *left;                 // the program on the hook after close ("" none)
};

TEST_F(XdpHook, WhatTheStreamFindsOnTheHookDecidesItsPathAndWhatItLeaves) {
    if (!bypassRunsHere()) GTEST_SKIP() << skipReason_;
    const std::string ours = KTFILTER_BPF_OBJECT, other = KTFILTER_OTHER_BPF_OBJECT;
    constexpr unsigned bypass = KTFLT_RECEIVE_KERNEL_BYPASS, generic = bypass | KTFLT_RECEIVE_GENERIC_XDP;
    const HookCase cases[] = {
        {"nothing attached", {}, bypass, true, "AF_XDP on", ""},
        {"nothing attached, the generic hook asked for", {}, generic, true, "program in generic mode", ""},
        // A program of ours whose owner is gone, as a crash on an older kernel or a hand would leave it.
        {"stale program of ours, generic mode",
         {"xdpgeneric", "obj", ours, "sec", "xdp.frags"},
         bypass,
         true,
         "replaced the stale program",
         ""},
        {"stale program of ours, native mode",
         {"xdpdrv", "obj", ours, "sec", "xdp.frags"},
         bypass,
         true,
         "replaced the stale program",
         ""},
        {"another program",
         {"xdpgeneric", "obj", other, "sec", "xdp.frags"},
         bypass,
         false,
         "another XDP program ('other_pass'",
         "other_pass"},
    };
    for (const HookCase &c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.before.empty()) {
            std::vector<std::string> argv = {"ip", "link", "set", "dev", hostIf_};
            argv.insert(argv.end(), c.before.begin(), c.before.end());
            ASSERT_EQ(run(argv), 0) << "attaching by hand";
        }
        CFltStream *stream = open(kPort, c.mode);
        ASSERT_NE(stream, nullptr);
        const PathReport r = pathOf(stream);
        EXPECT_EQ(r.path != KTFLT_PATH_SOCKET, c.bypass) << r.reason;
        EXPECT_NE(r.reason.find(c.reason), std::string::npos) << r.reason;
        // Frames come whichever path runs, and control stays with the kernel.
        tenCompleteFrames(stream);
        STREAM_STATISTICS s{};
        ASSERT_EQ(KtFltGetStatistics(stream, &s), 1);
        EXPECT_EQ(s.receivePath, r.path);
        close(stream);
        EXPECT_EQ(xdpProgramOn(hostIf_), c.left);
        run({"ip", "link", "set", "dev", hostIf_, "xdpgeneric", "off"});
    }
}

enum class Owner { Killed, PidNowAnotherProcess, Running };

struct LeftCase {
    const char *name;
    uint32_t modeFlags;  // the hook the program was left on
    Owner owner;         // what became of the process in its owner record
    bool bypass;         // the stream takes the kernel-bypass path
    const char *reason;  // a part of the reason the stream gives, before the owner's process id
    const char *left;    // the program on the hook after close ("" none)
};

TEST_F(XdpHook, AProgramLeftByAnOwnerThatIsGoneIsReplacedAtOpenAndDetachedAtClose) {
    if (!bypassRunsHere()) GTEST_SKIP() << skipReason_;
    const LeftCase cases[] = {
        {"owner killed, generic hook", XDP_FLAGS_SKB_MODE, Owner::Killed, true, "replaced the stale program",
         ""},
        {"owner killed, native hook", XDP_FLAGS_DRV_MODE, Owner::Killed, true, "replaced the stale program",
         ""},
        // The owner's process id now belongs to another process (this one): its start time tells them apart.
        {"owner's process id reused", XDP_FLAGS_DRV_MODE, Owner::PidNowAnotherProcess, true,
         "replaced the stale program", ""},
        {"owner still running", XDP_FLAGS_SKB_MODE, Owner::Running, false,
         "is in use by the kernel-bypass path of process", "quillon_gvsp"},
    };
    for (const LeftCase &c : cases) {
        SCOPED_TRACE(c.name);
        auto ownerProcess = std::make_unique<PeerProcess>(std::vector<std::string>{"sleep", "600"});
        ASSERT_TRUE(ownerProcess->started());
        quillon_xdp_owner owner{};
        owner.address = hostIp_;
        owner.port = htons(kPort);
        owner.pid = uint32_t(ownerProcess->pid());
        owner.startTicks = startTicksOf(ownerProcess->pid());
        ASSERT_NE(owner.startTicks, 0u);
        if (c.owner == Owner::Killed) ownerProcess.reset();
        if (c.owner == Owner::PidNowAnotherProcess) {
            owner.pid = uint32_t(getpid());
            owner.startTicks = startTicksOf(getpid()) + 1;
        }
        const uint32_t staleId = attachLeftBehind(hostIf_, c.modeFlags, owner);
        ASSERT_NE(staleId, 0u) << "attaching by hand: " << strerror(errno);

        CFltStream *stream = open();
        ASSERT_NE(stream, nullptr);
        const PathReport r = pathOf(stream);
        EXPECT_EQ(r.path != KTFLT_PATH_SOCKET, c.bypass) << r.reason;
        const std::string reason = c.bypass ? std::string(c.reason) + " (id " + std::to_string(staleId) +
                                                  ") of process " + std::to_string(owner.pid)
                                            : std::string(c.reason) + " " + std::to_string(owner.pid);
        EXPECT_NE(r.reason.find(reason), std::string::npos) << r.reason;
        tenCompleteFrames(stream);
        close(stream);
        EXPECT_EQ(xdpProgramOn(hostIf_), c.left);
        ownerProcess.reset();
        run({"ip", "link", "set", "dev", hostIf_, "xdpgeneric", "off"});
        run({"ip", "link", "set", "dev", hostIf_, "xdpdrv", "off"});
    }
}

TEST_F(XdpHook, ASecondStreamOnTheSameAdapterTakesTheSocket) {
    if (!bypassRunsHere()) GTEST_SKIP() << skipReason_;
    CFltStream *first = open();
    ASSERT_EQ(pathOf(first).path == KTFLT_PATH_SOCKET, false) << pathOf(first).reason;
    CFltStream *second = open(kPort + 1);
    const PathReport r = pathOf(second);
    EXPECT_EQ(r.path, KTFLT_PATH_SOCKET);
    EXPECT_NE(r.reason.find("another stream of this process"), std::string::npos) << r.reason;
    close(second);
    // The second one's fallback left the first one's program alone.
    EXPECT_EQ(xdpProgramOn(hostIf_), "quillon_gvsp");
    tenCompleteFrames(first);
    close(first);
    EXPECT_EQ(xdpProgramOn(hostIf_), "");
}

TEST_F(XdpHook, WithoutThePermissionToLoadProgramsTheStreamTakesTheSocketAndSaysWhy) {
    if (!bypassRunsHere()) GTEST_SKIP() << skipReason_;
    // A child without the capabilities asks for the path. No stream of this
    // process runs while it forks.
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(report[0]);
        char text[300] = "the capabilities cannot be dropped";
        if (dropXdpCapabilities()) {
            STREAM_OPEN_INFO info =
                makeOpenInfo(cameraIp_, hostIp_, kPort, kPacketSize, kFrameBytes, true, 200);
            CFltStream *stream = nullptr;
            std::snprintf(text, sizeof text, "the stream does not open");
            if (KtFltOpenStream(&info, &stream) == 1 &&
                KtFltSetReceiveMode(stream, KTFLT_RECEIVE_KERNEL_BYPASS)) {
                const PathReport r = pathOf(stream);
                std::snprintf(text, sizeof text, "%u %s", r.path, r.reason.c_str());
                KtFltCloseStream(stream);
            }
        }
        ssize_t n = write(report[1], text, std::strlen(text));
        (void)n;
        _exit(0);
    }
    ::close(report[1]);
    char text[300] = {};
    ssize_t n = read(report[0], text, sizeof text - 1);
    ::close(report[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_GT(n, 0);
    EXPECT_EQ(std::string(text).rfind(std::to_string(KTFLT_PATH_SOCKET) + " socket: ", 0), 0u) << text;
    EXPECT_NE(std::strstr(text, "no permission to load XDP programs"), nullptr) << text;
    EXPECT_EQ(xdpProgramOn(hostIf_), "") << "nothing was attached";
}

TEST_F(XdpHook, AfterItsOwnerIsKilledTheNextStreamTakesTheAdapter) {
    if (!bypassRunsHere()) GTEST_SKIP() << skipReason_;
    // A child takes the path and dies without closing anything. No stream of
    // this process runs while it forks.
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(report[0]);
        CFltStream *stream = open();
        const unsigned path = stream ? pathOf(stream).path : KTFLT_PATH_SOCKET;
        ssize_t n = write(report[1], &path, sizeof path);
        (void)n;
        pause();  // until killed
        _exit(0);
    }
    ::close(report[1]);
    unsigned childPath = ~0u;
    ASSERT_EQ(read(report[0], &childPath, sizeof childPath), ssize_t(sizeof childPath));
    ::close(report[0]);
    EXPECT_NE(childPath, unsigned(KTFLT_PATH_SOCKET)) << "the child took the kernel-bypass path";
    EXPECT_EQ(xdpProgramOn(hostIf_), "quillon_gvsp");
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_EQ(xdpProgramOn(hostIf_), "") << "the kernel detached the dead owner's program";

    CFltStream *stream = open();
    const PathReport r = pathOf(stream);
    EXPECT_NE(r.path, unsigned(KTFLT_PATH_SOCKET)) << r.reason;
    tenCompleteFrames(stream);
    close(stream);
}

}  // namespace
}  // namespace ktfilter::test
