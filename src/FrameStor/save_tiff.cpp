// CSaveTIFF: the frame's TIFF image, written with the encoder's result.
#include "save_tiff.h"

#include "file_output.h"
#include "frame_convert.h"

int CSaveTIFF::Save(const std::string &name, void *buffer, unsigned width, unsigned height, int pixelFormat) {
    if (!buffer) return 0;
    cv::Mat image = framestor::imageForTiff(static_cast<const uint8_t *>(buffer), m_unWidth, m_unHeight, pixelFormat);
    return reportFailure(image.empty() ? kUnsupportedFormatText : framestor::writeImageFile(pathOf(name), image));
}
