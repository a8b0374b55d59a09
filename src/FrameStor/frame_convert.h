// What the savers make of each camera pixel format: BGR8 for BMP and AVI, the JPEG and TIFF images, raw samples.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include <opencv2/core.hpp>

namespace framestor {

/// Bytes of one frame as the recorder copies it: width x height x bits / 8
/// (bits 16 to 23 of the PFNC value), truncated; 1.5 a pixel for 12-bit packed.
size_t frameBytes(unsigned width, unsigned height, int pixelFormat);

/// True for the grey formats (Mono8 to Mono16, Mono10Packed, Mono12Packed).
bool isMonoFormat(int pixelFormat);

/// Converts a frame into width x height x 3 bytes of BGR8 (rows top first,
/// unpadded). unpack is scratch for 16-bit samples, sized here. False for a
/// format without a conversion.
bool convertToBgr8(const uint8_t *src, unsigned width, unsigned height, int pixelFormat, uint8_t *dst,
                   std::vector<uint16_t> &unpack);

/// The image a JPEG file holds: 8-bit grey for the grey formats, BGR8 for
/// the others; empty for a format without a conversion.
cv::Mat imageForJpeg(const uint8_t *src, unsigned width, unsigned height, int pixelFormat);

/// The image a TIFF file holds: 8-bit grey for Mono8, 16-bit grey (values
/// in the upper bits) for the other grey formats, BGR8 for the others; empty
/// for a format without a conversion.
cv::Mat imageForTiff(const uint8_t *src, unsigned width, unsigned height, int pixelFormat);

/// The bytes of a raw file: 16-bit samples for the packed formats, the frame
/// as it is for every other format.
std::optional<std::vector<uint8_t>> rawBytes(const uint8_t *src, unsigned width, unsigned height, int pixelFormat);

}  // namespace framestor
