// CSpline: a parametric cubic spline through control points, rasterised segment by segment.
#pragma once

#include "shared/export.h"

#include <cstddef>
#include <vector>

namespace servicebench {

struct CurvePoint {
    int x = 0, y = 0;
    bool operator==(const CurvePoint &) const = default;
};

/// One computation: Generate once, then Render. The tangents come from a tridiagonal system solved with
/// a fixed number of Jacobi sweeps, so the curve is smooth but not exactly a natural spline.
class QS_EXPORT CSpline {
public:
    CSpline(const std::vector<float> &x, const std::vector<float> &y);

    void Generate();
    /// Appends every segment's points, its start and end included (neighbours repeat their shared point).
    void Render(std::vector<CurvePoint> &out) const;
    /// The points Render appends.
    size_t RenderedSize() const;

private:
    void Solve(std::vector<float> &v) const;
    static int steps(float dx, float dy);

    size_t n_;
    std::vector<float> x_, y_, dx_, dy_, tx_, ty_, ux_, uy_, a_, lower_, diagonal_, upper_;
};

}  // namespace servicebench
