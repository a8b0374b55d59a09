// CSpline: tangents from chord-length ratios, ten Jacobi sweeps, Hermite segments.
#include "servicebench/spline.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace servicebench {

namespace {
// A fixed number of Jacobi sweeps, with no test for convergence.
constexpr int kSweeps = 10;
}

// Only as many points as the shorter of x and y are kept.
CSpline::CSpline(const std::vector<float> &x, const std::vector<float> &y)
    : n_(std::min(x.size(), y.size())), x_(x.begin(), x.begin() + long(n_)), y_(y.begin(), y.begin() + long(n_)),
      dx_(n_), dy_(n_), tx_(n_), ty_(n_), ux_(n_), uy_(n_), a_(n_), lower_(n_), diagonal_(n_), upper_(n_) {}

// Computes the chord length of each segment and the ratio of each chord to the next, then builds a
// tridiagonal system for the tangents at the points and solves it once for x and once for y. ux_
// and uy_ are the end tangents of each segment, scaled by that segment's ratio. With fewer than
// two points nothing is computed.
void CSpline::Generate() {
    if (n_ < 2) return;
    const size_t n = n_;
    for (size_t i = 0; i + 1 < n; ++i) {
        dx_[i] = x_[i + 1] - x_[i];
        dy_[i] = y_[i + 1] - y_[i];
    }
    std::vector<float> length(n);
    for (size_t i = 0; i + 1 < n; ++i) length[i] = std::sqrt(dx_[i] * dx_[i] + dy_[i] * dy_[i]);
    // Chords of 3 and 6 give a ratio of 0.5; a next chord of zero length gives 1, avoiding a
    // division by zero.
    for (size_t i = 0; i + 2 < n; ++i) a_[i] = length[i + 1] != 0.0f ? length[i] / length[i + 1] : 1.0f;
    a_[n - 2] = 1.0f;
    for (size_t i = 1; i + 1 < n; ++i) {
        lower_[i] = 1.0f;
        diagonal_[i] = 2.0f * a_[i - 1] * (a_[i - 1] + 1.0f);
        upper_[i] = a_[i - 1] * a_[i - 1] * a_[i];
    }
    diagonal_[0] = 2.0f;
    upper_[0] = a_[0];
    lower_[n - 1] = 1.0f;
    diagonal_[n - 1] = 2.0f * a_[n - 2];
    tx_[0] = 3.0f * dx_[0];
    ty_[0] = 3.0f * dy_[0];
    for (size_t i = 1; i + 1 < n; ++i) {
        tx_[i] = 3.0f * (a_[i - 1] * a_[i - 1] * dx_[i] + dx_[i - 1]);
        ty_[i] = 3.0f * (a_[i - 1] * a_[i - 1] * dy_[i] + dy_[i - 1]);
    }
    tx_[n - 1] = 3.0f * dx_[n - 2];
    ty_[n - 1] = 3.0f * dy_[n - 2];
    Solve(tx_);
    Solve(ty_);
    for (size_t i = 0; i + 1 < n; ++i) {
        ux_[i] = tx_[i + 1] * a_[i];
        uy_[i] = ty_[i + 1] * a_[i];
    }
}

// Starts from v divided by the diagonal. Each sweep computes every unknown from the previous
// sweep's neighbours, so the results go into a separate vector. At least two points are needed,
// because the first row reads x[1].
void CSpline::Solve(std::vector<float> &v) const {
    const size_t n = n_;
    std::vector<float> x(n), next(n);
    for (size_t i = 0; i < n; ++i) x[i] = v[i] / diagonal_[i];
    for (int sweep = 0; sweep < kSweeps; ++sweep) {
        next[0] = (v[0] - upper_[0] * x[1]) / diagonal_[0];
        for (size_t i = 1; i + 1 < n; ++i)
            next[i] = (v[i] - lower_[i] * x[i - 1] - upper_[i] * x[i + 1]) / diagonal_[i];
        next[n - 1] = (v[n - 1] - lower_[n - 1] * x[n - 2]) / diagonal_[n - 1];
        x.swap(next);
    }
    v = x;
}

// The larger of the truncated |dx| and |dy|, at least 1: dx 10.7 and dy -3.2 give 10.
int CSpline::steps(float dx, float dy) {
    const int s = std::max(std::abs(int(dy)), std::abs(int(dx)));
    return s == 0 ? 1 : s;
}

// Matches what Render appends: each segment adds its step count plus one starting point.
size_t CSpline::RenderedSize() const {
    size_t total = 0;
    for (size_t i = 0; i + 1 < n_; ++i) total += size_t(steps(dx_[i], dy_[i])) + 1;
    return total;
}

// Call after Generate. Render appends to out without clearing it. Each segment gives its start
// point and then count points at t = k/count. At t = 1 a segment ends on the next segment's start
// point, so interior points appear twice.
void CSpline::Render(std::vector<CurvePoint> &out) const {
    for (size_t i = 0; i + 1 < n_; ++i) {
        const int count = steps(dx_[i], dy_[i]);
        const float x0 = x_[i], y0 = y_[i];
        out.push_back({int(x0), int(y0)});
        for (int k = 1; k <= count; ++k) {
            const float t = (1.0f / float(count)) * float(k);
            // 3t² - 2t³ blends from the start point to the end point: t = 0.5 gives 0.5.
            const float h = (3.0f - 2.0f * t) * t * t;
            const float x = std::round(h * dx_[i] + x0 + (t - 1) * (t - 1) * t * tx_[i] + t * t * (t - 1) * ux_[i]);
            const float y = std::round(h * dy_[i] + y0 + (t - 1) * (t - 1) * t * ty_[i] + t * t * (t - 1) * uy_[i]);
            out.push_back({int(x), int(y)});
        }
    }
}

}  // namespace servicebench
