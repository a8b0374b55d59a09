// The image record: pixel ownership, copies and clearing.
#include "picto/kt_image.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

KtImage::~KtImage() { std::free(m_pImage); }

// The source is left with no pixels and all sizes zero, so its destructor frees nothing and it can
// be created again.
KtImage::KtImage(KtImage &&other) noexcept
    : m_pImage(std::exchange(other.m_pImage, nullptr)),
      m_u64TimeStamp(std::exchange(other.m_u64TimeStamp, 0)),
      m_unWidth(std::exchange(other.m_unWidth, 0)),
      m_unHeight(std::exchange(other.m_unHeight, 0)),
      m_unDepth(std::exchange(other.m_unDepth, 0)),
      m_unBID(std::exchange(other.m_unBID, 0)),
      m_allocatedBytes(std::exchange(other.m_allocatedBytes, 0)) {}

// The old pixels are freed before taking the other's; assigning an image to itself changes
// nothing.
KtImage &KtImage::operator=(KtImage &&other) noexcept {
    if (this != &other) {
        std::free(m_pImage);
        m_pImage = std::exchange(other.m_pImage, nullptr);
        m_u64TimeStamp = std::exchange(other.m_u64TimeStamp, 0);
        m_unWidth = std::exchange(other.m_unWidth, 0);
        m_unHeight = std::exchange(other.m_unHeight, 0);
        m_unDepth = std::exchange(other.m_unDepth, 0);
        m_unBID = std::exchange(other.m_unBID, 0);
        m_allocatedBytes = std::exchange(other.m_allocatedBytes, 0);
    }
    return *this;
}

// The old pixels go first, so any failure leaves an empty image. Sizes multiply as width times
// height times depth, with overflow or more than half of size_t's range rejected; 640 by 480 by 3
// gives 921600 zeroed bytes.
int KtImage::CreateImage(unsigned width, unsigned height, unsigned depth) {
    DeleteImage();
    if (width == 0 || height == 0 || depth == 0) return 0;
    size_t bytes = 0;
    if (__builtin_mul_overflow(size_t{width}, size_t{height}, &bytes) ||
        __builtin_mul_overflow(bytes, size_t{depth}, &bytes) || bytes > std::numeric_limits<size_t>::max() / 2)
        return 0;
    void *p = std::calloc(bytes, 1);
    if (!p) return 0;
    m_pImage = static_cast<uint8_t *>(p);
    m_unWidth = width;
    m_unHeight = height;
    m_unDepth = depth;
    m_allocatedBytes = bytes;
    return 1;
}

int KtImage::SetImage(const void *data, size_t size) {
    if (!data || !m_pImage) return 0;
    // At most the allocated size is copied; a shorter size leaves the rest of the pixels as they
    // were.
    std::memcpy(m_pImage, data, size < m_allocatedBytes ? size : m_allocatedBytes);
    return 1;
}

int KtImage::CopyKtImage(const KtImage *source) {
    if (!source) return 0;
    if (source == this) return 1;
    // An empty source empties this image, yet its time stamp and BID are still copied.
    if (!source->m_pImage) {
        DeleteImage();
    } else {
        // The buffer is reused when sizes match, so copying frame after frame of one size
        // allocates nothing.
        if (source->m_unWidth != m_unWidth || source->m_unHeight != m_unHeight || source->m_unDepth != m_unDepth ||
            !m_pImage) {
            if (!CreateImage(source->m_unWidth, source->m_unHeight, source->m_unDepth)) return 0;
        }
        std::memcpy(m_pImage, source->m_pImage, m_allocatedBytes);
    }
    SetTimeStamp(source->GetTimeStamp());
    SetBID(source->GetBID());
    return 1;
}

// Keeps the allocation and sizes; only pixels, time stamp and BID go to zero.
void KtImage::Clear() {
    if (m_pImage) std::memset(m_pImage, 0, m_allocatedBytes);
    SetTimeStamp(0);
    SetBID(0);
}

void KtImage::DeleteImage() {
    std::free(m_pImage);
    m_pImage = nullptr;
    m_unWidth = m_unHeight = m_unDepth = 0;
    m_allocatedBytes = 0;
}
