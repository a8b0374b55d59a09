// A ring of equal images that one grab thread fills while other threads read the newest.
#pragma once

#include <memory>

#include "picto/kt_image.h"
#include "shared/export.h"

/// A ring of images of one size. One writer thread takes the next image with
/// GetWriteImage; that image becomes the ring's read image at once, so the
/// writer fills it and then signals its readers (a KtEvent). The read and
/// write positions are atomic, so readers always get a whole, current
/// position; the pixels are not guarded: an image handed out for reading is
/// overwritten once the writer comes round the ring again (60 images give
/// readers 60 frame times). CreateBuffer must not run while other threads use
/// the ring.
class QS_EXPORT KtBuffer {
public:
    KtBuffer();
    ~KtBuffer();
    KtBuffer(const KtBuffer &) = delete;
    KtBuffer &operator=(const KtBuffer &) = delete;

    /// Allocates count images of width x height x depth bytes (zeroed),
    /// freeing any earlier ones and resetting both positions. Returns 1, or 0
    /// (and an empty ring) for a zero count or size or a failed allocation.
    int CreateBuffer(unsigned count, unsigned width, unsigned height, unsigned depth);
    /// The image to fill next (image 0 on a fresh ring); it becomes the read
    /// image and the write position moves on. Null on an empty ring.
    KtImage *GetWriteImage();
    /// The image last handed out by GetWriteImage; null before the first.
    KtImage *GetReadImage();
    /// Index of the read image, -1 before the first GetWriteImage.
    int GetReadIndex() const;
    /// The image at index, null outside the ring.
    KtImage *GetImageAt(unsigned index);
    /// Moves the write position on by one without handing out an image.
    void IncreaseFrameIndex();
    unsigned GetCount() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
