// CSaveAvi: BGR8 frames flipped into bottom-up DIB rows and added to one AVI file.
#include "save_avi.h"

#include <cstring>

// Integer division: 30 fps gives 33 ms. A non-positive fps gives 0, which the first Save refuses
// before any file is opened.
CSaveAvi::CSaveAvi(std::string folder, unsigned width, unsigned height, int pixelFormat, int fps)
    : CSaveBmp(std::move(folder), width, height, pixelFormat), m_nFramePeriodMs(fps > 0 ? 1000 / fps : 0) {
    // Above 1000 fps the whole-millisecond period would be 0, which no player can use.
    if (fps > 0 && m_nFramePeriodMs == 0) m_nFramePeriodMs = 1;
}

// Closes a writer left open, so the file is completed even when the caller never called Finish.
CSaveAvi::~CSaveAvi() { Finish(); }

int CSaveAvi::Finish() {
    // No writer means no frame opened a file; this counts as complete. Resetting the pointer makes
    // a second call, such as the destructor's after an explicit Finish, do nothing.
    if (!m_pAviWriter) return 1;
    const uint32_t result = AviCloseWriter(m_pAviWriter);
    m_pAviWriter = nullptr;
    return result == AVIERR_OK ? 1 : 0;
}

// The frame's own geometry replaces the members before convert, which reads them.
int CSaveAvi::Save(const std::string &name, void *buffer, unsigned width, unsigned height, int pixelFormat) {
    m_unWidth = width;
    m_unHeight = height;
    m_nPixelFormat = pixelFormat;
    if (!convert(buffer)) return 0;
    if (m_bitmap.width != int32_t(width) || m_bitmap.height != int32_t(height)) m_bitmap.create(int32_t(width), int32_t(height), 24);

    // Only the first frame opens the file, and the file takes that frame's name; the names of
    // later frames are not used.
    if (!m_pAviWriter) {
        if (m_nFramePeriodMs <= 0) {
            report("The frame rate must be greater than zero.");
            return 0;
        }
        m_strPath = pathOf(name);
        m_pAviWriter = AviOpenWriter(m_strPath, m_nFramePeriodMs);
        if (!m_pAviWriter) {
            report("Cannot create " + m_strPath);
            // Clearing the path keeps CreatedPath empty, and the next Save tries to open the file
            // again.
            m_strPath.clear();
            return 0;
        }
        AviCompressOptions options;
        // Packs four characters, the first in the lowest byte, into the compression handler code.
        options.fccHandler = uint32_t('d') | uint32_t('i') << 8 | uint32_t('v') << 16 | uint32_t('x') << 24;
        if (AviSetCompression(m_pAviWriter, &m_bitmap, &options) != AVIERR_OK) return 0;
    }
    // The bitmap's first row is the picture's last.
    const size_t rowBytes = size_t(width) * 3;
    // rowFromTop maps picture row y into the bitmap's bottom-up storage, which is how the frame is
    // flipped. Each copy moves width × 3 bytes; for example, width 641 moves 1923 bytes.
    for (unsigned y = 0; y < height; ++y)
        std::memcpy(m_bitmap.rowFromTop(int32_t(y)), m_converted.data() + y * rowBytes, rowBytes);
    return AviAddFrame(m_pAviWriter, &m_bitmap) == AVIERR_OK ? 1 : 0;
}
