// Preprocessing: an input image to a grey, region-cropped, median-filtered matrix.
#include <algorithm>
#include <cstring>

#include <opencv2/imgproc.hpp>

#include "clubsight/club_tracker.h"
#include "clubsight/stage_operations.h"
#include "guarded.h"
#include "image_metadata.h"

namespace {

// Larger than any sensor; keeps a garbage record from asking for gigabytes and keeps every pixel
// coordinate well inside OpenCV's int arithmetic.
constexpr uint32_t kMaxSide = 32768;

}  // namespace

int LoadClubImage(const ClubImage &input, int roiX, int roiY, int roiWidth, int roiHeight,
                  PreprocessedImage &output) {
    output.image.release();
    if (!input.data || input.bytesPerChannel != 1) return 0;
    if (input.channels != 1 && input.channels != 3 && input.channels != 4) {
        LOG(ClubSight, Warning) << "image with " << input.channels
                                << " channels: only grey and blue-green-red"
                                << " (with alpha) images are read";
        return 0;
    }
    if (input.width == 0 || input.height == 0 || input.width > kMaxSide || input.height > kMaxSide) return 0;
    const int rows = int(input.height), cols = int(input.width);
    cv::Rect region(0, 0, cols, rows);
    if (roiWidth != 0 && roiHeight != 0) {
        // A region that reaches outside the image keeps only its part on the image; computed in 64 bits
        // so that no sum of two settings overflows.
        const int64_t x0 = std::max<int64_t>(roiX, 0), y0 = std::max<int64_t>(roiY, 0);
        const int64_t x1 = std::min<int64_t>(int64_t(roiX) + roiWidth, cols);
        const int64_t y1 = std::min<int64_t>(int64_t(roiY) + roiHeight, rows);
        if (x1 <= x0 || y1 <= y0) {
            LOG(ClubSight, Warning) << "region (" << roiX << ", " << roiY << ", " << roiWidth << " x "
                                    << roiHeight << ") misses the " << cols << " x " << rows << " image";
            return 0;
        }
        region = cv::Rect(int(x0), int(y0), int(x1 - x0), int(y1 - y0));
    }
    return clubsight::guarded("LoadClubImage", 0, [&] {
        const cv::Mat pixels(rows, cols, CV_8UC(int(input.channels)), input.data);
        // Only the region is read out: cropping first gives the same grey pixels as converting the whole
        // image and cropping after.
        const cv::Mat part = pixels(region);
        if (input.channels == 1)
            part.copyTo(output.image);
        else
            cv::cvtColor(part, output.image, input.channels == 3 ? cv::COLOR_BGR2GRAY : cv::COLOR_BGRA2GRAY);
        return 1;
    });
}

int ClubTracker::Preprocessing(const ClubImage *input, PreprocessedImage *output) const {
    if (!input || !output) return 0;
    if (!LoadClubImage(*input, setting.roiX, setting.roiY, setting.roiWidth, setting.roiHeight, *output))
        return 0;
    const int ok = clubsight::guarded("Preprocessing", 0, [&] {
        cv::Mat filtered;
        cv::medianBlur(output->image, filtered, 3);
        output->image = filtered;
        return 1;
    });
    if (!ok) {
        output->image.release();
        return 0;
    }
    clubsight::copyMetadata(*input, *output);
    return 1;
}
