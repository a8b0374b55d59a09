// Camera geometry: image-frame correction, two-ray triangulation, line crossing and rotation about a ball axis.
#include "picto/picto_core.h"

#include <cmath>
#include <optional>

#include <opencv2/core/matx.hpp>

namespace {

constexpr double kDegToRad = 3.14159265358979323846 / 180.0;

// Element (r, c) of a float or double matrix.
double at(const cv::Mat &m, int r, int c) {
    // Depth is taken as double whenever it is not CV_32F, so callers check isReal first.
    return m.depth() == CV_32F ? static_cast<double>(m.at<float>(r, c)) : m.at<double>(r, c);
}

bool isReal(const cv::Mat &m) { return !m.empty() && m.channels() == 1 && (m.depth() == CV_32F || m.depth() == CV_64F); }

// Copies a 3x3 single-channel float or double matrix into doubles, or gives nullopt for any other
// shape or type.
std::optional<cv::Matx33d> matrix33(const cv::Mat &m) {
    if (!isReal(m) || m.rows != 3 || m.cols != 3) return std::nullopt;
    cv::Matx33d out;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) out(r, c) = at(m, r, c);
    return out;
}

// A 3-vector given as 3x1 or 1x3.
std::optional<cv::Vec3d> vector3(const cv::Mat &m) {
    if (!isReal(m) || m.total() != 3 || (m.rows != 1 && m.cols != 1)) return std::nullopt;
    cv::Vec3d out;
    for (int i = 0; i < 3; ++i) out[i] = m.rows == 3 ? at(m, i, 0) : at(m, 0, i);
    return out;
}

bool finite(const cv::Vec3d &v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

// The principal point of a 3x3 float or double camera matrix.
bool principalPoint(const cv::Mat &K, double &cx, double &cy) {
    if (!isReal(K) || K.rows != 3 || K.cols != 3) return false;
    cx = at(K, 0, 2);
    cy = at(K, 1, 2);
    return std::isfinite(cx) && std::isfinite(cy);
}

// Rotates (x, y) about (cx, cy); with angle 90 and centre (0, 0), the point (1, 0) goes to (0, 1).
void rotateAbout(double angleDeg, double cx, double cy, double x, double y, double &outX, double &outY) {
    const double a = angleDeg * kDegToRad;
    const double c = std::cos(a), s = std::sin(a);
    const double dx = x - cx, dy = y - cy;
    outX = cx + c * dx - s * dy;
    outY = cy + s * dx + c * dy;
}

}  // namespace

// Rotates about K's principal point, then shifts by the offsets; returns 0, leaving the outputs
// untouched, when K is not a real 3x3 or its principal point is not finite.
int PictoCore::CoordinateCorrection(double angleDeg, double offsetX, double offsetY, const cv::Mat &K, double x,
                                    double y, double &outX, double &outY) {
    double cx = 0, cy = 0;
    if (!principalPoint(K, cx, cy)) return 0;
    double rx = 0, ry = 0;
    rotateAbout(angleDeg, cx, cy, x, y, rx, ry);
    outX = rx + offsetX;
    outY = ry + offsetY;
    return 1;
}

int PictoCore::SetBackCoordinateCorrection(double angleDeg, double offsetX, double offsetY, const cv::Mat &K,
                                           double x, double y, double &outX, double &outY) {
    double cx = 0, cy = 0;
    if (!principalPoint(K, cx, cy)) return 0;
    // Undoes CoordinateCorrection for the same angle, offsets and K: the shift comes off first,
    // then the turn goes back.
    rotateAbout(-angleDeg, cx, cy, x - offsetX, y - offsetY, outX, outY);
    return 1;
}

int PictoCore::Coordinate2DTO3D(const cv::Mat &K1, const cv::Mat &R1, const cv::Mat &C1, const cv::Mat &p1,
                                const cv::Mat &K2, const cv::Mat &R2, const cv::Mat &C2, const cv::Mat &p2,
                                cv::Mat &X, float &error) {
    // Every input must be a real 3x3 or 3-vector and both camera matrices invertible, or 0 is
    // returned with X and error unchanged.
    const auto k1 = matrix33(K1), k2 = matrix33(K2), r1 = matrix33(R1), r2 = matrix33(R2);
    const auto c1 = vector3(C1), c2 = vector3(C2), q1 = vector3(p1), q2 = vector3(p2);
    if (!k1 || !k2 || !r1 || !r2 || !c1 || !c2 || !q1 || !q2) return 0;
    bool ok1 = false, ok2 = false;
    const cv::Matx33d k1i = k1->inv(cv::DECOMP_LU, &ok1);
    const cv::Matx33d k2i = k2->inv(cv::DECOMP_LU, &ok2);
    if (!ok1 || !ok2) return 0;
    // Each ray leaves its camera centre along R * K^-1 * p in world coordinates.
    const cv::Vec3d d1 = *r1 * (k1i * *q1);
    const cv::Vec3d d2 = *r2 * (k2i * *q2);
    const cv::Vec3d w0 = *c1 - *c2;
    const double a = d1.dot(d1), b = d1.dot(d2), c = d2.dot(d2);
    const double d = d1.dot(w0), e = d2.dot(w0);
    const double denom = a * c - b * b;
    // Nearly parallel rays meet nowhere useful: the crossing is lost in rounding.
    if (!(denom > 1e-12 * a * c)) return 0;
    // s and t place the closest points on the two rays. Example: centre (0,0,0) along (1,0,0) and
    // centre (2,0,1) along (0,0,1) give a=c=1, b=0, d=-2, e=-1, so s=2, t=-1 and both points are
    // (2,0,0).
    const double s = (b * e - c * d) / denom;
    const double t = (a * e - b * d) / denom;
    const cv::Vec3d P1 = *c1 + s * d1;
    const cv::Vec3d P2 = *c2 + t * d2;
    const cv::Vec3d mid = 0.5 * (P1 + P2);
    if (!finite(mid)) return 0;
    // An X already 3x1 in float or double keeps its depth and storage; anything else becomes a 3x1
    // double.
    if (X.rows != 3 || X.cols != 1 || X.channels() != 1 || (X.depth() != CV_32F && X.depth() != CV_64F))
        X.create(3, 1, CV_64F);
    for (int i = 0; i < 3; ++i) {
        if (X.depth() == CV_32F)
            X.at<float>(i, 0) = static_cast<float>(mid[i]);
        else
            X.at<double>(i, 0) = mid[i];
    }
    // The gap between the two closest points, 0 when the rays truly cross.
    error = static_cast<float>(cv::norm(P1 - P2));
    return 1;
}

// Crosses the full lines through p1, p2 and p3, p4, not segments; a zero-length or nearly parallel
// pair returns 0 with out unchanged. Example: (0,0)-(2,0) and (1,-1)-(1,1) give cross 4, t 0.5 and
// the point (1,0).
int PictoCore::CalcCrossPoint2D(CPointF p1, CPointF p2, CPointF p3, CPointF p4, CPointF &out) {
    const double ax = p2.x - p1.x, ay = p2.y - p1.y;
    const double bx = p4.x - p3.x, by = p4.y - p3.y;
    const double la = std::hypot(ax, ay), lb = std::hypot(bx, by);
    if (!(la > 0.0) || !(lb > 0.0)) return 0;
    const double cross = ax * by - ay * bx;
    // The threshold scales with both lengths, so the parallel test does not depend on the units.
    if (!(std::fabs(cross) > 1e-12 * la * lb)) return 0;
    const double t = ((p3.x - p1.x) * by - (p3.y - p1.y) * bx) / cross;
    const double x = p1.x + t * ax, y = p1.y + t * ay;
    if (!std::isfinite(x) || !std::isfinite(y)) return 0;
    out = {x, y};
    return 1;
}

double PictoCore::Distance(CPointF a, CPointF b) { return std::hypot(a.x - b.x, a.y - b.y); }

void PictoCore::RotatePointOnTheBall(CPoint3F point, CPoint3F axis, double angleDeg, CPoint3F &out) {
    const double n = std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
    // A zero, NaN or infinite axis length returns the point unchanged.
    if (!(n > 0.0) || !std::isfinite(n)) {
        out = point;
        return;
    }
    // Rodrigues: v cos + (k x v) sin + k (k . v)(1 - cos), for the unit axis k.
    const double kx = axis.x / n, ky = axis.y / n, kz = axis.z / n;
    const double a = angleDeg * kDegToRad;
    const double c = std::cos(a), s = std::sin(a);
    const double dot = kx * point.x + ky * point.y + kz * point.z;
    const double cx = ky * point.z - kz * point.y;
    const double cy = kz * point.x - kx * point.z;
    const double cz = kx * point.y - ky * point.x;
    // Example: axis (0,0,1), angle 90, point (1,0,0) give c 0, s 1, dot 0 and the cross product
    // (0,1,0), so the point moves to (0,1,0).
    out.x = point.x * c + cx * s + kx * dot * (1.0 - c);
    out.y = point.y * c + cy * s + ky * dot * (1.0 - c);
    out.z = point.z * c + cz * s + kz * dot * (1.0 - c);
}
