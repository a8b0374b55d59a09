// One image with its pixels, time stamp and block ID: the image record the launch-monitor chain passes around.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "shared/export.h"

/// An image that owns its pixels (width x height x depth bytes, rows
/// contiguous). Its first 32 bytes are a fixed record that callers copy as a
/// whole (the shot container stores it), so the class keeps its fields in the
/// open instead of behind an implementation pointer, and its layout is fixed
/// by the asserts below.
///
/// Copying is not allowed (two images would free one pixel buffer); move an
/// image, or copy its contents with CopyKtImage. The time stamp and block ID
/// accessors are atomic, so a reader may look at them while the grab thread
/// refills the image; the pixels themselves are not guarded.
class QS_EXPORT KtImage {
public:
    KtImage() = default;
    ~KtImage();
    KtImage(const KtImage &) = delete;
    KtImage &operator=(const KtImage &) = delete;
    KtImage(KtImage &&other) noexcept;
    KtImage &operator=(KtImage &&other) noexcept;

    /// Allocates zeroed pixels for width x height x depth bytes, replacing
    /// any earlier ones. Returns 1, or 0 for a zero or overlong size (the
    /// image is then empty).
    int CreateImage(unsigned width, unsigned height, unsigned depth);
    /// Copies min(size, allocated size) bytes into the pixels. Returns 1, or 0
    /// for null data or an image without pixels.
    int SetImage(const void *data, size_t size);
    /// Makes this image a copy of source: size, time stamp, block ID and
    /// pixels. Returns 1, or 0 for a null source or a failed allocation.
    int CopyKtImage(const KtImage *source);
    /// Zeroes the pixels, the time stamp and the block ID.
    void Clear();
    /// Frees the pixels; the image is then empty (0 x 0).
    void DeleteImage();

    uint8_t *GetImage() const { return m_pImage; }
    uint64_t GetTimeStamp() const { return std::atomic_ref<uint64_t>(const_cast<uint64_t &>(m_u64TimeStamp)).load(std::memory_order_relaxed); }
    void SetTimeStamp(uint64_t microseconds) { std::atomic_ref<uint64_t>(m_u64TimeStamp).store(microseconds, std::memory_order_relaxed); }
    unsigned GetWidth() const { return m_unWidth; }
    unsigned GetHeight() const { return m_unHeight; }
    unsigned GetDepth() const { return m_unDepth; }
    unsigned GetBID() const { return std::atomic_ref<uint32_t>(const_cast<uint32_t &>(m_unBID)).load(std::memory_order_relaxed); }
    void SetBID(unsigned blockId) { std::atomic_ref<uint32_t>(m_unBID).store(blockId, std::memory_order_relaxed); }
    /// Bytes of pixel memory the image owns (width x height x depth).
    size_t GetSize() const { return m_allocatedBytes; }

    // The fixed 32-byte record; kept public because callers read and write it directly.
    uint8_t *m_pImage = nullptr;
    uint64_t m_u64TimeStamp = 0;   // microseconds
    uint32_t m_unWidth = 0;
    uint32_t m_unHeight = 0;
    uint32_t m_unDepth = 0;        // bytes per pixel
    uint32_t m_unBID = 0;          // block ID of the frame
    size_t m_allocatedBytes = 0;
};

static_assert(sizeof(void *) == 8, "the image record is laid out for 64-bit pointers");
static_assert(offsetof(KtImage, m_pImage) == 0);
static_assert(offsetof(KtImage, m_u64TimeStamp) == 8);
static_assert(offsetof(KtImage, m_unWidth) == 16);
static_assert(offsetof(KtImage, m_unHeight) == 20);
static_assert(offsetof(KtImage, m_unDepth) == 24);
static_assert(offsetof(KtImage, m_unBID) == 28);
