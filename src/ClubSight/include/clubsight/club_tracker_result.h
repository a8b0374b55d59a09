// What Find hands back: the swing axis, the head's angular velocity and radius, the club head speed and one
// entry per processed image.
#pragma once

#include <cstddef>
#include <cstdint>

#include "shared/export.h"

/// One processed image of a swing. A new entry has every field zero or null.
///
/// Ownership, as the outside host relies on it: the destructor frees `inputCopy` (array-delete) and
/// nothing else. `annotated` belongs to whoever takes the result over, and that owner frees it with
/// array-delete. Entries are not copyable, since two copies would free one `inputCopy`; they move.
struct QS_EXPORT ClubImageResult {
    int32_t camera = 0;      ///< 0 sensor 1, 1 sensor 2
    int32_t index = 0;       ///< the entry's own position in ClubTrackerResult::images
    int32_t used = 0;        ///< 1 when the image took part in the axis and head solution
    float headAngle = 0.0f;  ///< radians about the swing axis
    float headPosition[3] = {};
    int32_t width = 0;  ///< of `annotated`
    int32_t height = 0;
    int32_t bytesPerChannel = 0;
    int32_t channels = 0;
    /// width x height x 3 bytes, blue, green, red: the motion mask with the found lines and head points.
    uint8_t *annotated = nullptr;
    // The image metadata, copied from the candidate area.
    int32_t originX = 0;
    int32_t originY = 0;
    int32_t afterImpact = 0;
    int64_t timeStamp = 0;
    float ballX = 0.0f;
    float ballY = 0.0f;
    float ballRadius = 0.0f;
    /// width x height bytes: the input image's first pixels; null when the sizes differ.
    uint8_t *inputCopy = nullptr;

    ClubImageResult() = default;
    ~ClubImageResult();
    ClubImageResult(const ClubImageResult &) = delete;
    ClubImageResult &operator=(const ClubImageResult &) = delete;
    ClubImageResult(ClubImageResult &&other) noexcept;
    ClubImageResult &operator=(ClubImageResult &&other) noexcept;
};

/// Owned by the caller, who zeroes it before each Find (`imageCount` and `images` may instead hold what
/// an earlier Find left; that array is then replaced). The caller releases `images` with array-delete.
/// Units: world millimetres, radians, microseconds.
struct ClubTrackerResult {
    int32_t imageCount = 0;
    ClubImageResult *images = nullptr;  ///< sensor 1's entries first, then sensor 2's
    float radius = 0.0f;                ///< the head's distance from the swing axis
    float angularVelocity = 0.0f;       ///< radians per microsecond
    float axisDirection[3] = {};        ///< unit normal of the swing plane
    float axisPosition[3] = {};         ///< a point of the swing axis
    int32_t previousImageIndex = 0;     ///< into images: earlier image of the pair the rate came from
    int32_t lastImageIndex = 0;         ///< into images: the later image of that pair
    /// Millimetres per microsecond (times 1000: metres per second); 0 means not measured.
    double clubHeadSpeed = 0.0;
};

static_assert(sizeof(void *) == 8, "the tracker's records are laid out for 64-bit pointers");
static_assert(offsetof(ClubImageResult, camera) == 0);
static_assert(offsetof(ClubImageResult, index) == 4);
static_assert(offsetof(ClubImageResult, used) == 8);
static_assert(offsetof(ClubImageResult, headAngle) == 12);
static_assert(offsetof(ClubImageResult, headPosition) == 16);
static_assert(offsetof(ClubImageResult, width) == 28);
static_assert(offsetof(ClubImageResult, height) == 32);
static_assert(offsetof(ClubImageResult, bytesPerChannel) == 36);
static_assert(offsetof(ClubImageResult, channels) == 40);
static_assert(offsetof(ClubImageResult, annotated) == 48);
static_assert(offsetof(ClubImageResult, originX) == 56);
static_assert(offsetof(ClubImageResult, timeStamp) == 72);
static_assert(offsetof(ClubImageResult, ballRadius) == 88);
static_assert(offsetof(ClubImageResult, inputCopy) == 96);
static_assert(sizeof(ClubImageResult) == 104);

static_assert(offsetof(ClubTrackerResult, imageCount) == 0);
static_assert(offsetof(ClubTrackerResult, images) == 8);
static_assert(offsetof(ClubTrackerResult, radius) == 16);
static_assert(offsetof(ClubTrackerResult, angularVelocity) == 20);
static_assert(offsetof(ClubTrackerResult, axisDirection) == 24);
static_assert(offsetof(ClubTrackerResult, axisPosition) == 36);
static_assert(offsetof(ClubTrackerResult, previousImageIndex) == 48);
static_assert(offsetof(ClubTrackerResult, lastImageIndex) == 52);
static_assert(offsetof(ClubTrackerResult, clubHeadSpeed) == 56);
static_assert(sizeof(ClubTrackerResult) == 64);
