// Filled black discs in masks.
#include "mask_drawing.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

namespace clubsight {

void blackOutDisc(cv::Mat &mask, double x, double y, double r) {
    if (mask.empty() || !std::isfinite(x) || !std::isfinite(y) || !std::isfinite(r) || r < 0.0) return;
    const double right = mask.cols - 1, bottom = mask.rows - 1;
    const double far = std::max(std::hypot(x, y), std::hypot(right - x, y));
    if (std::max(far, std::max(std::hypot(x, bottom - y), std::hypot(right - x, bottom - y))) <= r) {
        mask.setTo(0);
        return;
    }
    const double nearX = std::clamp(x, 0.0, right), nearY = std::clamp(y, 0.0, bottom);
    if (std::hypot(nearX - x, nearY - y) > r + 1.0) return;
    // OpenCV's circle works in int and steps once per unit of radius: use it where both are harmless,
    // so that the disc has its usual outline.
    constexpr double kSafe = 1 << 20;
    if (std::abs(x) < kSafe && std::abs(y) < kSafe && r < kSafe) {
        cv::circle(mask, cv::Point(int(x), int(y)), int(r), cv::Scalar(0), cv::FILLED, cv::LINE_8);
        return;
    }
    for (int row = 0; row < mask.rows; ++row) {
        const double dy = row - y;
        if (std::abs(dy) > r) continue;
        const double half = std::sqrt(r * r - dy * dy);
        const double lo = std::max(std::ceil(x - half), 0.0), hi = std::min(std::floor(x + half), right);
        if (lo > hi) continue;
        uint8_t *p = mask.ptr<uint8_t>(row);
        std::fill(p + int(lo), p + int(hi) + 1, uint8_t(0));
    }
}

}  // namespace clubsight
