// CSaveRaw: the frame's samples into a file without header.
#include "save_raw.h"

#include "file_output.h"
#include "frame_convert.h"

// Size and format come from the frame itself and are stored in the saver. Returns 0 without
// writing when rawBytes yields nothing; otherwise returns the write's result through
// reportFailure.
int CSaveRaw::Save(const std::string &name, void *buffer, unsigned width, unsigned height, int pixelFormat) {
    m_unWidth = width;
    m_unHeight = height;
    m_nPixelFormat = pixelFormat;
    auto bytes = framestor::rawBytes(static_cast<const uint8_t *>(buffer), width, height, pixelFormat);
    if (!bytes) return 0;
    return reportFailure(framestor::writeFileBlocks(pathOf(name), {*bytes}));
}
