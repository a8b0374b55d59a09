// Small point and rectangle records of the image library's interface.
#pragma once

/// A whole-pixel point.
struct CPoint {
    int x = 0;
    int y = 0;
};

/// A rectangle by its edges; right and bottom lie just outside it.
struct CRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
};

/// A sub-pixel point.
struct CPointF {
    double x = 0.0;
    double y = 0.0;
};

/// A 3D point or vector (three doubles, despite the name).
struct CPoint3F {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};
