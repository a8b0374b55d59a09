// LutGraphModel: layout, conversions, control points, linear and spline tables.
#include "servicebench/lut_graph_model.h"

#include <algorithm>

namespace servicebench {

namespace {
// Limits a computed output value to 0 through kOutputSize - 1 before it is stored as a 16-bit
// table entry, so overshoot from interpolation or the spline cannot wrap.
uint16_t clampOutput(int y) {
    return uint16_t(std::clamp(y, 0, LutGraphModel::kOutputSize - 1));
}
}  // namespace

// Places the plot 31 pixels right of and 5 below the client corner, then rounds each free extent
// down to a multiple of 32. For example, a client of left 0, top 0, right 600 and bottom 300 gives
// a width of (569 / 32) * 32 = 544 and a height of (295 / 32) * 32 = 288.
void LutGraphModel::CalcLayout(const Rect &c) {
    client_ = c;
    plot_.left = c.left + 31;
    plot_.top = c.top + 5;
    // A plot below 32 pixels would make the grid step 0; it is kept at the smallest size and drawn past
    // the window's edge instead.
    const int w = std::max(kMinPlot, ((c.right - 2 * c.left - 31) / 32) * 32);
    const int h = std::max(kMinPlot, ((c.bottom - 2 * c.top - 5) / 32) * 32);
    plot_.right = plot_.left + w;
    plot_.bottom = plot_.top + h;
}

// Any value but 14 selects 12 bits, so the input range is either 4096 or 16384 entries.
void LutGraphModel::SetInputBits(int bits) {
    inputBits_ = bits == 14 ? 14 : 12;
    inputSize_ = 1 << inputBits_;
}

// Maps a pixel to table units by scaling its offset from the plot's left and bottom edges. For
// example, with 12 bits and a 512-pixel width, a click 128 pixels right of the left edge gives x =
// 4096 / 512 * 128 = 1024.
CurvePoint LutGraphModel::toData(int mx, int my) const {
    const float w = float(plotWidth()), h = float(plotHeight());
    return {int(float(inputSize_) / w * float(mx - plot_.left)), int(float(kOutputSize) / h * float(plot_.bottom - my))};
}

// The inverse of toData; both truncate to int, so a round trip can move a point by one unit.
CurvePoint LutGraphModel::toScreen(CurvePoint d) const {
    const float w = float(plotWidth()), h = float(plotHeight());
    return {int(float(d.x) / (float(inputSize_) / w) + float(plot_.left)),
            int(float(plot_.bottom) - float(d.y) / (float(kOutputSize) / h))};
}

// Compares in table units against a half-open 400-by-400 square around each point and returns the
// first match in list order. A point at (1000, 2000) is hit at (1199, 1800) but not at (1200,
// 1800).
int LutGraphModel::HitTest(int x, int y) const {
    for (size_t i = 0; i < points_.size(); ++i) {
        const CurvePoint &p = points_[i];
        if (p.x - 200 <= x && x < p.x + 200 && p.y - 200 <= y && y < p.y + 200) return int(i);
    }
    return -1;
}

// The hit test runs before the bounds check, so a point near an edge can still be grabbed by a
// click just outside the plot.
LutGraphModel::Click LutGraphModel::MouseDown(int mx, int my) {
    if (!pointMode_) return Click::Ignored;
    const CurvePoint d = toData(mx, my);
    if (const int hit = HitTest(d.x, d.y); hit >= 0) {
        dragged_ = hit;
        return Click::Hit;
    }
    if (mx < plot_.left || mx > plot_.right || my < plot_.top || my > plot_.bottom) return Click::Ignored;
    // New points are only appended with a strictly greater x, which keeps points_ sorted by x.
    // MouseMove and both table builders rely on that order.
    if (!points_.empty() && points_.back().x >= d.x) return Click::InvalidX;
    if (int(points_.size()) >= kMaxPoints) return Click::TooMany;
    points_.push_back(d);
    return Click::Added;
}

// Refuses any position outside the table's range or one that would reach a neighbour's x, so a
// drag can never reorder the points.
bool LutGraphModel::MouseMove(int mx, int my) {
    if (dragged_ < 0 || dragged_ >= int(points_.size())) return false;
    const CurvePoint d = toData(mx, my);
    if (d.x < 0 || d.y < 0 || d.x >= inputSize_ || d.y >= kOutputSize) return false;
    const size_t i = size_t(dragged_);
    if (i > 0 && points_.size() > 1 && d.x <= points_[i - 1].x) return false;
    if (i + 1 < points_.size() && d.x >= points_[i + 1].x) return false;
    points_[i] = d;
    return true;
}

bool LutGraphModel::OverPoint(int mx, int my) const {
    const CurvePoint d = toData(mx, my);
    return HitTest(d.x, d.y) >= 0;
}

// Only the two refusals carry text; a null result means there is nothing to show.
const char *LutGraphModel::clickMessage(Click c) {
    switch (c) {
        case Click::InvalidX: return "Invalid X coordinate.";
        case Click::TooMany: return "Exceed the number of points.";
        default: return nullptr;
    }
}

void LutGraphModel::ClearPoints() {
    pointMode_ = false;
    points_.clear();
    dragged_ = -1;
}

// The knots run from (0, 0) through the user's points to the scaled plot size less one. With 12
// bits and a 512-pixel width, x ends at 8 * 512 - 1 = 4095.
void LutGraphModel::BuildSpline() {
    const float w = float(plotWidth()), h = float(plotHeight());
    const float sx = float(inputSize_) / w, sy = float(kOutputSize) / h;
    std::vector<float> xs{float(int(sx * 0.0f))}, ys{float(int(sy * 0.0f))};
    for (const CurvePoint &p : points_) {
        xs.push_back(float(p.x));
        ys.push_back(float(p.y));
    }
    xs.push_back(float(int(w * sx) - 1));
    ys.push_back(float(int(h * sy) - 1));
    CSpline spline(xs, ys);
    spline.Generate();
    curve_.clear();
    curve_.reserve(spline.RenderedSize());
    spline.Render(curve_);
}

void LutGraphModel::PreparePaint() {
    // The spline is rebuilt for each paint only while its points would actually be drawn.
    if (ShowsOverlay() && drawMode_ == Spline && !points_.empty()) BuildSpline();
}

// Adds the ends (0, 0) and (inputSize_, kOutputSize), then walks the index i across consecutive
// segments so each entry in [p.x, q.x) is interpolated from its segment. A segment of zero width
// is skipped, because i < q.x already fails and no division by zero happens.
void LutGraphModel::ApplyLinear() {
    if (!table_) return;
    std::vector<CurvePoint> all;
    all.push_back({0, 0});
    all.insert(all.end(), points_.begin(), points_.end());
    all.push_back({inputSize_, kOutputSize});
    std::vector<uint16_t> &t = *table_;
    // Entries past inputSize_ stay 0.
    std::fill(t.begin(), t.end(), 0);
    int i = 0;
    for (size_t k = 0; k + 1 < all.size(); ++k) {
        const CurvePoint p = all[k], q = all[k + 1];
        for (; i < q.x && i < int(t.size()); ++i) {
            const float slope = float(q.y - p.y) / float(q.x - p.x);
            t[size_t(i)] = clampOutput(int(slope * float(i - p.x) + float(p.y)));
        }
    }
    ClearPoints();
}

// Needs at least one rendered sample per input entry; otherwise the table is left untouched.
void LutGraphModel::ApplySpline() {
    if (!table_ || curve_.size() < size_t(inputSize_)) return;
    std::vector<uint16_t> &t = *table_;
    const int size = std::min(inputSize_, int(t.size()));
    std::fill(t.begin(), t.end(), 0);
    for (const CurvePoint &p : curve_)
        if (p.x >= 0 && p.x < size) t[size_t(p.x)] = clampOutput(p.y);
    // Gaps of two or more between neighbouring samples are filled by holding the left sample's
    // value.
    for (size_t k = 0; k + 1 < curve_.size(); ++k) {
        const CurvePoint p = curve_[k], q = curve_[k + 1];
        if (q.x - p.x < 2) continue;
        for (int x = std::max(p.x + 1, 0); x <= q.x - 1 && x < size; ++x) t[size_t(x)] = clampOutput(p.y);
    }
    const float h = float(plotHeight());
    // The last entry is forced to the output size, scaled by the plot height and back, less one,
    // then clamped.
    if (size > 0) t[size_t(size - 1)] = clampOutput(int(float(kOutputSize) / h * h) - 1);
    curve_.clear();
    ClearPoints();
}

}  // namespace servicebench
