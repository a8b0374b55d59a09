// Camera geometry of the image library: point correction, triangulation, line crossing, ball rotation.
#pragma once

#include <opencv2/core.hpp>

#include "picto/picto_types.h"
#include "shared/export.h"

/// Static geometry routines. Thread-safe: no state. Nothing throws; bad input
/// (empty or wrongly sized matrices) gives the routine's failure value.
class QS_EXPORT PictoCore {
public:
    /// Maps a raw image point into the corrected image frame: a rotation by
    /// angleDeg about K's principal point (cx, cy), then the offsets. K is 3x3,
    /// CV_32F or CV_64F; only cx and cy are used. Returns 0 for a bad K.
    static int CoordinateCorrection(double angleDeg, double offsetX, double offsetY, const cv::Mat &K, double x,
                                    double y, double &outX, double &outY);
    /// The inverse of CoordinateCorrection: corrected point back to raw pixels.
    static int SetBackCoordinateCorrection(double angleDeg, double offsetX, double offsetY, const cv::Mat &K,
                                           double x, double y, double &outX, double &outY);

    /// Triangulates one point seen by two sensors. Per view: K (3x3), R the
    /// camera-to-world rotation (3x3), C the camera centre in world millimetres
    /// (3x1 or 1x3) and p = (u, v, 1) (3x1 or 1x3); CV_32F or CV_64F each. The
    /// result is the midpoint of the shortest segment between the two rays, so
    /// the views may come in either order. X is filled in place when it already
    /// is 3x1 CV_32F or CV_64F, else it becomes a new 3x1 CV_64F. error is the
    /// gap between the rays in millimetres. Returns 0 (X and error untouched)
    /// for parallel rays or bad input, 1 otherwise.
    static int Coordinate2DTO3D(const cv::Mat &K1, const cv::Mat &R1, const cv::Mat &C1, const cv::Mat &p1,
                                const cv::Mat &K2, const cv::Mat &R2, const cv::Mat &C2, const cv::Mat &p2,
                                cv::Mat &X, float &error);

    /// The crossing of the line through p1 and p2 with the line through p3 and
    /// p4. Returns 0 (out untouched) for parallel lines or a line given by two
    /// equal points.
    static int CalcCrossPoint2D(CPointF p1, CPointF p2, CPointF p3, CPointF p4, CPointF &out);

    static double Distance(CPointF a, CPointF b);

    /// Turns point about the line through the origin along axis by angleDeg
    /// (right-handed: counter-clockwise looking down the axis towards the
    /// origin). The axis need not be a unit vector; a zero axis leaves the
    /// point as it is.
    static void RotatePointOnTheBall(CPoint3F point, CPoint3F axis, double angleDeg, CPoint3F &out);
};
