// A scripted GVCP peer for the tests: UDP sockets inside the test network's peer namespace, answers decided per test.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gev/gvcp.h"

namespace testpeer {

struct TestNet {
    std::string hostIp, peerIp, hostIf, peerIf, peerNs;
    static bool get(TestNet &out) {
        const char *h = std::getenv("QUILLON_TESTNET_HOST_IP"), *p = std::getenv("QUILLON_TESTNET_PEER_IP");
        const char *hi = std::getenv("QUILLON_TESTNET_HOST_IF"), *pi = std::getenv("QUILLON_TESTNET_PEER_IF");
        const char *ns = std::getenv("QUILLON_TESTNET_PEER_NS");
        if (!h || !p || !hi || !pi || !ns) return false;
        out = {h, p, hi, pi, ns};
        return true;
    }
};

inline uint32_t ipv4(const std::string &dotted) {
    in_addr a{};
    inet_pton(AF_INET, dotted.c_str(), &a);
    return a.s_addr;
}

/// A UDP socket made inside the peer namespace (a thread enters the namespace
/// only to create it; the socket stays there). -1 on failure.
inline int peerSocket(const std::string &ns, uint32_t address, uint16_t port, bool broadcast = false) {
    int result = -1;
    std::thread t([&] {
        int nsFd = ::open(("/var/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
        if (nsFd < 0) return;
        if (::setns(nsFd, CLONE_NEWNET) != 0) {
            ::close(nsFd);
            return;
        }
        ::close(nsFd);
        int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        int on = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (broadcast) setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = address;
        sa.sin_port = htons(port);
        if (::bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0) {
            ::close(fd);
            return;
        }
        result = fd;
    });
    t.join();
    return result;
}

/// One command the peer received.
struct Received {
    std::vector<uint8_t> bytes;
    sockaddr_in from{};
    uint16_t requestId() const { return bytes.size() >= 8 ? gev::load16(bytes.data() + 6) : 0; }
    uint16_t command() const { return bytes.size() >= 8 ? gev::load16(bytes.data() + 2) : 0; }
};

/// Answers each command with what the test's handler sends. The handler runs
/// on the peer's thread; `main` is the socket the command came in on and
/// `stranger` a second socket of the peer (another port) for foreign answers.
class ScriptedPeer {
public:
    using Handler = std::function<void(ScriptedPeer &, const Received &)>;

    /// `strangerAddress`: where the second socket is bound (the peer's own address).
    ScriptedPeer(const std::string &ns, uint32_t address, uint16_t port, uint32_t strangerAddress, Handler handler,
                 bool broadcast = false)
        : handler_(std::move(handler)) {
        main_ = peerSocket(ns, address, port, broadcast);
        stranger_ = peerSocket(ns, strangerAddress, uint16_t(port + 41), true);
        if (main_ >= 0) thread_ = std::thread([this] { run(); });
    }
    ~ScriptedPeer() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (main_ >= 0) ::close(main_);
        if (stranger_ >= 0) ::close(stranger_);
    }
    bool ok() const { return main_ >= 0 && stranger_ >= 0; }

    void reply(const Received &to, const std::vector<uint8_t> &bytes, bool fromStranger = false) {
        ::sendto(fromStranger ? stranger_ : main_, bytes.data(), bytes.size(), 0,
                 reinterpret_cast<const sockaddr *>(&to.from), sizeof to.from);
    }
    /// Sends to 255.255.255.255 at the command's source port, from the second socket.
    void broadcastReply(const Received &to, const std::vector<uint8_t> &bytes) {
        sockaddr_in all = to.from;
        all.sin_addr.s_addr = htonl(INADDR_BROADCAST);
        ::sendto(stranger_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr *>(&all), sizeof all);
    }
    std::vector<Received> received() {
        std::lock_guard lock(mutex_);
        return received_;
    }
    size_t count() {
        std::lock_guard lock(mutex_);
        return received_.size();
    }

private:
    void run() {
        while (!stop_) {
            pollfd p{main_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            Received r;
            r.bytes.resize(2048);
            socklen_t len = sizeof r.from;
            ssize_t n = ::recvfrom(main_, r.bytes.data(), r.bytes.size(), 0, reinterpret_cast<sockaddr *>(&r.from),
                                   &len);
            if (n < 0) continue;
            r.bytes.resize(size_t(n));
            {
                std::lock_guard lock(mutex_);
                received_.push_back(r);
            }
            handler_(*this, r);
        }
    }

    Handler handler_;
    int main_ = -1, stranger_ = -1;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;  // guards received_
    std::vector<Received> received_;
    std::thread thread_;
};

/// An acknowledge: header and payload.
inline std::vector<uint8_t> ack(uint16_t status, gev::GvcpCommand answer, uint16_t id,
                                const std::vector<uint8_t> &payload = {}) {
    std::vector<uint8_t> b(8 + payload.size());
    gev::AckHeader{status, answer, uint16_t(payload.size()), id}.encode(b.data());
    std::copy(payload.begin(), payload.end(), b.begin() + 8);
    return b;
}

inline std::vector<uint8_t> words(std::initializer_list<uint32_t> values) {
    std::vector<uint8_t> b(values.size() * 4);
    size_t i = 0;
    for (uint32_t v : values) gev::store32(b.data() + 4 * i++, v);
    return b;
}

}  // namespace testpeer
