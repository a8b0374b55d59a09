// Line candidates: the mask cleaning with its large-blob test, the Hough threshold, the shaft lines and
// their fit to the edges.
#include <algorithm>
#include <cmath>
#include <limits>

#include <opencv2/imgproc.hpp>

#include "clubsight/club_tracker.h"
#include "clubsight/stage_operations.h"
#include "guarded.h"
#include "line_form.h"

namespace {

void morph(const cv::Mat &src, cv::Mat &dst, cv::MorphTypes op, cv::MorphShapes shape, int size) {
    cv::morphologyEx(src, dst, op, cv::getStructuringElement(shape, {size, size}), {-1, -1}, 1,
                     cv::BORDER_CONSTANT, cv::morphologyDefaultBorderValue());
}

bool usableMask(const cv::Mat &m) {
    return !m.empty() && m.type() == CV_8UC1;
}

/// Within 22.5 degrees of horizontal a line cannot be the shaft. The bound is pi/8 in single precision,
/// the difference taken in double.
bool nearHorizontal(float theta) {
    return std::abs(double(theta) - CV_PI / 2.0) < double(float(CV_PI / 8.0));
}

/// The smaller angle between two line normals, radians (0 to pi/2).
double angleBetween(double a, double b) {
    const double d = std::fmod(std::abs(a - b), CV_PI);
    return std::min(d, CV_PI - d);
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
        std::vector<cv::Point> edgePixels;
        if (!found.empty()) cv::findNonZero(edges, edgePixels);
        const float ox = float(area->originX), oy = float(area->originY);
        for (const cv::Vec2f &hough : found) {
            if (nearHorizontal(hough[1])) continue;
            // The transform's angles come in whole degrees, and a pivot a metre up the shaft moves off
            // the line's plane by centimetres with half a degree: the line is fitted to the edges that
            // voted for it. A fit that cannot be made, or that tips into the horizontal cut, leaves the
            // transform's line.
            cv::Vec2f l = hough;
            if (RefineLineOnEdges(edgePixels, l) == 1 && nearHorizontal(l[1])) l = hough;
            const float theta = l[1];
            // To full-frame pixels: the line moves by the area's origin along its normal.
            area->lines.emplace_back(l[0] + ox * std::cos(theta) + oy * std::sin(theta), theta);
        }
        return 1;
    });
}

int RefineLineOnEdges(const std::vector<cv::Point> &edgePixels, cv::Vec2f &line) {
    constexpr double kBandPx = 3.0;  // a Hough cell's reach over a few hundred pixels, and Tukey's c
    constexpr int kMinPixels = 20;
    constexpr int kRounds = 12;
    const double rho0 = line[0], theta0 = line[1];
    if (!std::isfinite(rho0) || !std::isfinite(theta0)) return 0;
    double rho = rho0, theta = theta0, cx = 0.0, cy = 0.0;
    for (int round = 0; round < kRounds; ++round) {
        const double c = std::cos(theta), s = std::sin(theta);
        // Weighted moments of the pixels near the line, about the first such pixel so that the sums stay
        // small whatever the image size.
        double sw = 0.0, sx = 0.0, sy = 0.0, sxx = 0.0, syy = 0.0, sxy = 0.0;
        int n = 0;
        bool first = true;
        double x0 = 0.0, y0 = 0.0;
        for (const cv::Point &p : edgePixels) {
            const double r = p.x * c + p.y * s - rho;
            if (!(std::abs(r) < kBandPx)) continue;
            if (first) {
                x0 = p.x;
                y0 = p.y;
                first = false;
            }
            const double u = r / kBandPx, w = (1.0 - u * u) * (1.0 - u * u);
            const double x = p.x - x0, y = p.y - y0;
            sw += w;
            sx += w * x;
            sy += w * y;
            sxx += w * x * x;
            syy += w * y * y;
            sxy += w * x * y;
            ++n;
        }
        if (n < kMinPixels || !(sw > 0.0)) return 0;
        const double mx = sx / sw, my = sy / sw;
        const double vxx = sxx / sw - mx * mx, vyy = syy / sw - my * my, vxy = sxy / sw - mx * my;
        // The pixels' major axis is the line's direction; the normal is a quarter turn from it.
        double next = 0.5 * std::atan2(2.0 * vxy, vxx - vyy) + CV_PI / 2.0;
        next = std::fmod(next, CV_PI);
        if (next < 0.0) next += CV_PI;
        const bool settled =
            round > 0 && angleBetween(next, theta) < 1e-9 && std::hypot(x0 + mx - cx, y0 + my - cy) < 1e-6;
        cx = x0 + mx;
        cy = y0 + my;
        theta = next;
        rho = cx * std::cos(theta) + cy * std::sin(theta);
        if (settled) break;
    }
    // The fit must stay with the edge the transform saw: near its angle and its place.
    if (angleBetween(theta, theta0) > 2.0 * CV_PI / 180.0) return 0;
    if (std::abs(cx * std::cos(theta0) + cy * std::sin(theta0) - rho0) > kBandPx) return 0;
    line = clubsight::StoredLine(rho, theta);
    return 1;
}
