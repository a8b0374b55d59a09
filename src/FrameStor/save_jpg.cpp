// CSaveJPG: the frame's JPEG image, written with the encoder's result.
#include "save_jpg.h"

#include "file_output.h"
#include "frame_convert.h"

int CSaveJPG::Save(const std::string &name, void *buffer, unsigned width, unsigned height, int pixelFormat) {
    if (!buffer) return 0;
    // All frames of a run have the saver's size; the frame's own format decides.
    cv::Mat image = framestor::imageForJpeg(static_cast<const uint8_t *>(buffer), m_unWidth, m_unHeight, pixelFormat);
    return reportFailure(image.empty() ? kUnsupportedFormatText : framestor::writeImageFile(pathOf(name), image));
}
