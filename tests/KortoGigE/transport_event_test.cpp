// The module's events without a camera: error-event queue, new-buffer GetData rules, Kill, information,
// registration.
#include <optional>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "error_event.h"
#include "image_stream.h"
#include "new_buffer_event.h"

namespace {

using namespace std::chrono_literals;

// A code pushed with PushError waits in the queue until Signal sets the event. At most ten codes
// are kept, and once the queue is drained a set event returns GC_ERR_ERROR without waiting.
TEST(ErrorEvent, KeepsTenCodesAndAnswersAtOnceOnceSignalled) {
    gige::GCErrorEvent event(nullptr);
    uint32_t code = 99;
    size_t size = 0;
    EXPECT_EQ(event.GetData(&code, &size, 20), GC_ERR_TIMEOUT);
    // A null size pointer is refused with GC_ERR_INVALID_HANDLE, not GC_ERR_INVALID_PARAMETER.
    EXPECT_EQ(event.GetData(&code, nullptr, 20), GC_ERR_INVALID_HANDLE);
    // Eleven codes, 0 to 10, are pushed, which is one more than the ten the queue keeps.
    for (uint32_t i = 0; i < 11; ++i)
        event.PushError(i);
    EXPECT_EQ(event.GetData(&code, &size, 20), GC_ERR_TIMEOUT) << "pushing alone does not signal";
    EXPECT_EQ(event.Signal(), 1);
    // Too small a buffer: nothing is written, the code stays queued, the needed size comes back.
    uint16_t tooSmall = 0x5A5A;
    size = sizeof tooSmall;
    EXPECT_EQ(event.GetData(&tooSmall, &size, 0), GC_ERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(tooSmall, 0x5A5A);
    EXPECT_EQ(size, sizeof(uint32_t));
    // Codes come back in push order, 0 first. The size is reset before each call because a call
    // can rewrite it.
    for (uint32_t i = 0; i < 10; ++i) {
        size = sizeof code;
        ASSERT_EQ(event.GetData(&code, &size, 0), GC_ERR_SUCCESS);
        EXPECT_EQ(code, i);
    }
    // The eleventh was dropped; the set event answers every later call at
    // once, even one that would otherwise wait without limit.
    EXPECT_EQ(event.GetData(&code, &size, ~0ull), GC_ERR_ERROR);
    EXPECT_EQ(event.GetData(&code, &size, ~0ull), GC_ERR_ERROR);
    // An event constructed with a null owner refuses Unregister with GC_ERR_INVALID_HANDLE.
    EXPECT_EQ(event.Unregister(), GC_ERR_INVALID_HANDLE);
    EXPECT_EQ(event.Flush(), GC_ERR_NOT_IMPLEMENTED);
}

/// A stream without a device: its new-buffer event runs, finds no receiver and delivers nothing.
class NewBufferEventTest : public ::testing::Test {
protected:
    // Registering EVENT_NEW_BUFFER yields a handle, and fromHandle turns it back into the IEvent
    // that the tests drive.
    void SetUp() override {
        void *handle = nullptr;
        ASSERT_EQ(stream_.RegisterEvent(EVENT_NEW_BUFFER, &handle), GC_ERR_SUCCESS);
        event_ = korto::fromHandle<IEvent>(handle);
        ASSERT_NE(event_, nullptr);
    }
    // Null arguments give a stream with no device, so grabbing can start but no buffer ever
    // arrives.
    gige::CImageStream stream_{nullptr, false, nullptr};
    IEvent *event_ = nullptr;
};

TEST_F(NewBufferEventTest, GetDataRefusesShortRecordsAndTimesOut) {
    uint8_t data[16];
    size_t size = 15;
    // A new-buffer record is 16 bytes. A size of 15 is one short and is refused, as is a null data
    // pointer.
    EXPECT_EQ(event_->GetData(data, &size, 10), GC_ERR_INVALID_PARAMETER);
    EXPECT_EQ(event_->GetData(nullptr, &size, 10), GC_ERR_INVALID_PARAMETER);
    size = 16;
    // With grabbing started and no receiver, a 100 ms wait ends in GC_ERR_TIMEOUT rather than
    // data.
    ASSERT_EQ(stream_.StartBufferGrabbing(), GC_ERR_SUCCESS);
    EXPECT_EQ(event_->GetData(data, &size, 100), GC_ERR_TIMEOUT);
    EXPECT_EQ(stream_.StopBufferGrabbing(), GC_ERR_SUCCESS);
    // n starts at 7, so a call that left it unwritten would show.
    uint64_t n = 7;
    EXPECT_EQ(event_->GetNumInQueue(&n), GC_ERR_SUCCESS);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(event_->GetNumInQueue(nullptr), GC_ERR_INVALID_PARAMETER);
}

// Kill ends a GetData blocked with an infinite timeout (~0ull), and that call returns
// GC_ERR_NO_DATA.
TEST_F(NewBufferEventTest, KillWakesAWaitingGetData) {
    GC_ERROR result = GC_ERR_SUCCESS;
    std::thread waiter([&] {
        uint8_t data[16];
        size_t size = sizeof data;
        result = event_->GetData(data, &size, ~0ull);
    });
    // The pause gives the thread time to enter its wait before Kill runs. This way the test checks
    // the waking of a waiter, not a Kill left pending.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(event_->Kill(), GC_ERR_SUCCESS);
    waiter.join();
    EXPECT_EQ(result, GC_ERR_NO_DATA);
    // Init clears a Kill that found no waiter, so the next wait waits.
    EXPECT_EQ(event_->Kill(), GC_ERR_SUCCESS);
    EXPECT_EQ(event_->Init(), GC_ERR_SUCCESS);
    uint8_t data[16];
    size_t size = sizeof data;
    EXPECT_EQ(event_->GetData(data, &size, 50), GC_ERR_TIMEOUT);
}

TEST_F(NewBufferEventTest, InformationByCommand) {
    // Each case pairs a command and a value-buffer size with the expected result and, on success,
    // the reported type.
    struct Case {
        EVENT_INFO_CMD cmd;
        size_t size;
        GC_ERROR result;
        INFO_DATATYPE type;
    } cases[] = {
        {EVENT_EVENT_TYPE, 4, GC_ERR_SUCCESS, INFO_DATATYPE_INT32},
        {EVENT_EVENT_TYPE, 3, GC_ERR_INVALID_PARAMETER, INFO_DATATYPE_INT32},
        {EVENT_NUM_IN_QUEUE, 8, GC_ERR_SUCCESS, INFO_DATATYPE_SIZET},
        {EVENT_NUM_IN_QUEUE, 4, GC_ERR_INVALID_PARAMETER, INFO_DATATYPE_SIZET},
        {EVENT_NUM_FIRED, 8, GC_ERR_NOT_IMPLEMENTED, 0},
        {EVENT_INFO_DATA_SIZE_MAX, 8, GC_ERR_NOT_IMPLEMENTED, 0},
        {77, 8, GC_ERR_INVALID_PARAMETER, 0},
    };
    // INT32 answers need 4 bytes and SIZET answers need 8; one byte less gives
    // GC_ERR_INVALID_PARAMETER. NUM_FIRED and DATA_SIZE_MAX are not implemented, and the unknown
    // command 77 is invalid.
    for (const Case &c : cases) {
        uint8_t value[8] = {};
        size_t size = c.size;
        INFO_DATATYPE type = 0;
        EXPECT_EQ(event_->GetInfo(c.cmd, &type, value, &size), c.result) << "command " << c.cmd;
        if (c.result != GC_ERR_SUCCESS) continue;
        EXPECT_EQ(type, c.type);
        if (c.cmd == EVENT_EVENT_TYPE) {
            // The first byte of the 4-byte event-type answer is 1 for this new-buffer event.
            EXPECT_EQ(value[0], 1);
        }
    }
    size_t size = 0;
    INFO_DATATYPE type = 0;
    // A null value pointer asks only for the size, which comes back as 8 for the SIZET queue
    // count.
    EXPECT_EQ(event_->GetInfo(EVENT_NUM_IN_QUEUE, &type, nullptr, &size), GC_ERR_SUCCESS);
    EXPECT_EQ(size, 8u);
}

// A second EVENT_NEW_BUFFER registration succeeds with a handle. Error and remote-device events
// are not implemented, and 99 is not an event type.
TEST_F(NewBufferEventTest, RegistrationReplacesAndUnregisterEnds) {
    void *second = nullptr;
    ASSERT_EQ(stream_.RegisterEvent(EVENT_NEW_BUFFER, &second), GC_ERR_SUCCESS);
    ASSERT_NE(second, nullptr);
    void *other = nullptr;
    EXPECT_EQ(stream_.RegisterEvent(EVENT_ERROR, &other), GC_ERR_NOT_IMPLEMENTED);
    EXPECT_EQ(stream_.RegisterEvent(EVENT_REMOTE_DEVICE, &other), GC_ERR_NOT_IMPLEMENTED);
    EXPECT_EQ(stream_.RegisterEvent(99, &other), GC_ERR_INVALID_PARAMETER);
    EXPECT_EQ(korto::fromHandle<IEvent>(second)->Unregister(), GC_ERR_SUCCESS);
    // After the event unregistered itself, UnregisterEvent still succeeds. It also succeeds for
    // EVENT_ERROR, which was never registered.
    EXPECT_EQ(stream_.UnregisterEvent(EVENT_NEW_BUFFER), GC_ERR_SUCCESS);
    EXPECT_EQ(stream_.UnregisterEvent(EVENT_ERROR), GC_ERR_SUCCESS);
}

TEST(ImageStreamTable, AnnounceQueueRevokeAndInformationWithoutCamera) {
    gige::CImageStream stream(nullptr, false, nullptr);
    std::vector<uint8_t> a(4096), b(4096);
    BUFFER_HANDLE ha = nullptr, hb = nullptr, hc = nullptr;
    int tagA = 1;
    // The returned handle is the buffer's own address, so announcing the same memory again is
    // refused with GC_ERR_RESOURCE_IN_USE.
    ASSERT_EQ(stream.AnnounceBuffer(a.data(), a.size(), &tagA, &ha), GC_ERR_SUCCESS);
    EXPECT_EQ(ha, a.data());
    EXPECT_EQ(stream.AnnounceBuffer(a.data(), a.size(), nullptr, &hc), GC_ERR_RESOURCE_IN_USE);
    ASSERT_EQ(stream.AnnounceBuffer(b.data(), b.size(), nullptr, &hb), GC_ERR_SUCCESS);
    // The stream allocates this third, 1024-byte buffer itself, which changes what RevokeBuffer
    // hands back.
    ASSERT_EQ(stream.AllocAndAnnounceBuffer(1024, nullptr, &hc), GC_ERR_SUCCESS);

    // Reads one counter through GetInfo with an 8-byte value and checks that it is typed INT32.
    auto info = [&](STREAM_INFO_CMD cmd) {
        uint64_t v = 0;
        size_t size = 8;
        INFO_DATATYPE type = 0;
        EXPECT_EQ(stream.GetInfo(cmd, &type, &v, &size), GC_ERR_SUCCESS);
        EXPECT_EQ(type, INFO_DATATYPE_INT32);
        return v;
    };
    EXPECT_EQ(info(STREAM_INFO_NUM_ANNOUNCED), 3u);
    // Before start a queued buffer is only counted; queuing more than announced counts nothing.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(stream.QueueBuffer(ha), GC_ERR_SUCCESS);
    // Five queue calls for ha leave the count at the three buffers announced.
    EXPECT_EQ(info(STREAM_INFO_NUM_QUEUED), 3u);
    // A handle that was never announced is refused.
    EXPECT_EQ(stream.QueueBuffer(reinterpret_cast<BUFFER_HANDLE>(0x1234)), GC_ERR_INVALID_PARAMETER);

    uint64_t v = 0;
    size_t size = 4;
    INFO_DATATYPE type = 0;
    // A 4-byte value buffer is too small for the 8-byte answer.
    EXPECT_EQ(stream.GetInfo(STREAM_INFO_NUM_ANNOUNCED, &type, &v, &size), GC_ERR_INVALID_PARAMETER);
    // For each listed command, a null value pointer asks only for size and type, which are 8 and
    // INT32 for all of them.
    for (STREAM_INFO_CMD cmd : {1, 2, 3, 4, 1001, 1002, 1003, 1004, 1005, 1006, 1007}) {
        size = 0;
        type = 0;
        EXPECT_EQ(stream.GetInfo(cmd, &type, nullptr, &size), GC_ERR_SUCCESS) << cmd;
        EXPECT_EQ(size, 8u);
        EXPECT_EQ(type, INFO_DATATYPE_INT32);
    }
    EXPECT_EQ(stream.GetInfo(STREAM_INFO_ID, &type, &v, &size), GC_ERR_NOT_IMPLEMENTED);
    // An unknown stream command gives GC_ERR_ERROR, whereas the event's GetInfo answers an unknown
    // command with GC_ERR_INVALID_PARAMETER.
    EXPECT_EQ(stream.GetInfo(500, &type, &v, &size), GC_ERR_ERROR);

    // Buffer information: sizes per command, refusals.
    uint64_t value = 0;
    size = 8;
    ASSERT_EQ(stream.GetBufferInfo(ha, BUFFER_INFO_USER_PTR, &type, &value, &size), GC_ERR_SUCCESS);
    // The user pointer is the tag given at announce, here &tagA.
    EXPECT_EQ(value, reinterpret_cast<uint64_t>(&tagA));
    EXPECT_EQ(type, INFO_DATATYPE_PTR);
    size = 0;
    // Command 1003 reports a 4-byte size on a null-value query.
    EXPECT_EQ(stream.GetBufferInfo(ha, 1003, &type, nullptr, &size), GC_ERR_SUCCESS);
    EXPECT_EQ(size, 4u);
    size = 7;
    // Seven bytes are too few for BUFFER_INFO_SIZE.
    EXPECT_EQ(stream.GetBufferInfo(ha, BUFFER_INFO_SIZE, &type, &value, &size), GC_ERR_INVALID_PARAMETER);
    EXPECT_EQ(stream.GetBufferInfo(ha, BUFFER_INFO_IS_QUEUED, &type, &value, &size), GC_ERR_NOT_IMPLEMENTED);
    // A pointer that is not an announced buffer gives GC_ERR_NO_DATA here, while RevokeBuffer
    // answers the same kind of pointer with GC_ERR_INVALID_HANDLE.
    EXPECT_EQ(stream.GetBufferInfo(&v, BUFFER_INFO_SIZE, &type, &value, &size), GC_ERR_NO_DATA);
    BUFFER_HANDLE byIndex = nullptr;
    // Index 1 is the second announced buffer, hb, so indices start at zero and follow announce
    // order.
    EXPECT_EQ(stream.GetBufferID(1, &byIndex), GC_ERR_SUCCESS);
    EXPECT_EQ(byIndex, hb);

    void *buffer = nullptr, *priv = nullptr;
    EXPECT_EQ(stream.RevokeBuffer(&v, &buffer, &priv), GC_ERR_INVALID_HANDLE);
    EXPECT_EQ(stream.RevokeBuffer(ha, nullptr, &priv), GC_ERR_INVALID_PARAMETER);
    // Revoke hands back the caller's memory and the tag given at announce.
    ASSERT_EQ(stream.RevokeBuffer(ha, &buffer, &priv), GC_ERR_SUCCESS);
    EXPECT_EQ(buffer, a.data());
    EXPECT_EQ(priv, &tagA);
    ASSERT_EQ(stream.RevokeBuffer(hc, &buffer, &priv), GC_ERR_SUCCESS);
    EXPECT_EQ(buffer, nullptr) << "memory the stream allocated is freed, not handed out";
    // After two revokes only hb is announced. The queued count is only bounded by one.
    EXPECT_EQ(info(STREAM_INFO_NUM_ANNOUNCED), 1u);
    EXPECT_LE(info(STREAM_INFO_NUM_QUEUED), 1u);

    // Without a camera nothing can start; without a receiver stream no option applies.
    EXPECT_EQ(stream.StartAcquisition(ACQ_START_FLAGS_DEFAULT, 0), GC_ERR_DEVICE);
    EXPECT_EQ(stream.StopAcquisition(ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
    EXPECT_EQ(stream.SetBufferClearOpt(true), GC_ERR_INVALID_HANDLE);
    EXPECT_EQ(stream.FlushQueue(ACQ_QUEUE_ALL_DISCARD), GC_ERR_SUCCESS);
    EXPECT_EQ(stream.ReadPort(0, &v, &size), GC_ERR_NOT_IMPLEMENTED);
}

TEST(StreamOpenRecord, CarriesSizesAddressesAndTheResendTemplate) {
    gige::InterfaceRecord adapter;
    adapter.address = 0x010AFEA9;  // 169.254.10.1
    adapter.mac = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
    adapter.options.maxImageTimeMs = 1234;
    adapter.options.maxRetransTimeMs = 56;
    adapter.options.usePacketRetrans = 1;
    adapter.options.usePacketRetransFrequency = 1;
    gige::DiscoveryRecord device{};
    const uint8_t mac[6] = {0x00, 0x0F, 0x31, 0x01, 0x02, 0x03};
    // The device MAC sits at offset 10 of the discovery record, copied as two bytes and then four.
    std::memcpy(device.data() + 10, mac, 2);
    std::memcpy(device.data() + 12, mac + 2, 4);
    gige::StreamOpenParams p;
    p.adapter = &adapter;
    p.deviceRecord = &device;
    p.deviceIp = 0x020AFEA9;  // 169.254.10.2
    p.hostPort = 49153;
    p.channel = 1;
    p.packetSize = 1500;
    p.firstBufferSize = 2448000;
    p.gvcpCapability = 0x4;  // PACKETRESEND

    const ktfilter::STREAM_OPEN_INFO info = gige::makeStreamOpenInfo(p);
    // The record is packed: its fields are read as values (+), never bound to references.
    EXPECT_EQ(+info.frameSize, 1514u);
    EXPECT_EQ(+info.packetsPerImage, 1673u);  // 2 448 000 / 1464, rounded up
    const uint8_t ip[4] = {169, 254, 10, 2};
    EXPECT_EQ(std::memcmp(info.deviceIp, ip, 4), 0);
    // The host port is stored high byte first, so 49153 becomes 192 and 1.
    EXPECT_EQ(info.hostPort[0], 49153 >> 8);
    EXPECT_EQ(info.hostPort[1], 49153 & 0xFF);
    // The resend template carries the frame addresses: the destination MAC from the discovery
    // record, the source MAC from the adapter, and EtherType 0x0800.
    const auto &t = info.resendTemplate;
    EXPECT_EQ(std::memcmp(t.dstMac, mac, 6), 0);
    EXPECT_EQ(std::memcmp(t.srcMac, adapter.mac.data(), 6), 0);
    EXPECT_EQ(t.etherType[0], 0x08);
    EXPECT_EQ(t.etherType[1], 0x00);
    // Offsets 12 and 16 of the IPv4 header hold the source and destination: the adapter's address
    // as stored in memory, then the device's.
    EXPECT_EQ(std::memcmp(t.ipHeader + 12, &adapter.address, 4), 0);
    EXPECT_EQ(std::memcmp(t.ipHeader + 16, ip, 4), 0);
    const uint8_t udp[8] = {0x10, 0x74, 0x0F, 0x74, 0x00, 28, 0, 0};
    EXPECT_EQ(std::memcmp(t.udpHeader, udp, 8), 0);
    const uint8_t gvcp[8] = {0x42, 0x00, 0x00, 0x40, 0x00, 0x0C, 0, 0};
    EXPECT_EQ(std::memcmp(t.gvcpHeader, gvcp, 8), 0);
    const uint8_t resend[12] = {0x00, 0x01};
    EXPECT_EQ(std::memcmp(t.resend, resend, 12), 0);
    EXPECT_EQ(+info.maxImageTimeMs, 1234u);
    EXPECT_EQ(+info.maxRetransTimeMs, 56u);
    EXPECT_EQ(info.usePacketRetrans, 1);
    EXPECT_EQ(info.usePacketRetransFrequency, 1);

    // A camera without PACKETRESEND is never asked for resends.
    p.gvcpCapability = 0;
    // With gvcpCapability 0 the flag is cleared, even though the adapter option asks for resends.
    EXPECT_EQ(gige::makeStreamOpenInfo(p).usePacketRetrans, 0);
    p.firstBufferSize = 0;
    // A zero first-buffer size gives zero packets per image rather than one.
    EXPECT_EQ(+gige::makeStreamOpenInfo(p).packetsPerImage, 0u);
}

TEST(PacketSizeClamp, FitsTheFieldAndTheAdapter) {
    // The result is the smaller of the two sizes, a zero second argument counts as 1500, and
    // nothing passes 0xFFFF. So (0xFFFF, 0) gives 1500 and (0x1FFFF, 100000) gives 0xFFFF.
    EXPECT_EQ(gige::clampPacketSize(9000, 1500), 1500u);
    EXPECT_EQ(gige::clampPacketSize(1400, 9000), 1400u);
    EXPECT_EQ(gige::clampPacketSize(0xFFFF, 0), 1500u);
    EXPECT_EQ(gige::clampPacketSize(0x1FFFF, 100000), 0xFFFFu);
}

TEST(StreamId, NamesItsChannel) {
    // The channel is taken from the number after the final S, a bare number, the number before a
    // colon, or the number after the last underscore. Out-of-range values such as 512 and 99999
    // give no channel.
    const std::pair<const char *, std::optional<uint32_t>> cases[] = {
        {"Quillon::QS-Emulator::MAC00:11:22:33:44:55S00", 0u},
        {"Quillon::QS-Emulator::MAC00:11:22:33:44:55S01", 1u},  // the second channel, not the first
        {"camS12", 12u},
        {"3", 3u},
        {"0:second", 0u},
        {"Quillon_QS-Emulator_QSEMU0001_0", 0u},
        {"camS512", std::nullopt},
        {"99999", std::nullopt},
    };
    for (const auto &[id, expect] : cases) {
        SCOPED_TRACE(id);
        EXPECT_EQ(gige::streamChannelOfId(id), expect);
    }
}

}  // namespace
