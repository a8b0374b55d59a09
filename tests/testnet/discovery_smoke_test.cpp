// A GVCP discovery broadcast sent inside the test network is answered by the peer camera.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "gev/gvcp.h"

namespace {

// Builds a string from a fixed-width field: strnlen stops at the first NUL or after n bytes, so
// zero padding is dropped and a field with no NUL yields all n bytes.
std::string fixedText(const uint8_t *p, size_t n) { return std::string(reinterpret_cast<const char *>(p), strnlen(reinterpret_cast<const char *>(p), n)); }

TEST(TestNetwork, DiscoveryBroadcastIsAnswered) {
    const char *hostIp = std::getenv("QUILLON_TESTNET_HOST_IP");
    const char *peerIp = std::getenv("QUILLON_TESTNET_PEER_IP");
    // Both addresses come from the environment, and without either the test is skipped rather than
    // failed.
    if (!hostIp || !peerIp) GTEST_SKIP() << "not inside the test network";

    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(fd, 0);
    int on = 1;
    ASSERT_EQ(setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on), 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, hostIp, &local.sin_addr);
    // The port stays zero, so the system picks one, and replies to the broadcast come back to this
    // socket on the host address.
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local), 0);

    sockaddr_in bcast{};
    bcast.sin_family = AF_INET;
    bcast.sin_port = htons(gev::kGvcpPort);
    bcast.sin_addr.s_addr = htonl(INADDR_BROADCAST);

    uint8_t cmd[gev::kGvcpHeaderSize];
    // The final 1 is the value the loop below requires as ackId in the reply.
    gev::CommandHeader{gev::kFlagAckRequired | gev::kFlagBroadcastAck, gev::GvcpCommand::Discovery, 0, 1}.encode(cmd);

    // The peer may still be starting: a few tries, each with a short wait.
    bool answered = false;
    uint8_t buf[1500];
    sockaddr_in from{};
    ssize_t n = 0;
    // Up to 20 sends; after each, replies are read until 250 ms pass with none.
    for (int attempt = 0; attempt < 20 && !answered; ++attempt) {
        ASSERT_EQ(sendto(fd, cmd, sizeof cmd, 0, reinterpret_cast<sockaddr *>(&bcast), sizeof bcast),
                  ssize_t(sizeof cmd));
        pollfd p{fd, POLLIN, 0};
        while (poll(&p, 1, 250) > 0) {
            socklen_t len = sizeof from;
            n = recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr *>(&from), &len);
            gev::AckHeader ack;
            // Short, undecodable or unrelated replies are ignored and the next one is awaited.
            if (n >= ssize_t(gev::kGvcpHeaderSize) && gev::AckHeader::decode(buf, size_t(n), ack) &&
                ack.answer == gev::GvcpCommand::DiscoveryAck && ack.ackId == 1) {
                answered = true;
                break;
            }
        }
    }
    close(fd);
    ASSERT_TRUE(answered) << "no DISCOVERY_ACK from the peer";
    char fromText[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &from.sin_addr, fromText, sizeof fromText);
    // The loop breaks right after the matching reply, so from still holds its sender.
    EXPECT_STREQ(fromText, peerIp);
    // n also comes from that reply and must be exactly the header plus the discovery payload.
    ASSERT_EQ(n, ssize_t(gev::kGvcpHeaderSize + gev::discovery::kSize));
    const uint8_t *payload = buf + gev::kGvcpHeaderSize;
    EXPECT_EQ(fixedText(payload + gev::discovery::kSerialNumber, 16), "QSSMOKE1");
    // The camera's reported current IP must equal the sender address, both in host byte order.
    EXPECT_EQ(gev::load32(payload + gev::discovery::kCurrentIp), ntohl(from.sin_addr.s_addr));
}

}  // namespace
