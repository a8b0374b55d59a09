// The driver head: the thickest blob of a mask measured by erosions, and its removal.
#include <algorithm>

#include <opencv2/imgproc.hpp>

#include "clubsight/club_tracker.h"
#include "guarded.h"
#include "mask_drawing.h"

int ClubTracker::ExtractDriverHeadArea(CandidateAreaImage *area, int &size) const {
    if (!area) return 0;
    const cv::Mat &mask = area->image;
    if (mask.empty()) {
        // An image without motion: as a mask with no set pixel.
        size = 2;
        area->driverHeadX = area->driverHeadY = 0;
        return 1;
    }
    if (mask.type() != CV_8UC1) return 0;
    return clubsight::guarded("ExtractDriverHeadArea", 0, [&] {
        const uint64_t pixels = uint64_t(mask.rows) * uint64_t(mask.cols);
        const uint32_t set = uint32_t(cv::sum(mask)[0] / 255.0);
        // A mask that is mostly set is no head: leave the size and the centre as they are.
        if (set > (3 * pixels) / 4) return 1;

        const cv::Mat kernel = cv::getStructuringElement(cv::MORPH_ELLIPSE, {5, 5});
        cv::Mat work = mask.clone(), eroded;
        int thickness = 0;
        // Each erosion takes at least the set pixels next to an unset one, and a quarter of the mask is
        // unset, so the blob vanishes within rows + columns steps; the bound only guards the loop.
        for (int step = 0; step <= mask.rows + mask.cols; ++step) {
            thickness += 2;
            cv::erode(work, eroded, kernel, {-1, -1}, 1, cv::BORDER_CONSTANT,
                      cv::morphologyDefaultBorderValue());
            if (cv::countNonZero(eroded) == 0) break;
            std::swap(work, eroded);
        }
        size = thickness;

        // The centre is the median of each coordinate of the blob's core.
        std::vector<int> xs, ys;
        for (int y = 0; y < work.rows; ++y) {
            const uint8_t *row = work.ptr<uint8_t>(y);
            for (int x = 0; x < work.cols; ++x)
                if (row[x]) {
                    xs.push_back(x);
                    ys.push_back(y);
                }
        }
        if (xs.empty()) {
            area->driverHeadX = area->driverHeadY = 0;
            return 1;
        }
        auto median = [](std::vector<int> &v) {
            const size_t n = v.size();
            std::nth_element(v.begin(), v.begin() + n / 2, v.end());
            const int upper = v[n / 2];
            std::nth_element(v.begin(), v.begin() + (n - 1) / 2, v.end());
            return (upper + v[(n - 1) / 2]) / 2;
        };
        area->driverHeadX = median(xs);
        area->driverHeadY = median(ys);
        return 1;
    });
}

int ClubTracker::DeleteDriverHeadArea(CandidateAreaImage *area, int size) const {
    if (!area || size < 0) return 0;
    clubsight::blackOutDisc(area->image, area->driverHeadX, area->driverHeadY, size);
    return 1;
}
