// Device objects against our emulator in the test network: privileges, loss, port and manifest, message
// channel.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <vector>

#include "device_gige.h"
#include "gev/gvcp.h"
#include "gev_emulator/emulator.h"
#include "gige_test_support.h"
#include "image_stream.h"
#include "interface_gige.h"
#include "korto_gige.h"
#include "message_channel.h"
#include "scripted_peer.h"

namespace {

using namespace std::chrono_literals;

// MAC given to the emulator. GetInfo command 1003 must return these six bytes as colon-separated
// hex text.
const std::array<uint8_t, 6> kMac{0x02, 0x51, 0x53, 0x00, 0x00, 0x21};

/// What callbacks saw, shared with the plain-function callback.
struct Seen {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::pair<std::string, gige::EventRecord>> events;

    // Blocks until at least count events are recorded or limit passes. Returns false on timeout,
    // and the predicate guards against spurious wake-ups.
    bool waitFor(size_t count, std::chrono::milliseconds limit) {
        std::unique_lock l(lock);
        return changed.wait_for(l, limit, [&] { return events.size() >= count; });
    }
    size_t size() {
        std::lock_guard l(lock);
        return events.size();
    }
} gSeen;

// Copies the pointed-to record into the list under the lock, then wakes every waitFor.
void onEvent(const char *name, void *record) {
    std::lock_guard l(gSeen.lock);
    gSeen.events.emplace_back(name, *static_cast<gige::EventRecord *>(record));
    gSeen.changed.notify_all();
}

/// A system object of its own and its interface on the test network.
struct Host {
    std::unique_ptr<CKortoGigE> tl;
    CInterfaceGigE *iface = nullptr;
    std::string deviceId;

    void open(const testpeer::TestNet &net) {
        tl = std::make_unique<CKortoGigE>();
        ASSERT_EQ(tl->InitObject(), 1);
        // Short waits keep the loss tests brief.
        const uint32_t timeoutMs = 300, checks = 1;
        size_t size = 4;
        ASSERT_EQ(tl->WritePort(2, &timeoutMs, &size), 0);
        size = 4;
        ASSERT_EQ(tl->WritePort(6, &checks, &size), 0);
        ASSERT_NO_FATAL_FAILURE(testpeer::openHostInterface(*tl, net, iface));
        (void)iface->UpdateDeviceList(nullptr, 400);
        ASSERT_EQ(iface->GetDeviceId(0, &deviceId), 0);
    }
    GC_ERROR openDevice(uint16_t privilege, CDeviceGigE **device) {
        void *handle = nullptr;
        const GC_ERROR r = iface->OpenDevice(deviceId, &handle, privilege);
        *device = r == 0 ? korto::fromHandle<CDeviceGigE>(handle) : nullptr;
        return r;
    }
};

class DeviceEmulatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testpeer::TestNet::get(net_)) GTEST_SKIP() << "not inside the test network";
        dir_ = testpeer::useFreshKeyStore("kortogige-dev-");
        gevemu::Options o;
        o.interfaceName = net_.peerIf;
        o.networkNamespace = net_.peerNs;
        o.mac = kMac;
        o.serial = "QSEMU-DEV";
        // The emulator runs at one frame per second with a 1000 ms heartbeat timeout. The tests
        // below compare against that timeout.
        o.frameRate = 1;
        o.heartbeatTimeoutMs = 1000;
        emulator_ = std::make_unique<gevemu::Emulator>(o);
        auto started = emulator_->start();
        ASSERT_TRUE(started) << started.error().text;
        host_.open(net_);
        std::lock_guard l(gSeen.lock);
        // gSeen outlives each test, so its events are cleared before any callback of this test can
        // run.
        gSeen.events.clear();
    }
    void TearDown() override {
        // Both hosts' system objects are destroyed before the emulator stops, so their devices are
        // closed while the camera still answers.
        host_ = {};
        other_ = {};
        if (emulator_) emulator_->stop();
        testpeer::dropKeyStore(dir_);
    }
    testpeer::TestNet net_;
    std::filesystem::path dir_;
    std::unique_ptr<gevemu::Emulator> emulator_;
    Host host_, other_;
};

TEST_F(DeviceEmulatorTest, PrivilegesFollowWhoControlsTheCamera) {
    CDeviceGigE *device = nullptr;
    // Nobody controls the camera: a read-only open has nothing to watch.
    EXPECT_EQ(host_.openDevice(KORTO_PRIVILEGE_READONLY, &device), GC_ERR_ACCESS_DENIED);
    ASSERT_EQ(host_.openDevice(KORTO_PRIVILEGE_EXCLUSIVE, &device), 0);
    EXPECT_FALSE(emulator_->controller().empty());
    EXPECT_EQ(emulator_->readRegister(gev::reg::kCcp).value(), gev::kCcpExclusive);

    // A second controller is refused while the first holds the camera; it may watch.
    other_.open(net_);
    CDeviceGigE *second = nullptr;
    // While the first host holds exclusive access, a control open from the second host is refused.
    EXPECT_EQ(other_.openDevice(KORTO_PRIVILEGE_CONTROL, &second), GC_ERR_ACCESS_DENIED);
    ASSERT_EQ(device->Close(), 0);
    EXPECT_TRUE(emulator_->controller().empty()) << "close gives the camera back";

    ASSERT_EQ(host_.openDevice(KORTO_PRIVILEGE_CONTROL, &device), 0);
    ASSERT_EQ(other_.openDevice(KORTO_PRIVILEGE_READONLY, &second), 0);
    // A watcher sees CCP with control set but gets no message port. It can still read registers,
    // such as the 1000 ms heartbeat timeout.
    EXPECT_EQ(second->privilegeSeen(), KORTO_PRIVILEGE_READONLY);
    uint32_t ccp = 0;
    ASSERT_EQ(second->ReadCCP(&ccp), 0);
    EXPECT_EQ(ccp, gev::kCcpControl);
    EXPECT_EQ(second->messagePort(), 0) << "a watcher gets no message channel";
    uint32_t value = 0;
    size_t size = 4;
    EXPECT_EQ(second->ReadPort(gev::reg::kHeartbeatTimeout, &value, &size), 0);
    EXPECT_EQ(ntohl(value), 1000u);
    ASSERT_EQ(second->Close(), 0);
    EXPECT_FALSE(emulator_->controller().empty()) << "a watcher's close leaves the controller alone";
    ASSERT_EQ(device->Close(), 0);
    // Once both are closed, a control open from the second host succeeds.
    ASSERT_EQ(other_.openDevice(KORTO_PRIVILEGE_CONTROL, &second), 0) << "free for another controller";
    EXPECT_EQ(second->Close(), 0);
}

TEST_F(DeviceEmulatorTest, HeartbeatKeepsControlAndAnUnpluggedCameraIsReportedOnce) {
    CDeviceGigE *device = nullptr;
    ASSERT_EQ(host_.openDevice(KORTO_PRIVILEGE_CONTROL, &device), 0);
    // With the emulator's 1000 ms heartbeat timeout, the device is expected to send a heartbeat
    // every 500 ms.
    EXPECT_EQ(device->heartbeatPeriod(), 500ms);
    void *handle = nullptr;
    ASSERT_EQ(device->RegisterEvent(EVENT_ERROR, &handle), 0);
    void *again = nullptr;
    // Only one registration per event type is allowed. A second one finds the resource in use.
    EXPECT_EQ(device->RegisterEvent(EVENT_ERROR, &again), GC_ERR_RESOURCE_IN_USE);
    auto *event = korto::fromHandle<IEvent>(handle);
    ASSERT_NE(event, nullptr);

    // Three heartbeat time-outs of the camera pass; it never lets go.
    std::this_thread::sleep_for(3s);
    EXPECT_EQ(emulator_->counters().heartbeatExpiries, 0u);
    EXPECT_FALSE(emulator_->controller().empty());
    uint32_t code = 99;
    size_t size = sizeof code;
    EXPECT_EQ(event->GetData(&code, &size, 0), GC_ERR_TIMEOUT);

    emulator_->unplug();
    size = sizeof code;
    // After the unplug, one error event with code 0 arrives within 10 s. A second wait gets
    // GC_ERR_ERROR instead of another report.
    ASSERT_EQ(event->GetData(&code, &size, 10000), 0);
    EXPECT_EQ(code, 0u);
    EXPECT_TRUE(device->isLost());
    size = sizeof code;
    EXPECT_EQ(event->GetData(&code, &size, 10000), GC_ERR_ERROR) << "one report only, and at once";
    uint32_t ccp = 0;
    // After the loss, register access fails with the code the device uses for a lost camera.
    EXPECT_EQ(device->ReadCCP(&ccp), -10001);
    // A network loss after the heartbeat's finds the report made.
    device->NetworkDisconnected(net_.hostIf);
    size = sizeof code;
    EXPECT_EQ(event->GetData(&code, &size, 0), GC_ERR_ERROR);
    EXPECT_EQ(device->Close(), 0);
}

TEST_F(DeviceEmulatorTest, PortReadsRoundToWordsAndTheManifestNamesBothFiles) {
    CDeviceGigE *device = nullptr;
    ASSERT_EQ(host_.openDevice(KORTO_PRIVILEGE_CONTROL, &device), 0);
    char six[6];
    size_t size = sizeof six;
    // Six bytes is not a whole number of words. Still, exactly six bytes come back, and size stays
    // 6.
    ASSERT_EQ(device->ReadPort(gev::reg::kFirstUrl, six, &size), 0);
    EXPECT_EQ(size, 6u);
    EXPECT_EQ(std::string(six, 6), "Local:");
    // An odd write: the padding goes out as zeros, the register takes the word.
    const uint8_t three[3] = {0x00, 0x00, 0x05};
    size = 3;
    // Three bytes 00 00 05 are padded with a zero byte to one word, so the register reads
    // 0x00000500.
    ASSERT_EQ(device->WritePort(gevemu::regs::kMakerPacketSize, three, &size), 0);
    EXPECT_EQ(emulator_->readRegister(gevemu::regs::kMakerPacketSize).value(), 0x00000500u);

    uint32_t urls = 0;
    ASSERT_EQ(device->GetNumPortURLs(&urls), 0);
    // This camera has a manifest, so it reports two URLs. The size query counts the trailing NUL,
    // which resize(size - 1) drops.
    ASSERT_EQ(urls, 2u);
    std::string texts[2];
    for (uint32_t i = 0; i < 2; ++i) {
        INFO_DATATYPE type = 0;
        size = 0;
        ASSERT_EQ(device->GetPortURLInfo(i, URL_INFO_URL, &type, nullptr, &size), 0);
        texts[i].resize(size);
        ASSERT_EQ(device->GetPortURLInfo(i, URL_INFO_URL, &type, texts[i].data(), &size), 0);
        texts[i].resize(size - 1);
        EXPECT_EQ(texts[i].rfind("Local:", 0), 0u) << texts[i];
    }
    EXPECT_NE(texts[0], texts[1]);
    INFO_DATATYPE type = 0;
    size = 0;
    // Index 2 is out of range for two URLs. GetPortURL answers the first URL, and a 4-byte buffer
    // is too small for it.
    EXPECT_EQ(device->GetPortURLInfo(2, URL_INFO_URL, &type, nullptr, &size), GC_ERR_INVALID_PARAMETER);
    char url[600];
    size = sizeof url;
    ASSERT_EQ(device->GetPortURL(url, &size), 0);
    EXPECT_EQ(std::string(url), texts[0]);
    size = 4;
    EXPECT_EQ(device->GetPortURL(url, &size), GC_ERR_INVALID_PARAMETER);

    // Information: address, MAC, stream IDs.
    char text[64];
    size = sizeof text;
    // Command 1002 answers the camera's IP text, and the size counts its NUL. Command 1003 answers
    // the MAC text.
    ASSERT_EQ(device->GetInfo(1002, &type, text, &size), 0);
    EXPECT_EQ(std::string(text), net_.peerIp);
    EXPECT_EQ(size, net_.peerIp.size() + 1);
    size = sizeof text;
    ASSERT_EQ(device->GetInfo(1003, &type, text, &size), 0);
    EXPECT_EQ(std::string(text), "02:51:53:00:00:21");
    char id[160];
    size = sizeof id;
    ASSERT_EQ(device->GetStreamID(0, id, &size), 0);
    // The stream ID is the device ID with "S00" appended. Index 7 is refused.
    EXPECT_EQ(std::string(id), host_.deviceId + "S00");
    EXPECT_EQ(device->GetStreamID(7, id, &size), GC_ERR_INVALID_PARAMETER);

    // This camera says big-endian in Device Mode; the port reports just that.
    struct EndianCase {
        PORT_INFO_CMD cmd;
        uint8_t expected;
    } const endian[] = {{5, 0}, {6, 1}};
    for (const auto &c : endian) {
        uint8_t flag = 0xFF;
        size = 1;
        ASSERT_EQ(device->GetPortInfo(c.cmd, &type, &flag, &size), 0);
        EXPECT_EQ(type, INFO_DATATYPE_BOOL8);
        EXPECT_EQ(flag, c.expected) << "command " << c.cmd;
    }
    EXPECT_EQ(device->GetPortInfo(0, &type, text, &size), GC_ERR_NOT_IMPLEMENTED);
    EXPECT_EQ(device->Close(), 0);
}

// Any address and size reach the device as whole aligned words; a write keeps the
// bytes beside the caller's in its first and last word.
TEST_F(DeviceEmulatorTest, PortServesAnyAddressAndSizeByWholeWords) {
    CDeviceGigE *device = nullptr;
    ASSERT_EQ(host_.openDevice(KORTO_PRIVILEGE_CONTROL, &device), 0);
    // Memory is reset to 0xA0, 0xA1, … before each case. Example {3, 8}: bytes 3–10 touch words
    // 0–2, the read must return exactly those eight bytes, and the write must leave bytes 0–2 and
    // 11 as they were.
    const uint32_t base = gevemu::regs::kFileAccessBuffer;  // plain device memory
    std::vector<uint8_t> before(32);
    for (size_t i = 0; i < before.size(); ++i)
        before[i] = uint8_t(0xA0 + i);
    struct Case {
        uint32_t offset;
        size_t size;
    } const cases[] = {{0, 3}, {3, 8}, {1, 2}, {2, 1}, {5, 11}, {4, 8}, {7, 1}, {0, 16}};
    for (const Case &c : cases) {
        SCOPED_TRACE("offset " + std::to_string(c.offset) + ", " + std::to_string(c.size) + " bytes");
        ASSERT_TRUE(emulator_->writeMemory(base, before).has_value());
        std::vector<uint8_t> got(c.size, 0xEE);
        size_t size = c.size;
        ASSERT_EQ(device->ReadPort(base + c.offset, got.data(), &size), 0);
        EXPECT_EQ(size, c.size);
        EXPECT_EQ(got, std::vector<uint8_t>(before.begin() + c.offset, before.begin() + c.offset + c.size));

        std::vector<uint8_t> data(c.size);
        for (size_t i = 0; i < c.size; ++i)
            data[i] = uint8_t(0x10 + i);
        size = c.size;
        ASSERT_EQ(device->WritePort(base + c.offset, data.data(), &size), 0);
        EXPECT_EQ(size, c.size);
        std::vector<uint8_t> expected = before;
        std::copy(data.begin(), data.end(), expected.begin() + c.offset);
        EXPECT_EQ(emulator_->readMemory(base, before.size()).value(), expected);
    }
    EXPECT_EQ(device->Close(), 0);
}

TEST_F(DeviceEmulatorTest, StreamsOpenOnceAndFollowPacketSizeWrites) {
    CDeviceGigE *device = nullptr;
    ASSERT_EQ(host_.openDevice(KORTO_PRIVILEGE_CONTROL, &device), 0);
    char id[160];
    size_t size = sizeof id;
    ASSERT_EQ(device->GetStreamID(0, id, &size), 0);
    void *handle = nullptr;
    ASSERT_EQ(device->OpenDataStream(id, &handle), 0);
    auto *stream = korto::fromHandle<gige::CImageStream>(handle);
    ASSERT_NE(stream, nullptr);
    void *again = nullptr;
    // A stream can be open only once. A second open of the same ID finds it in use.
    EXPECT_EQ(device->OpenDataStream(id, &again), GC_ERR_RESOURCE_IN_USE);

    // 00 00 05 DC is 1500 in big-endian order. The write reaches the open stream's packet size and
    // the masked SCPS field.
    const uint8_t packetSize[4] = {0x00, 0x00, 0x05, 0xDC};
    size = sizeof packetSize;
    ASSERT_EQ(device->WritePort(gev::reg::kScps0, packetSize, &size), 0);
    EXPECT_EQ(stream->packetSize(), 1500u);
    EXPECT_EQ(emulator_->readRegister(gev::reg::kScps0).value() & gev::kScpsPacketSizeMask, 1500u);
    // Another register of the same value leaves the streams alone.
    const uint8_t other[4] = {0x00, 0x00, 0x04, 0x00};
    size = sizeof other;
    // Writing a value to the maker's own packet-size register leaves the stream's packet size
    // unchanged.
    ASSERT_EQ(device->WritePort(gevemu::regs::kMakerPacketSize, other, &size), 0);
    EXPECT_EQ(stream->packetSize(), 1500u) << "the maker register counts only on its maker's camera";
    EXPECT_EQ(device->Close(), 0);
}

/// Sends one datagram from `fd` to the host's message port.
void sendTo(int fd, const std::string &hostIp, uint16_t port, const std::vector<uint8_t> &bytes) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = testpeer::ipv4(hostIp);
    // The whole datagram must go out in one send.
    ASSERT_EQ(::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to),
              ssize_t(bytes.size()));
}

std::vector<uint8_t> eventDatagram(std::initializer_list<uint16_t> ids, uint16_t requestId,
                                   int lengthExtra = 0) {
    // An 8-byte header is followed by 16 bytes per entry. The header's length field is the entry
    // bytes plus lengthExtra, so a positive lengthExtra claims more bytes than are present.
    std::vector<uint8_t> d(8 + 16 * ids.size());
    gev::CommandHeader{gev::kFlagAckRequired, gev::GvcpCommand::Event,
                       uint16_t(16 * ids.size() + lengthExtra), requestId}
        .encode(d.data());
    size_t at = 8;
    for (uint16_t id : ids) {
        // Each entry carries the id at +2, zero at +4, 0x1234 as the 16-bit block id at +6, and
        // the timestamp as two words at +8 and +12. Here that is 0x0000000189ABCDEF.
        gev::store16(&d[at + 2], id);
        gev::store16(&d[at + 4], 0);
        gev::store16(&d[at + 6], 0x1234);
        gev::store32(&d[at + 8], 0x00000001);
        gev::store32(&d[at + 12], 0x89ABCDEF);
        at += 16;
    }
    return d;
}

TEST_F(DeviceEmulatorTest, EventsReachTheirCallbackOnlyFromTheDeviceAndOnlyWhenWellFormed) {
    CDeviceGigE *device = nullptr;
    ASSERT_EQ(host_.openDevice(KORTO_PRIVILEGE_CONTROL, &device), 0);
    const uint16_t port = device->messagePort();
    // The device's message port is set in MCP, and the host address is set in MCDA in host order.
    ASSERT_GE(port, gige::kFirstMessagePort);
    EXPECT_EQ(emulator_->readRegister(gev::reg::kMcp).value(), port);
    EXPECT_EQ(emulator_->readRegister(gev::reg::kMcda).value(), ntohl(testpeer::ipv4(net_.hostIp)));
    int user = 7;
    // The name length is 11, the length of "ExposureEnd". A 128-character name is refused.
    ASSERT_EQ(device->SetEventControl(gevemu::kEventExposureEnd, "ExposureEnd", 11, onEvent, &user), 0);
    EXPECT_EQ(device->SetEventControl(1, std::string(128, 'x').c_str(), 128, onEvent, &user),
              GC_ERR_INVALID_PARAMETER);

    // The socket lives in the peer namespace and is bound to the camera's IP, so its datagrams
    // come from the device's address.
    const int peer = testpeer::peerSocket(net_.peerNs, testpeer::ipv4(net_.peerIp), 0);
    ASSERT_GE(peer, 0);
    // Two entries, one registered: one callback with the entry's fields.
    sendTo(peer, net_.hostIp, port,
           eventDatagram({gevemu::kEventExposureEnd, gevemu::kEventFrameTrigger}, 77));
    // Only the registered entry triggers a callback. The 8-byte acknowledge echoes request id 77.
    ASSERT_TRUE(gSeen.waitFor(1, 3s));
    uint8_t ack[64];
    timeval tv{2, 0};
    ::setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ASSERT_EQ(::recv(peer, ack, sizeof ack, 0), 8) << "the event is acknowledged";
    EXPECT_EQ(gev::load16(ack + 2), uint16_t(gev::GvcpCommand::EventAck));
    EXPECT_EQ(gev::load16(ack + 6), 77);
    {
        std::lock_guard l(gSeen.lock);
        ASSERT_EQ(gSeen.events.size(), 1u);
        const auto &[name, r] = gSeen.events[0];
        EXPECT_EQ(name, "ExposureEnd");
        EXPECT_EQ(r.eventId, gevemu::kEventExposureEnd);
        EXPECT_EQ(r.blockId, 0u);
        EXPECT_EQ(r.blockId16, 0x1234);
        EXPECT_EQ(r.timestamp, 0x0000000189ABCDEFull);
        // The record carries the device's handle and the user pointer given at registration.
        EXPECT_EQ(r.device, korto::toHandle(device));
        EXPECT_EQ(r.user, &user);
    }

    // The same from another address, then malformed ones from the device's: none counts.
    const int foreign = ::socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(foreign, 0);
    sendTo(foreign, net_.hostIp, port, eventDatagram({gevemu::kEventExposureEnd}, 78));
    sendTo(peer, net_.hostIp, port, {0x42, 0x01, 0x00});  // shorter than a header
    sendTo(peer, net_.hostIp, port,
           eventDatagram({gevemu::kEventExposureEnd}, 79, 400));  // length beyond the end
    sendTo(peer, net_.hostIp, port, eventDatagram({}, 80, 0));    // no entry
    auto wrongKey = eventDatagram({gevemu::kEventExposureEnd}, 81);
    // The header's first byte is altered, which must make the datagram count as foreign.
    wrongKey[0] = 0x43;
    sendTo(peer, net_.hostIp, port, wrongKey);
    // A real event from the camera's own message channel, retried until acknowledged.
    ASSERT_TRUE(emulator_->writeRegister(gevemu::regs::kEventSelector, gevemu::kEventExposureEnd));
    (void)emulator_->writeRegister(gevemu::regs::kEventNotification, 1);
    // The emulator sends a real event with block id 5 and retries until acknowledged. The 300 ms
    // pause lets any wrongly accepted datagram arrive before the count is checked.
    ASSERT_TRUE(emulator_->sendEvent(gevemu::kEventExposureEnd, 0, 5));
    ASSERT_TRUE(gSeen.waitFor(2, 3s));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(gSeen.size(), 2u) << "only the camera's real event came through";
    {
        std::lock_guard l(gSeen.lock);
        EXPECT_EQ(gSeen.events[1].second.blockId16, 5);
    }
    EXPECT_GE(emulator_->counters().eventsAcked, 1u);

    // An entry with a 64-bit block id.
    std::vector<uint8_t> extended(8 + 24);
    // Flag 0x10 marks extended entries of 24 bytes. Block id is built from the words at +8 and
    // +12, and the timestamp from those at +16 and +20.
    gev::CommandHeader{uint8_t(gev::kFlagAckRequired | 0x10), gev::GvcpCommand::Event, 24, 83}.encode(
        extended.data());
    gev::store16(&extended[8 + 2], gevemu::kEventExposureEnd);
    gev::store16(&extended[8 + 6], 0x00AB);
    gev::store32(&extended[8 + 8], 0x00000002);
    gev::store32(&extended[8 + 12], 0x00000003);
    gev::store32(&extended[8 + 16], 0x00000004);
    gev::store32(&extended[8 + 20], 0x00000005);
    sendTo(peer, net_.hostIp, port, extended);
    ASSERT_TRUE(gSeen.waitFor(3, 3s));
    {
        std::lock_guard l(gSeen.lock);
        EXPECT_EQ(gSeen.events[2].second.blockId, 0x0000000200000003ull);
        EXPECT_EQ(gSeen.events[2].second.timestamp, 0x0000000400000005ull);
        EXPECT_EQ(gSeen.events[2].second.blockId16, 0x00AB);
    }

    // A registration by name alone takes over the earlier one's id and user value.
    int otherUser = 8;
    // Id 0 with a known name keeps the earlier registration's id and user value. The callback
    // therefore still sees &user, not &otherUser.
    ASSERT_EQ(device->SetEventControl(0, "ExposureEnd", 11, onEvent, &otherUser), 0);
    sendTo(peer, net_.hostIp, port, eventDatagram({gevemu::kEventExposureEnd}, 82));
    ASSERT_TRUE(gSeen.waitFor(4, 3s));
    {
        std::lock_guard l(gSeen.lock);
        EXPECT_EQ(gSeen.events[3].second.user, &user);
    }
    ::close(foreign);
    ::close(peer);
    EXPECT_EQ(device->Close(), 0);
}

}  // namespace
