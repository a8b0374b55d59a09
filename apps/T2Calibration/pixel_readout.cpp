// IsPointInImage, ViewPointToImage, PixelReadout.
#include "pixel_readout.h"

#include <cmath>
#include <cstdio>

namespace {

bool rightAngle(int degrees) {
    return degrees == 0 || degrees == 90 || degrees == 180 || degrees == 270;
}

// The displayed image's size: the zoomed image, its sides exchanged when
// turned a quarter.
bool displayedSize(const ImageViewGeometry &v, int &w, int &h) {
    if (!rightAngle(v.rotationDegrees) || v.zoomPercent <= 0) return false;
    const double f = v.zoomPercent / 100.0;
    const bool quarter = v.rotationDegrees == 90 || v.rotationDegrees == 270;
    w = int(f * (quarter ? v.imageHeight : v.imageWidth));
    h = int(f * (quarter ? v.imageWidth : v.imageHeight));
    return true;
}

}  // namespace

int IsPointInImage(const ReadoutContext &context, ViewPoint point) {
    if (!context.view) return 0;
    int w = 0, h = 0;
    if (!displayedSize(*context.view, w, h)) return 0;
    return point.x >= 0 && point.y >= 0 && point.x < w && point.y < h ? 1 : 0;
}

int ViewPointToImage(const ReadoutContext &context, ViewPoint point, ViewPoint &imagePoint) {
    if (!context.view) return 0;
    const ImageViewGeometry &v = *context.view;
    int w = 0, h = 0;
    if (!displayedSize(v, w, h)) return 0;
    const double f = v.zoomPercent / 100.0;
    // The centre of the displayed pixel, turned back about the displayed
    // image's centre into the unturned zoomed image. Taking the pixel's
    // corner instead would land on the neighbouring pixel once turned.
    const double px = point.x + v.scrollX + 0.5;
    const double py = point.y + v.scrollY + 0.5;
    double ux = px, uy = py;
    const double dx = px - w / 2.0, dy = py - h / 2.0;
    switch (v.rotationDegrees) {
    case 90:
        ux = dy + h / 2.0;
        uy = -dx + w / 2.0;
        break;
    case 180:
        ux = -dx + w / 2.0;
        uy = -dy + h / 2.0;
        break;
    case 270:
        ux = -dy + h / 2.0;
        uy = dx + w / 2.0;
        break;
    default:
        break;
    }
    // The zoomed pixel first, then the image pixel it shows: at zooms below
    // 100 % this is the first of the image pixels a view pixel stands for.
    imagePoint.x = int(std::floor(std::floor(ux) / f));
    imagePoint.y = int(std::floor(std::floor(uy) / f));
    return 1;
}

void PixelReadout(const ReadoutContext &context, ViewPoint point, const uint8_t *buffer, size_t bufferBytes) {
    if (!context.showGreyLevel) return;
    std::string text = kNoGreyLevelText;
    ViewPoint p;
    if (context.view && buffer && IsPointInImage(context, point) && ViewPointToImage(context, point, p)) {
        const ImageViewGeometry &v = *context.view;
        int w = 0, h = 0;
        displayedSize(v, w, h);
        const int px = point.x + v.scrollX, py = point.y + v.scrollY;
        // The scrolled point on the drawn image, and both coordinates inside
        // the image: an index check alone lets a point left of the image
        // read the row above, and one below it read past the buffer.
        if (px >= 0 && py >= 0 && px < w && py < h && p.x >= 0 && p.y >= 0 && p.x < v.imageWidth &&
            p.y < v.imageHeight) {
            const size_t index = size_t(v.imageWidth) * size_t(p.y) + size_t(p.x);
            if (index < bufferBytes) {
                uint8_t grey = 0;
                {
                    std::unique_lock<std::mutex> guard;
                    if (context.lock) guard = std::unique_lock<std::mutex>(*context.lock);
                    grey = buffer[index];
                }
                char line[64];
                std::snprintf(line, sizeof line, "(X: %d, Y: %d) GL: %d", p.x, p.y, int(grey));
                text = line;
            }
        }
    }
    context.showGreyLevel(text);
}
