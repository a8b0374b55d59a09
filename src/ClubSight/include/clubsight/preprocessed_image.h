// One input image after preprocessing: grey, cropped to the region of interest, median filtered.
#pragma once

#include <cstdint>

#include <opencv2/core.hpp>

/// Made by the tracker during Find, one per paired input image, and freed before Find returns. An image
/// that fails preprocessing keeps an empty matrix and zero metadata, and stays in its place.
struct PreprocessedImage {
    cv::Mat image;  ///< CV_8UC1
    // The input's metadata, unchanged.
    int32_t originX = 0;
    int32_t originY = 0;
    int32_t afterImpact = 0;
    int64_t timeStamp = 0;
    float ballX = 0.0f;
    float ballY = 0.0f;
    float ballRadius = 0.0f;
};
