// Streaming against the emulated camera: frames with their fields, lost blocks, malformed frames, stopping
// while frames flow.
#include <atomic>
#include <bit>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "u3v_fixture.h"

using namespace u3vemu;
using namespace std::chrono_literals;

namespace {

// One delivered frame as the test saw it: the image info copied by value and the payload bytes
// copied out of the caller's buffer, so later frames landing in the same ring slot cannot change
// it.
struct Delivered {
    U3V_IMAGE_INFO info;
    std::vector<uint8_t> data;
};

// Collects what the callback hands over; the data is copied while it is valid.
struct Sink {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<Delivered> frames;
    // When set, the callback throws right after storing the first frame, to check that the handler
    // survives a throwing callback.
    bool throwFirst = false;

    // Copies ValidPayloadSize bytes from pImage, appends the frame under the lock, then wakes the
    // waiters. The decision to throw is taken under the lock from the frame count. The throw comes
    // only after the frame is stored and the waiters are notified, so a throwing first call still
    // counts as delivered.
    static void callback(U3V_IMAGE_INFO *info, void *user) {
        auto *self = static_cast<Sink *>(user);
        Delivered d{*info, {}};
        auto *p = static_cast<uint8_t *>(info->pImage);
        d.data.assign(p, p + info->ValidPayloadSize);
        bool raise = false;
        {
            std::lock_guard lock(self->mutex);
            self->frames.push_back(std::move(d));
            raise = self->throwFirst && self->frames.size() == 1;
        }
        self->cv.notify_all();
        if (raise) throw std::runtime_error("callback fault");
    }
    // Waits (bounded, so a fault fails instead of hanging) for a frame with this block ID.
    bool waitForBlock(uint32_t block) {
        std::unique_lock lock(mutex);
        // The predicate is checked again on every wake-up, so a notify sent before the wait began
        // is not lost. The wait returns false once 10 s pass without a matching frame.
        return cv.wait_for(lock, 10s, [&] {
            return std::any_of(frames.begin(), frames.end(),
                               [&](const Delivered &d) { return d.info.BlockId == block; });
        });
    }
    // Same bounded wait, but for at least n frames of any block; used where block IDs keep running
    // and only a count matters.
    bool waitForCount(size_t n) {
        std::unique_lock lock(mutex);
        return cv.wait_for(lock, 10s, [&] { return frames.size() >= n; });
    }
    // Returns a copy taken under the lock, so the test can read it while the callback keeps
    // appending.
    std::vector<Delivered> snapshot() {
        std::lock_guard lock(mutex);
        return frames;
    }
};

// Makes a payload that differs for each block, so a frame with another block's bytes fails
// comparison. Byte i is (i*13 + block*31) mod 256; block 1 starts 31, 44, 57.
std::vector<uint8_t> payloadFor(uint64_t block, size_t size) {
    std::vector<uint8_t> p(size);
    for (size_t i = 0; i < size; ++i)
        p[i] = uint8_t(i * 13 + block * 31);
    return p;
}

// Extra bytes after each payload-sized area of a caller buffer. They are filled with 0xCD and must
// still hold 0xCD after streaming.
constexpr size_t kGuard = 8192;

// Builds one camera per test and streams into caller-owned buffers; the sink collects what the
// handler delivers.
class Streaming : public ::testing::Test {
protected:
    // payload 10,000 bytes, transfers of 4096: two full transfers, 1792 and a second final of 64.
    void start(uint64_t payload = 10000, uint32_t maxTransfer = 4096, int images = 3, uint8_t alignmentExponent = 6) {
        DeviceConfig config;
        config.payloadSize = payload;
        config.alignmentExponent = alignmentExponent;
        cam = std::make_unique<EmulatedCamera>(config);
        ASSERT_TRUE(cam->open());
        CKtUsbHandler &h = *cam->handler;
        // Prepare_SIRM returns 1 when it accepts the stream layout for this maximum transfer size
        // and 0 when it refuses it, as the layout test below shows.
        ASSERT_EQ(h.Prepare_SIRM(maxTransfer), 1);
        ASSERT_TRUE(h.Set_SIRM_Info_To_Camera());
        ASSERT_TRUE(h.SetFlag(1, true));
        payload_ = payload;
        // Each buffer is payload plus kGuard bytes, all 0xCD. payload_ marks where the guard
        // begins for send and expectGuardsIntact.
        buffers.assign(size_t(images), std::vector<uint8_t>(payload + kGuard, 0xCD));
        // The order matters: Initialize raises if the layout was not prepared or a buffer slot was
        // left unset (see StreamingSetup), so slots are created and filled before OpenStream and
        // Initialize.
        h.CreateTempImageBuffer(images);
        for (int i = 0; i < images; ++i)
            h.SetImageBuffer(i, buffers[size_t(i)].data());
        h.OpenStream(images);
        ASSERT_TRUE(h.SetCallbackFn(&Sink::callback, &sink));
        h.Initialize();
        ASSERT_TRUE(h.StreamOn());
    }
    // Only blockId and payload are overwritten. The corruption flags and image fields the caller
    // set on f reach the device unchanged.
    void send(uint64_t block, Frame f = {}) {
        f.blockId = block;
        f.payload = payloadFor(block, payload_);
        cam->device->sendFrame(f);
    }
    // No transfer ever wrote past the payload into the rest of a caller's buffer.
    void expectGuardsIntact() {
        // Checks from the end of the payload to the end of each buffer.
        for (const auto &b : buffers)
            EXPECT_TRUE(
                std::all_of(b.begin() + long(payload_), b.end(), [](uint8_t x) { return x == 0xCD; }));
    }
    // Tests that reset cam themselves leave it null, and then nothing is deinitialized here.
    void TearDown() override {
        if (cam) cam->handler->Deinitialize();
    }

    std::unique_ptr<EmulatedCamera> cam;
    Sink sink;
    std::vector<std::vector<uint8_t>> buffers;
    uint64_t payload_ = 0;
};

} // namespace

TEST_F(Streaming, FrameIsDeliveredWithItsFields) {
    start();
    // The default 10,000-byte payload at 4096 per transfer: two full transfers take 8192 bytes.
    // The 1808 left become a first final of 1792 (28 × 64) and a second final of 64 for the last
    // 16 bytes. With leader and trailer that makes six transfers.
    EXPECT_EQ(cam->handler->GetStreamHandle()->TransfersPerImage(), 6u);
    Frame f;
    f.width = 100;
    f.height = 100;
    f.pixelFormat = 0x01080001;
    f.offsetX = 8;
    f.offsetY = 4;
    f.paddingX = 2;
    f.timestamp = 0x1122334455667788;
    send(1, f);
    send(2);
    ASSERT_TRUE(sink.waitForBlock(2));
    auto frames = sink.snapshot();
    ASSERT_EQ(frames.size(), 2u);
    const U3V_IMAGE_INFO &i = frames[0].info;
    EXPECT_EQ(i.BlockId, 1u);
    EXPECT_EQ(i.ValidPayloadSize, 10000u);
    EXPECT_EQ(i.Width, 100u);
    EXPECT_EQ(i.Height, 100u);
    EXPECT_EQ(i.PixelFormat, 0x01080001u);
    EXPECT_EQ(i.OffsetX, 8u);
    EXPECT_EQ(i.OffsetY, 4u);
    EXPECT_EQ(i.PaddingX, 2u);
    EXPECT_EQ(i.Timestamp, 0x1122334455667788u);
    // The first image goes to ring slot 0, in the caller's first buffer itself; the second goes to
    // slot 1.
    EXPECT_EQ(i.ImageIndex, 0u);
    EXPECT_EQ(i.pImage, buffers[0].data());
    EXPECT_EQ(frames[0].data, payloadFor(1, 10000));
    EXPECT_EQ(frames[1].info.ImageIndex, 1u);
    EXPECT_EQ(frames[1].data, payloadFor(2, 10000));
    EXPECT_EQ(cam->handler->GetNumImageAccepted(), 2u);
    EXPECT_EQ(cam->handler->GetCorruptImageCount(), 0u);
    EXPECT_EQ(cam->handler->GetErrorCount(), 0u);
    expectGuardsIntact();
}

TEST_F(Streaming, SmallPayloadUsesThreeTransfersAndTheRingWraps) {
    // A 4096-byte payload fits one payload transfer under the 1 MiB maximum, so leader, payload
    // and trailer make three. Two buffers make the ring wrap on the third image.
    start(4096, 1 << 20, 2);
    EXPECT_EQ(cam->handler->GetStreamHandle()->TransfersPerImage(), 3u);
    for (uint32_t b = 1; b <= 5; ++b)
        send(b);
    ASSERT_TRUE(sink.waitForBlock(5));
    auto frames = sink.snapshot();
    ASSERT_EQ(frames.size(), 5u);
    for (uint32_t k = 0; k < 5; ++k) {
        EXPECT_EQ(frames[k].info.BlockId, k + 1);
        // Blocks 1 to 5 land in slots 0, 1, 0, 1, 0.
        EXPECT_EQ(frames[k].info.ImageIndex, k % 2);
        EXPECT_EQ(frames[k].data, payloadFor(k + 1, 4096));
    }
}

// The alignment exponent sizes leader, trailer and final transfers. An alignment beyond the image's largest
// piece or the maximum transfer size (1 MiB here), or a required leader beyond that size, would make them
// larger than the image needs, up to 2 GiB each: such a layout is refused. An accepted one streams whole
// images and never asks for a transfer larger than the image (to a power of two) or the maximum size.
TEST_F(Streaming, LayoutIsRefusedWhereTheAlignmentOutgrowsTheImage) {
    const struct {
        uint8_t exponent;
        uint64_t payload;
        uint32_t leader;
        bool accepted;
    } kCases[] = {
        {0, 4096, 52, true},         {6, 4096, 52, true},          {12, 4096, 52, true},
        {12, 4000, 52, true},        {12, 5'000'000, 52, true},    {20, 2'500'000, 52, true},
        {13, 4096, 52, false},       {20, 4096, 52, false},        {21, 5'000'000, 52, false},
        {24, 5'000'000, 52, false},  {31, 4096, 52, false},        {31, 5'000'000, 52, false},
        {6, 4096, 2u << 20, false},  {40, 4096, 52, false},
    };
    // For example, exponent 20 (1 MiB) is accepted for 2,500,000 bytes, while exponent 21 (2 MiB)
    // is beyond this maximum and is refused. A 2 MiB leader at exponent 6 is refused for the same
    // reason.
    constexpr uint32_t kMaxTransfer = 1 << 20;
    for (const auto &c : kCases) {
        SCOPED_TRACE(testing::Message() << "exponent " << int(c.exponent) << ", payload " << c.payload
                                        << ", leader " << c.leader);
        DeviceConfig config;
        config.payloadSize = c.payload;
        config.alignmentExponent = c.exponent;
        config.leaderSize = c.leader;
        {
            // A separate camera only checks the layout. It is destroyed at the end of this block,
            // before start builds the camera that streams.
            EmulatedCamera probe(config);
            ASSERT_TRUE(probe.open());
            CKtUsbHandler &h = *probe.handler;
            ASSERT_EQ(h.Prepare_SIRM(kMaxTransfer), c.accepted ? 1 : 0);
            const U3V_SIRM_INFO &s = h.SirmInfo();
            // A refused layout leaves the leader, trailer and second-final sizes at zero.
            if (!c.accepted) {
                EXPECT_EQ(s.MaximumLeaderSize, 0u);
                EXPECT_EQ(s.MaximumTrailerSize, 0u);
                EXPECT_EQ(s.PayloadFinalTransfer2Size, 0u);
                continue;
            }
            // Every transfer size must be a multiple of 2^exponent, and together the transfers
            // must hold the whole payload.
            const uint64_t align = uint64_t(1) << c.exponent;
            for (uint64_t size : {uint64_t(s.MaximumLeaderSize), uint64_t(s.MaximumTrailerSize),
                                  uint64_t(s.PayloadTransferSize), uint64_t(s.PayloadFinalTransfer1Size),
                                  uint64_t(s.PayloadFinalTransfer2Size)})
                EXPECT_EQ(size % align, 0u);
            EXPECT_GE(uint64_t(s.PayloadTransferSize) * s.PayloadTransferCount + s.PayloadFinalTransfer1Size +
                          s.PayloadFinalTransfer2Size,
                      c.payload);
        }
        start(c.payload, kMaxTransfer, 2, c.exponent);
        send(1);
        send(2);
        ASSERT_TRUE(sink.waitForBlock(2));
        const auto frames = sink.snapshot();
        ASSERT_EQ(frames.size(), 2u);
        EXPECT_EQ(frames[1].data, payloadFor(2, c.payload));
        expectGuardsIntact();
        // For example, 2,500,000 bytes rounds up to 4,194,304, so the 1 MiB maximum is the bound;
        // for 4000 bytes the bound is 4096.
        EXPECT_LE(cam->device->largestHostTransfer(kStreamEndpoint),
                  std::min<uint64_t>(kMaxTransfer, std::bit_ceil(c.payload)));
        // Each case ends its own stream. The sink is emptied so that the next case's wait for
        // block 2 cannot match a frame from this one.
        cam->handler->Deinitialize();
        cam.reset();
        sink.frames.clear();
    }
}

// Block 10 then 13: the two skipped IDs, 11 and 12, count as corrupt, and both received images are
// accepted.
TEST_F(Streaming, BlockIdJumpCountsTheMissingBlocks) {
    start();
    send(10);
    send(13);
    ASSERT_TRUE(sink.waitForBlock(13));
    EXPECT_EQ(cam->handler->GetCorruptImageCount(), 2u); // 11 and 12
    EXPECT_EQ(cam->handler->GetNumImageAccepted(), 2u);
    cam->handler->Deinitialize();
    // Deinitialize resets both counters to zero.
    EXPECT_EQ(cam->handler->GetCorruptImageCount(), 0u);
    EXPECT_EQ(cam->handler->GetNumImageAccepted(), 0u);
}

TEST_F(Streaming, MalformedFramesAreRejectedAndTheStreamRecovers) {
    struct Case {
        const char *name;
        Frame frame;
        std::vector<uint8_t> raw; // sent instead of a frame when not empty
    };
    std::vector<Case> cases(9);
    cases[0] = {"leader prefix", {}, {}};
    cases[0].frame.corruptLeader = true;
    cases[1] = {"truncated leader", {}, {}};
    cases[1].frame.truncateLeader = true;
    cases[2] = {"trailer prefix", {}, {}};
    cases[2].frame.corruptTrailer = true;
    cases[3] = {"truncated trailer", {}, {}};
    cases[3].frame.truncateTrailer = true;
    cases[4] = {"dropped trailer", {}, {}};
    cases[4].frame.dropTrailer = true;
    cases[5] = {"trailer of another block", {}, {}};
    cases[5].frame.trailerBlockId = 99;
    cases[6] = {"more valid payload than sent", {}, {}};
    cases[6].frame.validPayloadSize = 20000;
    // raw here holds one byte, so it is not empty. The name check below therefore comes first and
    // sends a zero-length transfer instead.
    cases[7] = {"empty transfer", {}, {0}};
    cases[8] = {"stray bytes", {}, std::vector<uint8_t>(300, 0x42)};

    // Each case gets a fresh stream. Block 1 is delivered first so the stream is known to run;
    // then the bad input goes in as block 2, followed by good blocks 3 to 6.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        start();
        send(1);
        ASSERT_TRUE(sink.waitForBlock(1));
        if (c.name == std::string("empty transfer"))
            cam->device->sendStreamTransfer({});
        else if (!c.raw.empty())
            cam->device->sendStreamTransfer(c.raw);
        else
            send(2, c.frame);
        for (uint32_t b = 3; b <= 6; ++b)
            send(b);
        // Block 6 arriving shows the stream recovered. No block 2 may be delivered, every
        // delivered frame must carry its own bytes, and at least one error must be counted.
        ASSERT_TRUE(sink.waitForBlock(6));
        for (const auto &d : sink.snapshot()) {
            EXPECT_NE(d.info.BlockId, 2u);
            EXPECT_EQ(d.data, payloadFor(d.info.BlockId, 10000)) << "block " << d.info.BlockId;
        }
        EXPECT_GE(cam->handler->GetErrorCount(), 1u);
        expectGuardsIntact();
        cam->handler->Deinitialize();
        cam.reset();
        sink.frames.clear();
    }
}

// Block 1 carries 15,000 bytes into 10,000-byte buffers. It must not be delivered, the following
// blocks must still arrive intact, and no guard byte may change.
TEST_F(Streaming, FrameLargerThanTheBufferNeverWritesPastIt) {
    start();
    Frame big;
    big.blockId = 1;
    big.payload = payloadFor(1, 10000 + 5000);
    cam->device->sendFrame(big);
    for (uint32_t b = 2; b <= 4; ++b)
        send(b);
    ASSERT_TRUE(sink.waitForBlock(4));
    for (const auto &d : sink.snapshot()) {
        EXPECT_NE(d.info.BlockId, 1u);
        EXPECT_EQ(d.data, payloadFor(d.info.BlockId, 10000));
    }
    expectGuardsIntact();
}

// The first callback throws. Block 2 still arrives, and both images count as accepted.
TEST_F(Streaming, ExceptionFromTheCallbackStaysInside) {
    sink.throwFirst = true;
    start();
    send(1);
    send(2);
    ASSERT_TRUE(sink.waitForBlock(2));
    EXPECT_EQ(cam->handler->GetNumImageAccepted(), 2u);
}

// The stream is set up by hand because start already calls StreamOn. payload_ is set to 4096 so
// send builds frames that match these buffers.
TEST_F(Streaming, StreamOffBeforeStreamOnChangesNothing) {
    DeviceConfig config;
    cam = std::make_unique<EmulatedCamera>(config);
    ASSERT_TRUE(cam->open());
    CKtUsbHandler &h = *cam->handler;
    ASSERT_EQ(h.Prepare_SIRM(4096), 1);
    ASSERT_TRUE(h.Set_SIRM_Info_To_Camera());
    payload_ = 4096;
    buffers.assign(2, std::vector<uint8_t>(4096 + kGuard, 0xCD));
    h.CreateTempImageBuffer(2);
    for (int i = 0; i < 2; ++i)
        h.SetImageBuffer(i, buffers[size_t(i)].data());
    h.OpenStream(2);
    h.SetCallbackFn(&Sink::callback, &sink);
    h.Initialize();
    // StreamOff on a stream that was never started reports success and leaves it stopped; StreamOn
    // afterwards works normally.
    EXPECT_TRUE(h.StreamOff());
    EXPECT_FALSE(h.GetStreamHandle()->IsRunning());
    ASSERT_TRUE(h.StreamOn());
    EXPECT_TRUE(h.GetStreamHandle()->IsRunning());
    send(1);
    EXPECT_TRUE(sink.waitForBlock(1));
}

// A second thread sends a frame every millisecond until told to stop, so Deinitialize runs while
// frames are in flight.
TEST_F(Streaming, StopWhileFramesFlowReleasesEveryTransfer) {
    start();
    std::atomic<bool> stop{false};
    std::thread camera([&] {
        for (uint64_t b = 1; !stop; ++b) {
            send(b);
            std::this_thread::sleep_for(1ms);
        }
    });
    ASSERT_TRUE(sink.waitForCount(5));
    cam->handler->Deinitialize();
    // Nothing of ours is queued on the caller's buffers any more: they may go now.
    EXPECT_EQ(cam->device->queuedHostTransfers(kStreamEndpoint), 0u);
    // The buffers are freed while the camera is still sending.
    buffers.clear();
    buffers.shrink_to_fit();
    // The sleep lets frames keep arriving after the buffers are gone. The final check confirms
    // that none of them put a transfer back in the queue.
    std::this_thread::sleep_for(20ms); // the camera keeps sending into nothing
    stop = true;
    camera.join();
    EXPECT_EQ(cam->device->queuedHostTransfers(kStreamEndpoint), 0u);
}

// The device is unplugged mid-stream, then the handler is deinitialized and closed, and the device
// must report itself closed.
TEST_F(Streaming, UnplugWhileStreamingEndsCleanly) {
    start();
    send(1);
    ASSERT_TRUE(sink.waitForBlock(1));
    cam->driver->unplug("EMU0001");
    cam->handler->Deinitialize();
    cam->handler->Close();
    EXPECT_FALSE(cam->handler->GetDevice()->IsOpen());
}

// raisedText catches the character-string exception. The steps are: OpenStream on a camera never
// opened; Initialize before Prepare_SIRM; and Initialize with only one of the two buffer slots
// set.
TEST(StreamingSetup, MissingSetUpStepsRaiseTheirTexts) {
    EmulatedCamera closed;
    EXPECT_EQ(raisedText([&] { closed.handler->OpenStream(2); }),
              "CUsbStreaming::Open - Streaming endpoint is not defined");

    EmulatedCamera cam;
    ASSERT_TRUE(cam.open());
    cam.handler->OpenStream(2);
    EXPECT_EQ(raisedText([&] { cam.handler->Initialize(); }),
              "CUsbStreaming::Initialize - Stream layout is not prepared");
    ASSERT_EQ(cam.handler->Prepare_SIRM(4096), 1);
    cam.handler->CreateTempImageBuffer(2);
    std::vector<uint8_t> one(4096);
    cam.handler->SetImageBuffer(0, one.data());
    cam.handler->OpenStream(2);
    EXPECT_EQ(raisedText([&] { cam.handler->Initialize(); }),
              "CUsbStreaming::Initialize - Image buffer is not set");
}
