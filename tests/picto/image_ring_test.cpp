// Images, the image ring and its event: ownership, the ring's positions, and the hand-over between threads.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

#include "picto/kt_buffer.h"
#include "picto/kt_event.h"
#include "picto/kt_image.h"

namespace {

TEST(KtImage, CreateSetCopyClear) {
    KtImage a;
    ASSERT_EQ(a.CreateImage(4, 3, 2), 1);
    ASSERT_EQ(a.GetSize(), 24u);
    for (size_t i = 0; i < 24; ++i) EXPECT_EQ(a.GetImage()[i], 0) << "fresh pixels are zero";

    std::vector<uint8_t> src(100);
    for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i + 1);
    EXPECT_EQ(a.SetImage(src.data(), src.size()), 1) << "a longer source is cut at the image's size";
    EXPECT_EQ(std::memcmp(a.GetImage(), src.data(), 24), 0);
    a.SetTimeStamp(123456789012345ull);
    a.SetBID(77);

    KtImage b;
    ASSERT_EQ(b.CopyKtImage(&a), 1);
    EXPECT_NE(b.GetImage(), a.GetImage());
    EXPECT_EQ(b.GetWidth(), 4u);
    EXPECT_EQ(b.GetHeight(), 3u);
    EXPECT_EQ(b.GetDepth(), 2u);
    EXPECT_EQ(b.GetTimeStamp(), 123456789012345ull);
    EXPECT_EQ(b.GetBID(), 77u);
    EXPECT_EQ(std::memcmp(b.GetImage(), a.GetImage(), 24), 0);

    // A second CreateImage reallocates and zeroes.
    ASSERT_EQ(a.CreateImage(2, 2, 1), 1);
    EXPECT_EQ(a.GetSize(), 4u);
    EXPECT_EQ(a.GetImage()[0], 0);

    b.Clear();
    EXPECT_EQ(b.GetTimeStamp(), 0u);
    EXPECT_EQ(b.GetBID(), 0u);
    for (size_t i = 0; i < 24; ++i) EXPECT_EQ(b.GetImage()[i], 0);
}

TEST(KtImage, RefusedInput) {
    KtImage a;
    uint8_t byte = 1;
    EXPECT_EQ(a.SetImage(&byte, 1), 0) << "no pixels yet";
    EXPECT_EQ(a.CreateImage(0, 10, 1), 0);
    EXPECT_EQ(a.GetImage(), nullptr);
    EXPECT_EQ(a.CreateImage(0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu), 0) << "overflowing size";
    ASSERT_EQ(a.CreateImage(2, 2, 1), 1);
    EXPECT_EQ(a.SetImage(nullptr, 4), 0);
    EXPECT_EQ(a.CopyKtImage(nullptr), 0);
    a.DeleteImage();
    EXPECT_EQ(a.GetImage(), nullptr);
    EXPECT_EQ(a.GetWidth(), 0u);
}

TEST(KtImage, MoveKeepsOnePixelOwner) {
    std::vector<KtImage> images;
    for (unsigned i = 0; i < 8; ++i) {   // growth moves the images: each buffer must be freed exactly once
        KtImage image;
        ASSERT_EQ(image.CreateImage(16, 16, 1), 1);
        image.SetBID(i);
        image.GetImage()[0] = static_cast<uint8_t>(i);
        images.push_back(std::move(image));
        EXPECT_EQ(image.GetImage(), nullptr);
    }
    for (unsigned i = 0; i < 8; ++i) {
        EXPECT_EQ(images[i].GetBID(), i);
        EXPECT_EQ(images[i].GetImage()[0], i);
    }
    KtImage target;
    ASSERT_EQ(target.CreateImage(1, 1, 1), 1);
    target = std::move(images[3]);
    EXPECT_EQ(target.GetBID(), 3u);
    EXPECT_EQ(target.GetWidth(), 16u);
}

// One step on a ring and what its positions must be afterwards.
enum class Op { Write, Increase, Recreate };
struct RingStep {
    Op op;
    int expectWritten;    // index of the image GetWriteImage returned, -1: not a write
    int expectRead;       // GetReadIndex afterwards
};

TEST(KtBuffer, PositionsOverSixtyImages) {
    constexpr unsigned kCount = 60;
    KtBuffer ring;
    EXPECT_EQ(ring.GetWriteImage(), nullptr) << "an empty ring hands out nothing";
    EXPECT_EQ(ring.GetReadImage(), nullptr);
    EXPECT_EQ(ring.GetImageAt(0), nullptr);
    ASSERT_EQ(ring.CreateBuffer(kCount, 32, 8, 1), 1);
    EXPECT_EQ(ring.GetReadImage(), nullptr) << "nothing filled yet";
    EXPECT_EQ(ring.GetReadIndex(), -1);
    EXPECT_EQ(ring.GetImageAt(kCount), nullptr);
    EXPECT_EQ(ring.GetImageAt(0xFFFFFFFFu), nullptr);

    std::vector<RingStep> steps;
    steps.push_back({Op::Write, 0, 0});   // a fresh ring writes image 0 first
    for (int i = 1; i < 59; ++i) steps.push_back({Op::Write, i, i});
    steps.push_back({Op::Write, 59, 59});
    steps.push_back({Op::Write, 0, 0});   // wrap
    steps.push_back({Op::Increase, -1, 0});
    steps.push_back({Op::Write, 2, 2});   // the skipped image 1 is passed over
    for (int i = 0; i < 57; ++i) steps.push_back({Op::Increase, -1, 2});
    steps.push_back({Op::Write, 0, 0});   // increases wrap as well
    steps.push_back({Op::Recreate, -1, -1});
    steps.push_back({Op::Write, 0, 0});   // a second CreateBuffer starts over

    for (size_t s = 0; s < steps.size(); ++s) {
        SCOPED_TRACE(s);
        const RingStep &step = steps[s];
        if (step.op == Op::Write) {
            KtImage *expected = ring.GetImageAt(static_cast<unsigned>(step.expectWritten));
            KtImage *w = ring.GetWriteImage();
            ASSERT_EQ(w, expected);
            EXPECT_EQ(ring.GetReadImage(), w);
        } else if (step.op == Op::Increase) {
            ring.IncreaseFrameIndex();
        } else {
            ASSERT_EQ(ring.CreateBuffer(kCount, 16, 4, 1), 1);
            EXPECT_EQ(ring.GetReadImage(), nullptr);
            EXPECT_EQ(ring.GetImageAt(0)->GetWidth(), 16u);
        }
        EXPECT_EQ(ring.GetReadIndex(), step.expectRead);
    }
    EXPECT_EQ(ring.CreateBuffer(0, 16, 4, 1), 0);
    EXPECT_EQ(ring.GetWriteImage(), nullptr) << "a refused CreateBuffer leaves an empty ring";
}

TEST(KtEvent, SetBeforeWaitIsConsumedByThatWait) {
    KtEvent event;
    EXPECT_NE(event.Wait(0), 0u) << "starts non-signalled";
    event.Set();
    EXPECT_EQ(event.Wait(0), 0u);
    EXPECT_NE(event.Wait(0), 0u) << "the signal was consumed";
    event.Set();
    event.Reset();
    EXPECT_NE(event.Wait(10), 0u);
}

// The drivers' hand-over: the grab thread takes the write image, fills it and sets the event; a reader waits
// and takes the read image. A reader must never get an older frame after a newer one.
TEST(KtBuffer, ReaderNeverSeesAnOlderFrame) {
    constexpr unsigned kFrames = 1000;
    constexpr unsigned kWidth = 64, kHeight = 16;
    KtBuffer ring;
    ASSERT_EQ(ring.CreateBuffer(60, kWidth, kHeight, 1), 1);
    KtEvent event;
    std::atomic<bool> done{false};
    std::vector<uint8_t> frame(kWidth * kHeight);

    std::thread writer([&] {
        for (unsigned n = 1; n <= kFrames; ++n) {
            KtImage *image = ring.GetWriteImage();
            image->SetBID(n);
            std::memset(frame.data(), static_cast<int>(n & 0xFF), frame.size());
            image->SetImage(frame.data(), frame.size());
            image->SetTimeStamp(n * 2000ull);
            event.Set();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        done = true;
    });

    unsigned last = 0, seen = 0, backwards = 0;
    for (;;) {
        if (event.Wait(100) != 0) {
            if (done) break;   // the last frame's signal, if any, was taken by the wait before
            continue;
        }
        const KtImage *image = ring.GetReadImage();
        ASSERT_NE(image, nullptr) << "signalled, so an image was handed out";
        const unsigned bid = image->GetBID();
        if (bid < last) ++backwards;
        last = bid;
        ++seen;
    }
    writer.join();
    EXPECT_EQ(backwards, 0u);
    EXPECT_GT(seen, 0u);
    EXPECT_EQ(ring.GetReadImage()->GetBID(), kFrames);
}

}  // namespace
