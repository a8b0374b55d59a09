// One input image after preprocessing: grey, cropped to the region of interest, median filtered.
#pragma once

#include <opencv2/core.hpp>

#include "clubsight/club_image_metadata.h"

/// Made by the tracker during Find, one per paired input image, and freed before Find returns; carries
/// the input's metadata unchanged. An image that fails preprocessing keeps an empty matrix and zero
/// metadata, and stays in its place.
struct PreprocessedImage : ClubImageMetadata {
    cv::Mat image;  ///< CV_8UC1
};
