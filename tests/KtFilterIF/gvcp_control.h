// Test helpers for peers: a minimal GVCP register writer and a peer program started in the peer namespace.
#pragma once

#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "gev/gvcp.h"
#include "gvsp_device.h"

extern char **environ;

namespace ktfilter::test {

/// Just enough of a GVCP client to point a camera's stream at us.
class Control {
public:
    Control(in_addr_t host, in_addr_t camera) : fd_(udpSocket(host, 0)) {
        to_.sin_family = AF_INET;
        to_.sin_addr.s_addr = camera;
        to_.sin_port = htons(gev::kGvcpPort);
    }
    ~Control() {
        if (fd_ >= 0) close(fd_);
    }
    Control(const Control &) = delete;
    Control &operator=(const Control &) = delete;

    bool writeReg(uint32_t address, uint32_t value, int attempts = 5) {
        uint8_t cmd[gev::kGvcpHeaderSize + 8];
        uint16_t id = ++id_;
        gev::CommandHeader{gev::kFlagAckRequired, gev::GvcpCommand::WriteReg, 8, id}.encode(cmd);
        gev::store32(cmd + 8, address);
        gev::store32(cmd + 12, value);
        for (int attempt = 0; attempt < attempts; ++attempt) {
            sendto(fd_, cmd, sizeof cmd, 0, reinterpret_cast<sockaddr *>(&to_), sizeof to_);
            pollfd p{fd_, POLLIN, 0};
            uint8_t ack[64];
            while (poll(&p, 1, 300) > 0) {
                ssize_t n = recv(fd_, ack, sizeof ack, 0);
                gev::AckHeader h;
                if (n > 0 && gev::AckHeader::decode(ack, size_t(n), h) && h.ackId == id &&
                    h.answer == gev::GvcpCommand::WriteRegAck)
                    return h.status == 0;
            }
        }
        return false;
    }

    /// Takes the control privilege; a peer still starting gets 20 tries.
    bool takeControl() {
        for (int i = 0; i < 20; ++i)
            if (writeReg(gev::reg::kCcp, gev::kCcpControl, 1)) return true;
        return false;
    }
    /// Sends stream channel 0 to `host` (network order) and `port` in packets of `packetSize`.
    bool pointStream(in_addr_t host, uint16_t port, uint32_t packetSize) {
        return writeReg(gev::reg::scps(0), packetSize) && writeReg(gev::reg::scp(0), port) &&
               writeReg(gev::reg::scda(0), ntohl(host));
    }

private:
    int fd_;
    sockaddr_in to_{};
    uint16_t id_ = 0;
};

/// The folder of the running test program (peers are built beside it).
inline std::string programFolder() {
    char path[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return ".";
    std::string s(path, size_t(n));
    return s.substr(0, s.rfind('/'));
}

/// A peer program run in the test network's peer namespace; stopped (by its
/// own process id) when this object goes.
class PeerProcess {
public:
    explicit PeerProcess(std::vector<std::string> argv) {
        const char *ns = std::getenv("QUILLON_TESTNET_PEER_NS");
        if (!ns) return;
        std::vector<std::string> full = {"/usr/bin/env", "ip", "netns", "exec", ns};
        full.insert(full.end(), argv.begin(), argv.end());
        std::vector<char *> args;
        for (auto &a : full)
            args.push_back(a.data());
        args.push_back(nullptr);
        if (posix_spawn(&pid_, args[0], nullptr, nullptr, args.data(), environ) != 0) pid_ = -1;
    }
    ~PeerProcess() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status;
            waitpid(pid_, &status, 0);
        }
    }
    PeerProcess(const PeerProcess &) = delete;
    PeerProcess &operator=(const PeerProcess &) = delete;
    bool started() const { return pid_ > 0; }
    /// The peer's own process id (`ip netns exec` becomes the peer).
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

}  // namespace ktfilter::test
