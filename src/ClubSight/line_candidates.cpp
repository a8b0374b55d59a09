// Line candidates: the mask cleaning with its large-blob test, the Hough threshold and the shaft lines.
#include <algorithm>
#include <cmath>
#include <limits>

#include <opencv2/imgproc.hpp>

#include "clubsight/club_tracker.h"
#include "clubsight/stage_operations.h"
#include "guarded.h"

namespace {

void morph(const cv::Mat &src, cv::Mat &dst, cv::MorphTypes op, cv::MorphShapes shape, int size) {
    cv::morphologyEx(src, dst, op, cv::getStructuringElement(shape, {size, size}), {-1, -1}, 1,
                     cv::BORDER_CONSTANT, cv::morphologyDefaultBorderValue());
}

bool usableMask(const cv::Mat &m) {
    return !m.empty() && m.type() == CV_8UC1;
}

}  // namespace

void CleanCandidateMask(const CandidateAreaImage &area, cv::Mat &cleaned, int &hasLargeBlob) {
    cleaned.release();
    hasLargeBlob = 0;
    if (!usableMask(area.image)) return;
    const int ok = clubsight::guarded("CleanCandidateMask", 0, [&] {
        morph(area.image, cleaned, cv::MORPH_OPEN, cv::MORPH_ELLIPSE, 3);
        morph(cleaned, cleaned, cv::MORPH_CLOSE, cv::MORPH_RECT, 5);
        morph(cleaned, cleaned, cv::MORPH_OPEN, cv::MORPH_ELLIPSE, 7);
        morph(cleaned, cleaned, cv::MORPH_CLOSE, cv::MORPH_ELLIPSE, 31);
        // A blob is large when a square of about a quarter of the smaller side (odd) fits inside it.
        const int k = ((std::min(cleaned.rows, cleaned.cols) / 4) / 2) * 2 + 1;
        cv::Mat core;
        cv::erode(cleaned, core, cv::getStructuringElement(cv::MORPH_RECT, {k, k}), {-1, -1}, 1,
                  cv::BORDER_CONSTANT, cv::morphologyDefaultBorderValue());
        hasLargeBlob = cv::countNonZero(core) > 0 ? 1 : 0;
        return 1;
    });
    if (!ok) {
        cleaned.release();
        hasLargeBlob = 0;
    }
}

int ClubTracker::GetLineThreshold(const CandidateAreaImage *area, float factor) const {
    if (!area || !(factor > 0.0f) || !std::isfinite(factor)) return 0;
    const float rows = float(area->image.rows);
    const float d = std::max(area->ballY, rows - area->ballY);
    if (!std::isfinite(d)) return 0;
    constexpr float kIntLimit = 2147483520.0f;  // the largest float below 2^31
    const float t = std::trunc(std::clamp(d, -kIntLimit, kIntLimit)) / factor;
    return int(std::clamp(t, -kIntLimit, kIntLimit));
}

int ClubTracker::ExtractCandidates(CandidateAreaImage *area, int threshold) const {
    if (!area || threshold < 1) return 0;
    if (!usableMask(area->image)) return 1;  // an image without motion has no lines
    return clubsight::guarded("ExtractCandidates", 0, [&] {
        cv::Mat work, edges;
        morph(area->image, work, cv::MORPH_OPEN, cv::MORPH_RECT, 3);
        morph(work, work, cv::MORPH_CLOSE, cv::MORPH_RECT, 5);
        morph(work, work, cv::MORPH_OPEN, cv::MORPH_ELLIPSE, 7);
        cv::Canny(work, edges, 30.0, 40.0, 3, true);
        std::vector<cv::Vec2f> found;
        cv::HoughLines(edges, found, 1.0, CV_PI / 180.0, threshold);
        // Within 22.5 degrees of horizontal a line cannot be the shaft. The bound is pi/8 in single
        // precision, the difference taken in double.
        const double kNearHorizontal = double(float(CV_PI / 8.0));
        const float ox = float(area->originX), oy = float(area->originY);
        for (const cv::Vec2f &l : found) {
            const float theta = l[1];
            if (std::abs(double(theta) - CV_PI / 2.0) < kNearHorizontal) continue;
            // To full-frame pixels: the line moves by the area's origin along its normal.
            area->lines.emplace_back(l[0] + ox * std::cos(theta) + oy * std::sin(theta), theta);
        }
        return 1;
    });
}
