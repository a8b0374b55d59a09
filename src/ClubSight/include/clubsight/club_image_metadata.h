// The image metadata: where an image lies on the sensor, when it was taken and where the resting ball is.
#pragma once

#include <cstdint>

/// The block that every record standing for one input image carries unchanged: ClubImage and
/// ClubImageResult hold these fields in the places the outside host expects, the tracker's own records
/// hold this struct.
struct ClubImageMetadata {
    int32_t originX = 0;      ///< column of the image's first pixel on the full sensor frame
    int32_t originY = 0;      ///< row of the image's first pixel on the full sensor frame
    int32_t afterImpact = 0;  ///< 1 when the image was taken after the impact
    int64_t timeStamp = 0;    ///< capture time, microseconds
    float ballX = 0.0f;       ///< resting ball's centre in image pixels; 0 when unknown
    float ballY = 0.0f;
    float ballRadius = 0.0f;  ///< pixels; 0 when unknown
};
