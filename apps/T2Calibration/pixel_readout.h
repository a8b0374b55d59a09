// The grey-level readout under the mouse in the image view: view points to image pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

/// What the readout needs of the image view: its scroll position, the
/// image's size, the zoom in percent and the rotation in degrees (clockwise).
struct ImageViewGeometry {
    int scrollX = 0;
    int scrollY = 0;
    int imageWidth = 0;
    int imageHeight = 0;
    int zoomPercent = 100;
    int rotationDegrees = 0;
};

struct ViewPoint {
    int x = 0;
    int y = 0;
};

/// The readout's context: the view (may be null), the lock that guards the
/// image buffer while a byte is read (may be null) and where the text goes
/// (the main frame's grey-level pane).
struct ReadoutContext {
    const ImageViewGeometry *view = nullptr;
    std::mutex *lock = nullptr;
    std::function<void(const std::string &)> showGreyLevel;
};

/// The text when no pixel lies under the point.
inline constexpr const char *kNoGreyLevelText = "(X: -, Y: - ) GL: -";

/// 1 when the view's rotation is a multiple of 90 degrees and the point (in
/// view client coordinates) lies inside the displayed image's size.
int IsPointInImage(const ReadoutContext &context, ViewPoint point);

/// The image pixel under a point of the view (scroll position, zoom and
/// rotation applied). 0 for a rotation other than 0, 90, 180 or 270.
int ViewPointToImage(const ReadoutContext &context, ViewPoint point, ViewPoint &imagePoint);

/// Hands "(X: x, Y: y) GL: g" for the pixel under the point to the
/// context's callback, or kNoGreyLevelText when no pixel of the buffer
/// (imageWidth x imageHeight bytes, rows top first) lies under it.
void PixelReadout(const ReadoutContext &context, ViewPoint point, const uint8_t *buffer, size_t bufferBytes);
