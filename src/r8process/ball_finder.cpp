#include "ball_finder.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace r8process {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kMinContrast = 8;         // grey levels above the background a ball must reach
constexpr int kRays = 120;              // edge samples around a disc
constexpr double kRayStep = 0.25;       // pixels between samples along a ray
constexpr double kMinScore = 0.80;      // share of rays whose edge lies on the fitted circle
constexpr double kPartScore = 0.45;     // the same for a disc partly hidden or cut by the border
constexpr double kMergedBlobLimit = 4;  // blobs wider than this many ball diameters are not searched inside
constexpr int kMaxPeaksPerBlob = 4;
constexpr double kEdgeContrast = 6.0;  // grey levels above the background that count as the ball
constexpr double kRimDepth = 1.0;      // pixels inside the rim where its level is taken
constexpr double kRimShare = 0.5;      // the outline lies where the profile has fallen this far

double sampleAt(const cv::Mat &img, double x, double y) {
    const int x0 = int(std::floor(x)), y0 = int(std::floor(y));
    const double fx = x - x0, fy = y - y0;
    const uint8_t *r0 = img.ptr<uint8_t>(y0), *r1 = img.ptr<uint8_t>(y0 + 1);
    return (1 - fy) * ((1 - fx) * r0[x0] + fx * r0[x0 + 1]) + fy * ((1 - fx) * r1[x0] + fx * r1[x0 + 1]);
}

int medianOf(const cv::Mat &roi) {
    std::array<int, 256> hist{};
    for (int y = 0; y < roi.rows; ++y) {
        const uint8_t *p = roi.ptr<uint8_t>(y);
        for (int x = 0; x < roi.cols; ++x)
            ++hist[p[x]];
    }
    const long half = (long(roi.rows) * roi.cols + 1) / 2;
    long seen = 0;
    for (int v = 0; v < 256; ++v)
        if ((seen += hist[v]) >= half) return v;
    return 0;
}

/// Median level of the ring just outside a disc (the local background).
double ringLevel(const cv::Mat &img, double cx, double cy, double r) {
    std::vector<uint8_t> values;
    const double inner = r + 3, outer = r + 7;
    const int x0 = std::max(0, int(cx - outer)), x1 = std::min(img.cols - 1, int(cx + outer) + 1);
    const int y0 = std::max(0, int(cy - outer)), y1 = std::min(img.rows - 1, int(cy + outer) + 1);
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            const double d = std::hypot(x - cx, y - cy);
            if (d >= inner && d <= outer) values.push_back(img.at<uint8_t>(y, x));
        }
    if (values.empty()) return 0.0;
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

struct Circle {
    double x = 0, y = 0, r = 0;
};

/// Least-squares circle through points (algebraic fit); false for fewer than three or collinear points.
bool fitCircle(const std::vector<cv::Point2d> &pts, Circle &out) {
    if (pts.size() < 3) return false;
    double mx = 0, my = 0;
    for (const auto &p : pts)
        mx += p.x, my += p.y;
    mx /= double(pts.size()), my /= double(pts.size());
    double suu = 0, svv = 0, suv = 0, suuu = 0, svvv = 0, suvv = 0, svuu = 0;
    for (const auto &p : pts) {
        const double u = p.x - mx, v = p.y - my;
        suu += u * u, svv += v * v, suv += u * v;
        suuu += u * u * u, svvv += v * v * v, suvv += u * v * v, svuu += v * u * u;
    }
    const double det = suu * svv - suv * suv;
    if (std::abs(det) < 1e-9) return false;
    const double bu = 0.5 * (suuu + suvv), bv = 0.5 * (svvv + svuu);
    const double uc = (bu * svv - bv * suv) / det, vc = (suu * bv - suv * bu) / det;
    out.x = uc + mx, out.y = vc + my;
    out.r = std::sqrt(uc * uc + vc * vc + (suu + svv) / double(pts.size()));
    return std::isfinite(out.r);
}

/// The disc's outline along rays from (cx, cy): on each ray, where the profile falls through the level
/// halfway between the background and the ball's rim. Rays that leave the image or cross a dark dot at
/// the rim give no point.
std::vector<cv::Point2d> edgePoints(const cv::Mat &img, double cx, double cy, double r0, double background) {
    std::vector<cv::Point2d> pts;
    const double start = std::max(1.0, r0 * 0.6), stop = r0 + 6;
    std::vector<double> profile;
    for (int k = 0; k < kRays; ++k) {
        const double a = 2 * kPi * k / kRays, dx = std::cos(a), dy = std::sin(a);
        profile.clear();
        bool inside = true;
        for (double s = start; s <= stop; s += kRayStep) {
            const double x = cx + s * dx, y = cy + s * dy;
            if (x < 0 || y < 0 || x >= img.cols - 1 || y >= img.rows - 1) {
                inside = false;
                break;
            }
            profile.push_back(sampleAt(img, x, y));
        }
        if (!inside || profile.size() < 4) continue;
        // The outermost sample clearly above the background marks the rim, whatever threshold found the
        // blob; the rim level is the profile one pixel inside it.
        const double low = background + kEdgeContrast;
        int last = -1;
        for (int i = int(profile.size()) - 1; i >= 0; --i)
            if (profile[i] > low) {
                last = i;
                break;
            }
        if (last < 0 || last == int(profile.size()) - 1) continue;
        const double rim = profile[size_t(std::max(0, last - int(kRimDepth / kRayStep)))];
        if (rim < low) continue;  // a dark dot at the rim
        const double level = background + kRimShare * (rim - background);
        while (last > 0 && profile[last] < level)
            --last;
        int i = last;
        while (i + 1 < int(profile.size()) && profile[i + 1] > level)
            ++i;
        if (i + 1 >= int(profile.size())) continue;
        const double v0 = profile[i], v1 = profile[i + 1];
        const double t = v0 == v1 ? 0.5 : (v0 - level) / (v0 - v1);
        const double s = start + (i + std::clamp(t, 0.0, 1.0)) * kRayStep;
        pts.emplace_back(cx + s * dx, cy + s * dy);
    }
    return pts;
}

/// Robust circle: fit, drop the points off the outline (dots at the rim, a neighbour), fit again.
bool refineCircle(const std::vector<cv::Point2d> &pts, Circle &c, double &score) {
    if (!fitCircle(pts, c)) return false;
    std::vector<cv::Point2d> kept;
    for (int pass = 0; pass < 3; ++pass) {
        kept.clear();
        const double tol = std::max(0.75, 0.05 * c.r);
        for (const auto &p : pts)
            if (std::abs(std::hypot(p.x - c.x, p.y - c.y) - c.r) < tol * (pass == 0 ? 3 : 1))
                kept.push_back(p);
        if (!fitCircle(kept, c)) return false;
    }
    score = double(kept.size()) / kRays;
    return true;
}

/// Centres (x, y) and radii (z) of the widest discs inside a blob too large to be one ball, region pixels.
std::vector<cv::Point3d> discPeaks(const std::vector<cv::Point> &contour, const cv::Rect &box,
                                   const FindParams &params) {
    cv::Mat mask = cv::Mat::zeros(box.height + 2, box.width + 2, CV_8UC1);
    cv::drawContours(mask, std::vector<std::vector<cv::Point>>{contour}, 0, 255, cv::FILLED, cv::LINE_8,
                     cv::noArray(), 0, cv::Point(1 - box.x, 1 - box.y));
    cv::Mat dist, grown;
    cv::distanceTransform(mask, dist, cv::DIST_L2, cv::DIST_MASK_PRECISE);
    cv::dilate(dist, grown, cv::getStructuringElement(cv::MORPH_RECT, {5, 5}));
    std::vector<cv::Point3d> local;
    const double rLo = 0.4 * params.minDiameter, rHi = 0.6 * params.maxDiameter;
    for (int y = 0; y < dist.rows; ++y) {
        const float *d = dist.ptr<float>(y), *g = grown.ptr<float>(y);
        for (int x = 0; x < dist.cols; ++x)
            if (d[x] >= rLo && d[x] <= rHi && d[x] >= g[x])
                local.emplace_back(x - 1 + box.x, y - 1 + box.y, d[x]);
    }
    // Of maxima closer than a small ball, the widest stays.
    std::sort(local.begin(), local.end(), [](const auto &a, const auto &b) { return a.z > b.z; });
    std::vector<cv::Point3d> peaks;
    for (const auto &p : local) {
        const bool near = std::any_of(peaks.begin(), peaks.end(), [&](const auto &q) {
            return std::hypot(p.x - q.x, p.y - q.y) < 0.5 * params.minDiameter;
        });
        if (!near) peaks.push_back(p);
    }
    if (peaks.size() > kMaxPeaksPerBlob) peaks.resize(kMaxPeaksPerBlob);
    return peaks;
}

}  // namespace

int effectiveThreshold(const cv::Mat &grey, const cv::Rect &region, int intensity) {
    const int median = medianOf(grey(region));
    return std::clamp(std::max(intensity, median + kMinContrast), 1, 254);
}

bool discHasMarker(const cv::Mat &grey, double x, double y, double radius) {
    // Dots are markedly darker than the cover around them; look inside 0.8 r, away from the dim rim.
    const double rr = 0.8 * radius;
    const int x0 = std::max(0, int(x - rr)), x1 = std::min(grey.cols - 1, int(x + rr) + 1);
    const int y0 = std::max(0, int(y - rr)), y1 = std::min(grey.rows - 1, int(y + rr) + 1);
    std::vector<uint8_t> values;
    for (int py = y0; py <= y1; ++py)
        for (int px = x0; px <= x1; ++px)
            if (std::hypot(px - x, py - y) <= rr) values.push_back(grey.at<uint8_t>(py, px));
    if (values.size() < 20) return false;
    std::vector<uint8_t> sorted = values;
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() * 3 / 4, sorted.end());
    const double bright = sorted[sorted.size() * 3 / 4];
    size_t dark = 0;
    for (uint8_t v : values)
        if (v < 0.55 * bright) ++dark;
    return dark >= 4 && dark * 50 >= values.size();
}

FindResult findBalls(const cv::Mat &grey, const cv::Rect &region, const FindParams &params,
                     int forcedThreshold) {
    FindResult result;
    result.threshold =
        forcedThreshold >= 0 ? forcedThreshold : effectiveThreshold(grey, region, params.intensity);
    const cv::Mat roi = grey(region);
    cv::Mat mask;
    cv::threshold(roi, mask, result.threshold, 255, cv::THRESH_BINARY);
    // Noise pixels can bridge a ball to the club beside it; a small opening cuts such bridges.
    cv::morphologyEx(mask, mask, cv::MORPH_OPEN, cv::getStructuringElement(cv::MORPH_ELLIPSE, {3, 3}));
    std::vector<std::vector<cv::Point>> contours;
    cv::findContours(mask, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE);

    const double lo = 0.5 * params.minDiameter, hi = 1.3 * params.maxDiameter;
    struct Candidate {
        double x, y, r;
        bool border;
    };
    std::vector<Candidate> candidates;
    std::vector<Candidate> merged;  // balls inside larger blobs: a ball touching the club or another ball
    for (const auto &contour : contours) {
        const double area = cv::contourArea(contour);
        const double d = 2 * std::sqrt(area / kPi);
        const cv::Rect box = cv::boundingRect(contour);
        const bool border =
            box.x <= 0 || box.y <= 0 || box.x + box.width >= roi.cols || box.y + box.height >= roi.rows;
        if (d > hi && d < kMergedBlobLimit * params.maxDiameter) {
            for (const auto &peak : discPeaks(contour, box, params))
                merged.push_back({peak.x, peak.y, peak.z, border});
            continue;
        }
        if (d < lo || d > hi) continue;
        const cv::Moments m = cv::moments(contour);
        if (m.m00 <= 0) continue;
        candidates.push_back({m.m10 / m.m00, m.m01 / m.m00, d / 2, border});
    }
    result.blobCount = int(candidates.size());
    if (result.blobCount > kMaxBallCandidates) {
        result.outcome = FindOutcome::TooMany;
        return result;
    }
    const size_t plain = candidates.size();
    candidates.insert(candidates.end(), merged.begin(), merged.end());
    for (size_t ci = 0; ci < candidates.size(); ++ci) {
        const Candidate &cand = candidates[ci];
        const double background = ringLevel(roi, cand.x, cand.y, cand.r);
        const auto pts = edgePoints(roi, cand.x, cand.y, cand.r, background);
        Circle c;
        double score = 0;
        if (!refineCircle(pts, c, score)) continue;
        // Partly cut discs at the border give fewer rays; judge those by the rays that could be cast.
        const double needed = cand.border || ci >= plain ? kPartScore : kMinScore;
        if (score < needed) continue;
        const double diameter = 2 * c.r;
        if (diameter < params.minDiameter || diameter > params.maxDiameter) continue;
        if (std::hypot(c.x - cand.x, c.y - cand.y) > 0.5 * c.r) continue;
        FoundBall ball;
        ball.x = c.x + region.x;
        ball.y = c.y + region.y;
        ball.radius = c.r;
        ball.score = score;
        ball.touchesBorder =
            cand.border || c.x - c.r < 0 || c.y - c.r < 0 || c.x + c.r > roi.cols || c.y + c.r > roi.rows;
        ball.marked = discHasMarker(grey, ball.x, ball.y, ball.radius);
        if (params.markerOnly && !ball.marked) continue;
        const bool duplicate = std::any_of(result.balls.begin(), result.balls.end(), [&](const FoundBall &b) {
            return std::hypot(b.x - ball.x, b.y - ball.y) < 0.5 * std::max(b.radius, ball.radius);
        });
        if (!duplicate) result.balls.push_back(ball);
    }
    result.outcome = result.balls.empty() ? FindOutcome::NotFound : FindOutcome::Found;
    return result;
}

bool writeFindBallPicture(const std::string &path, const cv::Mat &grey, const cv::Rect &region,
                          const std::vector<FoundBall> &balls) {
    cv::Mat picture;
    cv::cvtColor(grey, picture, cv::COLOR_GRAY2BGR);
    cv::rectangle(picture, region, {255, 128, 0}, 1);
    for (const FoundBall &b : balls) {
        cv::circle(picture, {int(std::lround(b.x)), int(std::lround(b.y))}, int(std::lround(b.radius)),
                   {0, 0, 255}, 1);
        cv::drawMarker(picture, {int(std::lround(b.x)), int(std::lround(b.y))}, {0, 255, 0}, cv::MARKER_CROSS,
                       7);
    }
    std::string target = path;
    const auto dot = target.find_last_of('.'), slash = target.find_last_of('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) target += ".bmp";
    try {
        return cv::imwrite(target, picture);
    } catch (const cv::Exception &) {
        return false;
    }
}

}  // namespace r8process
