// One image's candidate area: its motion mask, its shaft-line candidates and the driver head's centre.
#pragma once

#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

#include "clubsight/club_image_metadata.h"

/// Made by the tracker during Find, one per preprocessed image, and freed before Find returns; carries the
/// preprocessed image's metadata unchanged.
struct CandidateAreaImage : ClubImageMetadata {
    /// CV_8UC1 of the preprocessed image's size: 255 where the club moved, else 0. Empty for an image
    /// that failed preprocessing (an image without motion).
    cv::Mat image;
    /// Line candidates (rho, theta) of x cos theta + y sin theta = rho, in full-frame pixels, theta in
    /// [0, pi) as the Hough transform gives it.
    std::vector<cv::Vec2f> lines;
    int32_t driverHeadX = 0;  ///< centre of the driver-head blob, image pixels; 0 when none was found
    int32_t driverHeadY = 0;
};
