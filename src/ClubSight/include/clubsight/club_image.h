// The tracker's input record: one swing image with its place on the sensor, its time and the resting ball.
#pragma once

#include <cstddef>
#include <cstdint>

/// One swing image as the host hands it to the tracker. The host creates and fills it and keeps ownership
/// of it and of its pixels; the tracker only reads it. The outside host fills it in place, so its layout
/// is fixed (asserts below).
///
/// The fields from `originX` to `ballRadius` are the image metadata: every later record that stands for
/// the same image carries an unchanged copy of them.
struct ClubImage {
    uint32_t width = 0;            ///< pixels per row
    uint32_t height = 0;           ///< rows
    uint32_t bytesPerChannel = 0;  ///< must be 1 (8-bit samples); other images are not processed
    uint32_t channels = 0;         ///< 1 grey; 3 or 4 blue, green, red (and alpha), turned into grey
    /// `height` rows of `width` x `channels` bytes, packed without gaps.
    uint8_t *data = nullptr;
    int32_t originX = 0;      ///< column of the first pixel on the full sensor frame
    int32_t originY = 0;      ///< row of the first pixel on the full sensor frame
    int32_t afterImpact = 0;  ///< 1 when the image was taken after the impact
    /// Capture time in microseconds; the two sensors' images of one instant are at most 10 apart.
    int64_t timeStamp = 0;
    float ballX = 0.0f;  ///< resting ball's centre in image pixels (not full frame); 0 when unknown
    float ballY = 0.0f;
    float ballRadius = 0.0f;  ///< in pixels; 0 when unknown
};

static_assert(sizeof(void *) == 8, "the tracker's records are laid out for 64-bit pointers");
static_assert(offsetof(ClubImage, width) == 0);
static_assert(offsetof(ClubImage, height) == 4);
static_assert(offsetof(ClubImage, bytesPerChannel) == 8);
static_assert(offsetof(ClubImage, channels) == 12);
static_assert(offsetof(ClubImage, data) == 16);
static_assert(offsetof(ClubImage, originX) == 24);
static_assert(offsetof(ClubImage, originY) == 28);
static_assert(offsetof(ClubImage, afterImpact) == 32);
static_assert(offsetof(ClubImage, timeStamp) == 40);
static_assert(offsetof(ClubImage, ballX) == 48);
static_assert(offsetof(ClubImage, ballY) == 52);
static_assert(offsetof(ClubImage, ballRadius) == 56);
static_assert(sizeof(ClubImage) == 64);
