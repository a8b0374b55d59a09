// LutGraphModel: what the LUT curve control knows without a window: the plot's layout, the conversions
// between pixels and table units, the control points and the tables made from them.
#pragma once

#include "shared/export.h"

#include <cstdint>
#include <string>
#include <vector>

#include "servicebench/spline.h"

namespace servicebench {

class QS_EXPORT LutGraphModel {
public:
    static constexpr int kMaxPoints = 8;
    static constexpr int kOutputSize = 4096;
    /// The smallest plot: the grid needs 32 columns and rows of at least one pixel.
    static constexpr int kMinPlot = 32;
    enum DrawMode { Linear = 0, Spline = 1 };

    struct Rect {
        int left = 0, top = 0, right = 0, bottom = 0;
    };

    /// Lays the plot out in a client rectangle: 31 pixels left and 5 above for the labels, whole multiples
    /// of 32 pixels, at least kMinPlot each way.
    void CalcLayout(const Rect &client);
    const Rect &client() const { return client_; }
    int plotLeft() const { return plot_.left; }
    int plotTop() const { return plot_.top; }
    int plotRight() const { return plot_.right; }
    int plotBottom() const { return plot_.bottom; }
    int plotWidth() const { return plot_.right - plot_.left; }
    int plotHeight() const { return plot_.bottom - plot_.top; }

    /// 12 input bits (4096 entries) or 14 (16384).
    void SetInputBits(int bits);
    int inputSize() const { return inputSize_; }
    int inputBits() const { return inputBits_; }
    /// The table shown and written by Apply (not owned; may be null).
    void SetTable(std::vector<uint16_t> *table) { table_ = table; }
    std::vector<uint16_t> *table() const { return table_; }
    void SetDrawMode(int mode) { drawMode_ = mode == Spline ? Spline : Linear; }
    int drawMode() const { return drawMode_; }
    void SetPointMode(bool on) { pointMode_ = on; }
    bool pointMode() const { return pointMode_; }

    CurvePoint toData(int mx, int my) const;
    CurvePoint toScreen(CurvePoint data) const;

    /// The index of the first point within 200 table units each way, or -1.
    int HitTest(int x, int y) const;

    /// What a left click did.
    enum class Click { Ignored, Hit, Added, InvalidX, TooMany };
    Click MouseDown(int mx, int my);
    /// True when the dragged point moved.
    bool MouseMove(int mx, int my);
    void MouseUp() { dragged_ = -1; }
    int dragged() const { return dragged_; }
    /// Whether the cursor over (mx, my) is over a point (the cross cursor).
    bool OverPoint(int mx, int my) const;
    static const char *clickMessage(Click c);

    const std::vector<CurvePoint> &points() const { return points_; }
    void SetPoints(std::vector<CurvePoint> points) { points_ = std::move(points); }
    void ClearPoints();

    /// The curve through (0, 0), the points and the top right corner, into the curve-point array.
    void BuildSpline();
    const std::vector<CurvePoint> &curvePoints() const { return curve_; }
    /// What a paint does before it draws the overlay: the spline of the current points when it is shown.
    void PreparePaint();
    bool ShowsOverlay() const { return pointMode_ && inputBits_ == 14 && table_; }

    void ApplyLinear();
    void ApplySpline();

private:
    Rect client_;
    Rect plot_{31, 5, 31 + kMinPlot, 5 + kMinPlot};
    int inputSize_ = 4096, inputBits_ = 12;
    std::vector<uint16_t> *table_ = nullptr;
    std::vector<CurvePoint> points_, curve_;
    int dragged_ = -1;
    int drawMode_ = Linear;
    bool pointMode_ = false;
};

}  // namespace servicebench
