// The image ring: positions are atomics so the grab thread and readers need no lock.
#include "picto/kt_buffer.h"

#include <atomic>
#include <vector>

// The ring of images; write is the slot the next GetWriteImage hands out, and read is the slot it
// last handed out, -1 until then.
struct KtBuffer::Impl {
    std::vector<KtImage> images;
    std::atomic<unsigned> write{0};
    std::atomic<int> read{-1};
};

KtBuffer::KtBuffer() : impl_(std::make_unique<Impl>()) {}
KtBuffer::~KtBuffer() = default;

// Positions are reset first, so even a failed call leaves an empty ring with read at -1; count 0
// or any image that cannot be created returns 0 and keeps no images.
int KtBuffer::CreateBuffer(unsigned count, unsigned width, unsigned height, unsigned depth) {
    impl_->images.clear();
    impl_->write.store(0);
    impl_->read.store(-1);
    if (count == 0) return 0;
    std::vector<KtImage> images(count);
    for (KtImage &image : images)
        if (!image.CreateImage(width, height, depth)) return 0;
    impl_->images = std::move(images);
    return 1;
}

KtImage *KtBuffer::GetWriteImage() {
    const unsigned n = static_cast<unsigned>(impl_->images.size());
    if (n == 0) return nullptr;
    // Only the writer thread moves the write position, so load and store need no exchange.
    const unsigned w = impl_->write.load(std::memory_order_relaxed) % n;
    // Example with three images and write at 2: image 2 is returned, read becomes 2 and write
    // wraps to 0.
    impl_->read.store(static_cast<int>(w), std::memory_order_release);
    impl_->write.store((w + 1) % n, std::memory_order_relaxed);
    return &impl_->images[w];
}

KtImage *KtBuffer::GetReadImage() {
    const int r = impl_->read.load(std::memory_order_acquire);
    if (r < 0 || static_cast<size_t>(r) >= impl_->images.size()) return nullptr;
    return &impl_->images[static_cast<size_t>(r)];
}

int KtBuffer::GetReadIndex() const { return impl_->read.load(std::memory_order_acquire); }

KtImage *KtBuffer::GetImageAt(unsigned index) {
    if (index >= impl_->images.size()) return nullptr;
    return &impl_->images[index];
}

// Moves write one slot on, wrapping at the count, without changing read.
void KtBuffer::IncreaseFrameIndex() {
    const unsigned n = static_cast<unsigned>(impl_->images.size());
    if (n == 0) return;
    impl_->write.store((impl_->write.load(std::memory_order_relaxed) + 1) % n, std::memory_order_relaxed);
}

unsigned KtBuffer::GetCount() const { return static_cast<unsigned>(impl_->images.size()); }
