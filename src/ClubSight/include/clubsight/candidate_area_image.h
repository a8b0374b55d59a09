// One image's candidate area: its motion mask, its shaft-line candidates and the driver head's centre.
#pragma once

#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

/// Made by the tracker during Find, one per preprocessed image, and freed before Find returns.
struct CandidateAreaImage {
    /// CV_8UC1 of the preprocessed image's size: 255 where the club moved, else 0. Empty for an image
    /// that failed preprocessing (an image without motion).
    cv::Mat image;
    // The preprocessed image's metadata, unchanged.
    int32_t originX = 0;
    int32_t originY = 0;
    int32_t afterImpact = 0;
    int64_t timeStamp = 0;
    float ballX = 0.0f;
    float ballY = 0.0f;
    float ballRadius = 0.0f;
    /// Line candidates (rho, theta) of x cos theta + y sin theta = rho, in full-frame pixels, theta in
    /// [0, pi) as the Hough transform gives it.
    std::vector<cv::Vec2f> lines;
    int32_t driverHeadX = 0;  ///< centre of the driver-head blob, image pixels; 0 when none was found
    int32_t driverHeadY = 0;
};
