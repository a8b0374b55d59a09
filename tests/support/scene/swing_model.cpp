// The swing mode's club: a rigid turn about the pivot, and the shaft's outlines in an image.
#include "lmscene/swing_model.h"

#include <algorithm>
#include <cmath>

#include "shape.h"

namespace lmscene {

namespace {

/// The line through two pixels, in the Hough transform's (rho, theta) form.
ImageLine lineThrough(double u0, double v0, double u1, double v1) {
    double theta = std::atan2(u1 - u0, -(v1 - v0));  // the direction of the normal (−dv, du)
    if (theta < 0.0) theta += kPi;
    if (theta >= kPi) theta -= kPi;
    return {u0 * std::cos(theta) + v0 * std::sin(theta), theta};
}

}  // namespace

SwingModel::SwingModel(const ClubModel &club, Vec3 ballRest, double pivotBeyondGripMm)
    : club_(club), impact_(club.poseAt(0.0)) {
    const ShaftLine shaft = club_.shaftAt(impact_);
    pivot_ = shaft.base + (shaft.lengthMm + pivotBeyondGripMm) * shaft.direction;
    // travel × shaft turns the shaft's far end (the head, below the pivot) along the travel.
    axis_ = normalized(cross(club_.travel(), shaft.direction));
    radiusMm_ = norm(ballRest - pivot_);
    radPerUs_ = radiusMm_ > 0.0 ? club_.swing().speedMps * 1e-3 / radiusMm_ : 0.0;
}

Mat3 SwingModel::rotationAt(double tUs) const {
    return rotationAbout(axis_, radPerUs_ * tUs);
}

Vec3 SwingModel::turned(const Mat3 &r, Vec3 p) const {
    return pivot_ + r * (p - pivot_);
}

ClubPose SwingModel::poseAt(double tUs) const {
    const Mat3 r = rotationAt(tUs);
    return {turned(r, impact_.head), turned(r, impact_.face)};
}

ShaftLine SwingModel::shaftAt(double tUs) const {
    const Mat3 r = rotationAt(tUs);
    ShaftLine s = club_.shaftAt(impact_);
    s.base = turned(r, s.base);
    s.direction = r * s.direction;
    return s;
}

void SwingModel::appendShapes(double tUs, int object, std::vector<Shape> &out) const {
    const Mat3 r = rotationAt(tUs);
    const size_t first = out.size();
    club_.appendShapes(impact_, object, out);
    for (size_t i = first; i < out.size(); ++i) {
        Shape &s = out[i];
        s.centre = turned(r, s.centre);
        s.axes = r * s.axes;  // local features (the face's cut plane) turn with the axes
        if (s.kind == Shape::Kind::Cylinder) s.end = turned(r, s.end);
    }
}

ShaftTruth shaftTruth(const Sensor &sensor, const ShaftLine &shaft) {
    ShaftTruth t;
    t.base = shaft.base;
    t.top = shaft.base + shaft.lengthMm * shaft.direction;
    if (!sensor.project(t.base, t.baseU, t.baseV) || !sensor.project(t.top, t.topU, t.topV)) return t;
    t.axis = lineThrough(t.baseU, t.baseV, t.topU, t.topV);
    // The outlines are the generators where the rays from the sensor graze the cylinder: offset from
    // the axis towards the sensor by r²/D and sideways by r·sqrt(1 − r²/D²), D the sensor's distance
    // from the axis.
    const Vec3 toSensor = sensor.C - shaft.base;
    const Vec3 c = toSensor - dot(toSensor, shaft.direction) * shaft.direction;
    const double d = norm(c), r = shaft.radiusMm;
    if (d <= r) return t;
    const Vec3 towards = (1.0 / d) * c, side = normalized(cross(shaft.direction, towards));
    for (int k = 0; k < 2; ++k) {
        const Vec3 offset =
            (r * r / d) * towards + ((k == 0 ? 1.0 : -1.0) * r * std::sqrt(1.0 - r * r / (d * d))) * side;
        double u0, v0, u1, v1;
        if (!sensor.project(t.base + offset, u0, v0) || !sensor.project(t.top + offset, u1, v1)) return t;
        t.edges[k] = lineThrough(u0, v0, u1, v1);
    }
    t.present = true;
    return t;
}

Window swingWindow(const SwingSpec &spec, const ReadyBall &ball, const Sensor &sensor) {
    const int w = std::clamp(spec.width, 1, sensor.width), h = std::clamp(spec.height, 1, sensor.height);
    int x = ball.x + spec.ballRight - w, y = ball.y + spec.ballBelow - h;
    x = std::clamp(x, 0, sensor.width - w);
    y = std::clamp(y, 0, sensor.height - h);
    return {8 * (x / 8), 2 * (y / 2), w, h};
}

}  // namespace lmscene
