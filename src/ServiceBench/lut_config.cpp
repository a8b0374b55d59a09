// CLutConfigDlg: rows to points, sorted and checked against the table's bounds.
#include "servicebench/lut_config.h"

#include <algorithm>
#include <cstdlib>

using servicebench::CurvePoint;

CLutConfigDlg::CLutConfigDlg(servicebench::LutGraphModel &graph) : graph_(graph), points_(graph.points()) {}

// Row numbers count from 1, and any number outside 1 to kRows yields nullptr. Every accessor below
// therefore ignores a bad number or returns its default.
CLutConfigDlg::Row *CLutConfigDlg::row(int n) {
    return n >= 1 && n <= kRows ? &rows_[size_t(n - 1)] : nullptr;
}
const CLutConfigDlg::Row *CLutConfigDlg::row(int n) const {
    return n >= 1 && n <= kRows ? &rows_[size_t(n - 1)] : nullptr;
}

// Every row starts disabled. Then one row per loaded point is ticked and filled, in the points'
// order, and points beyond kRows get no row.
void CLutConfigDlg::OnInitDialog() {
    for (Row &r : rows_) r.enabled = false;
    for (size_t i = 0; i < points_.size() && i < size_t(kRows); ++i) {
        SetCheck(int(i) + 1, true);
        SetEditX(int(i) + 1, true, std::to_string(points_[i].x));
        SetEditY(int(i) + 1, true, std::to_string(points_[i].y));
    }
}

int CLutConfigDlg::GetCheck(int n) const {
    const Row *r = row(n);
    return r && r->ticked ? 1 : 0;
}

// The tick also drives the row's enabled state, so unticking disables its edits.
void CLutConfigDlg::SetCheck(int n, bool ticked) {
    if (Row *r = row(n)) {
        r->ticked = ticked;
        r->enabled = ticked;
    }
}

// A disabled row or an empty edit reads as "1", not as an empty string.
std::string CLutConfigDlg::GetEditX(int n) const {
    const Row *r = row(n);
    return r && r->enabled && !r->x.empty() ? r->x : "1";
}
std::string CLutConfigDlg::GetEditY(int n) const {
    const Row *r = row(n);
    return r && r->enabled && !r->y.empty() ? r->y : "1";
}
void CLutConfigDlg::SetEditX(int n, bool enable, const std::string &text) {
    if (Row *r = row(n)) {
        r->enabled = enable;
        r->x = text;
    }
}
void CLutConfigDlg::SetEditY(int n, bool enable, const std::string &text) {
    if (Row *r = row(n)) {
        r->enabled = enable;
        r->y = text;
    }
}
bool CLutConfigDlg::EditEnabled(int n) const {
    const Row *r = row(n);
    return r && r->enabled;
}

// Points are rebuilt from the ticked rows only. strtol takes no end check, so text without leading
// digits becomes 0, e.g. "abc" gives x = 0. The result is the refusal text, or nullopt once the
// graph has the points.
std::optional<std::string> CLutConfigDlg::OnOK() {
    points_.clear();
    for (int n = 1; n <= kRows; ++n)
        if (GetCheck(n))
            points_.push_back({int(std::strtol(GetEditX(n).c_str(), nullptr, 10)),
                               int(std::strtol(GetEditY(n).c_str(), nullptr, 10))});
    // The sort by x lets the duplicate test compare only neighbours: x 10, 5, 10 becomes 5, 10,
    // 10, and the second pair matches. Being stable, it keeps equal x in row order.
    std::stable_sort(points_.begin(), points_.end(), [](CurvePoint a, CurvePoint b) { return a.x < b.x; });
    const int size = graph_.inputSize();
    auto outside = [size](CurvePoint p) {
        return p.x < 0 || p.y < 0 || p.x >= size || p.y >= servicebench::LutGraphModel::kOutputSize;
    };
    // The first failing index decides the message, and the duplicate test runs before the bounds
    // test at each index.
    for (size_t i = 0; i < points_.size(); ++i) {
        if (i + 1 < points_.size() && points_[i].x == points_[i + 1].x) return "x-coordinate was duplicated.";
        if (outside(points_[i])) return "x or y-coordinate was out of boundary.";
    }
    // The graph changes only when every point passed, although points_ has already been replaced
    // even after a refusal.
    graph_.SetPoints(points_);
    return std::nullopt;
}
