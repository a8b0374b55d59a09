// Writing the savers' files: raw byte blocks, and images through OpenCV's encoders; failures as texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>

#include <opencv2/core.hpp>

namespace framestor {

/// Creates (or truncates) path and writes the blocks in order. Empty on
/// success, otherwise what failed.
std::string writeFileBlocks(const std::string &path, std::initializer_list<std::span<const uint8_t>> blocks);

/// Encodes the image into path (the format follows the extension). Empty on
/// success, otherwise what failed.
std::string writeImageFile(const std::string &path, const cv::Mat &image);

}  // namespace framestor
