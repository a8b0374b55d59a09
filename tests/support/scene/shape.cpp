// Ray entry into convex solids: each solid is an intersection of simple intervals along the ray.
#include "shape.h"

#include <algorithm>
#include <limits>

namespace lmscene {

namespace {

// Infinite bounds stand for sides that are not yet constrained, so a fresh span covers the whole
// ray.
constexpr double kInf = std::numeric_limits<double>::infinity();

/// The part of the ray inside a solid, with the normal and material where it enters.
struct Span {
    // The span is the intersection of every interval passed to clip: enter is the largest lower
    // bound seen and leave the smallest upper bound.
    double enter = -kInf;
    double leave = kInf;
    Vec3 normal;  // local
    int material = 0;

    /// Narrows the span to [a, b]; n and m describe the surface crossed at a.
    void clip(double a, double b, Vec3 n, int m) {
        // Only a strictly later lower bound replaces the normal and material, so the surface
        // recorded is the one the ray crosses last on its way in; on a tie the earlier surface
        // stays.
        if (a > enter) {
            enter = a;
            normal = n;
            material = m;
        }
        leave = std::min(leave, b);
    }
    // Written as a negated less-than so that a NaN bound also counts as empty, and a span that
    // only touches (enter equal to leave) is empty too.
    bool empty() const { return !(enter < leave); }
};

/// Roots of a·t² + 2·b·t + c = 0, the span where it is negative; false when there is none.
bool quadraticSpan(double a, double b, double c, double &t0, double &t1) {
    // With the half coefficient b the discriminant is b² − ac and the roots are (−b ± √disc)/a.
    // For a = 1, b = −3, c = 5 (t² − 6t + 5): disc = 4, so t0 = 1 and t1 = 5. A zero or negative
    // a, such as from a zero-length direction, reports no span.
    const double disc = b * b - a * c;
    if (a <= 0.0 || disc < 0.0) return false;
    const double s = std::sqrt(disc);
    t0 = (-b - s) / a;
    t1 = (-b + s) / a;
    return true;
}

}  // namespace

// Everything that depends only on the ray's origin is computed here so that intersect can reuse it
// for many directions. For the sphere, |local + t·d|² − r² expands to (d·d)t² + 2(local·d)t + c,
// which is the c stored here.
Shape::Origin Shape::prepare(Vec3 origin) const {
    Origin o;
    switch (kind) {
    case Kind::Sphere:
        o.local = origin - centre;
        o.c = dot(o.local, o.local) - half.x * half.x;
        break;
    case Kind::CutEllipsoid:
        // The transpose of the local-to-world rotation takes world offsets into local axes.
        // Dividing by the semi-axes turns the ellipsoid into the unit sphere, so c = |scaled|² −
        // 1.
        o.local = axes.transposed() * (origin - centre);
        o.scaled = {o.local.x / half.x, o.local.y / half.y, o.local.z / half.z};
        o.c = dot(o.scaled, o.scaled) - 1.0;
        o.along = dot(cutNormal, o.local);
        break;
    case Kind::Box:
        o.local = axes.transposed() * (origin - centre);
        break;
    // Measured from the first end: along is the distance along the unit axis, scaled holds the
    // part perpendicular to it, and c = |perp|² − r². A zero-length cylinder leaves these at zero,
    // and intersect rejects it before they are read.
    case Kind::Cylinder: {
        const Vec3 axis = end - centre;
        const double length = norm(axis);
        o.local = origin - centre;
        if (length == 0.0) break;
        o.along = dot(o.local, (1.0 / length) * axis);
        const Vec3 perp = o.local - o.along * ((1.0 / length) * axis);
        o.scaled = perp;
        o.c = dot(perp, perp) - half.x * half.x;
        break;
    }
    }
    return o;
}

bool Shape::intersect(const Origin &origin, Vec3 direction, double tMin, Hit &hit) const {
    Span span;
    switch (kind) {
    case Kind::Sphere: {
        double t0, t1;
        // Only the near root is used: if it lies at or before tMin there is no hit, even when the
        // far root lies beyond it, so a ray starting inside the sphere reports nothing. The point
        // on the sphere divided by the radius is already a unit normal.
        if (!quadraticSpan(dot(direction, direction), dot(origin.local, direction), origin.c, t0, t1)) return false;
        if (t0 <= tMin) return false;
        hit = {t0, (1.0 / half.x) * (origin.local + t0 * direction), 0};
        return true;
    }
    case Kind::CutEllipsoid: {
        // The direction is rotated into local axes but not scaled, and only the quadratic uses
        // scaled copies, so t stays in the ray's own units. The entry normal is the gradient
        // p/half², kept local and rotated to world at the end.
        const Vec3 d = axes.transposed() * direction;
        const Vec3 ds{d.x / half.x, d.y / half.y, d.z / half.z};
        double t0, t1;
        if (!quadraticSpan(dot(ds, ds), dot(origin.scaled, ds), origin.c, t0, t1)) return false;
        const Vec3 p = origin.local + t0 * d;
        span.clip(t0, t1, normalized({p.x / (half.x * half.x), p.y / (half.y * half.y), p.z / (half.z * half.z)}), 0);
        // nd is the rate at which the ray moves along the cut normal, and no is where it starts. A
        // parallel ray is kept whole or dropped whole. When nd > 0 the plane only ends the span.
        // When nd < 0 the ray enters through the cut face, for example at t = (2 − 5)/(−1) = 3
        // when cutOffset is 2 and no is 5, with material 1.
        const double nd = dot(cutNormal, d), no = origin.along;
        if (nd == 0.0) {
            if (no > cutOffset) return false;
        } else if (nd > 0.0) {
            span.clip(-kInf, (cutOffset - no) / nd, {}, 0);
        } else {
            span.clip((cutOffset - no) / nd, kInf, cutNormal, 1);
        }
        break;
    }
    case Kind::Box: {
        // Slab test on each local axis: the ray lies within [−h, h] between ta and tb. For o = −5,
        // h = 1, d = 2 that is t from 2 to 3, entering through the −x face. The entered face's
        // normal points against the direction. The loop stops as soon as the span is empty.
        const Vec3 o = origin.local, d = axes.transposed() * direction;
        const double oa[3] = {o.x, o.y, o.z}, da[3] = {d.x, d.y, d.z}, ha[3] = {half.x, half.y, half.z};
        for (int i = 0; i < 3; ++i) {
            if (da[i] == 0.0) {
                if (std::abs(oa[i]) > ha[i]) return false;
                continue;
            }
            double ta = (-ha[i] - oa[i]) / da[i], tb = (ha[i] - oa[i]) / da[i];
            if (ta > tb) std::swap(ta, tb);
            Vec3 n;
            (i == 0 ? n.x : i == 1 ? n.y : n.z) = da[i] < 0.0 ? 1.0 : -1.0;
            span.clip(ta, tb, n, (boxFace && i == 0 && da[i] < 0.0) ? 1 : 0);
            if (span.empty()) return false;
        }
        break;
    }
    case Kind::Cylinder: {
        // The cylinder is handled in world coordinates. The side is a quadratic in the direction's
        // part across the axis, and a ray parallel to the axis is bounded by it only through the
        // radius test. The caps bound the distance along the axis to [0, length], entering through
        // the first end when dw > 0.
        const Vec3 axis = end - centre;
        const double length = norm(axis);
        if (length == 0.0) return false;
        const Vec3 w = (1.0 / length) * axis;
        const double ow = origin.along, dw = dot(direction, w);
        const Vec3 dp = direction - dw * w;
        double t0, t1;
        if (dot(dp, dp) == 0.0) {
            if (origin.c > 0.0) return false;
        } else {
            if (!quadraticSpan(dot(dp, dp), dot(origin.scaled, dp), origin.c, t0, t1)) return false;
            span.clip(t0, t1, (1.0 / half.x) * (origin.scaled + t0 * dp), 0);
        }
        if (dw == 0.0) {
            if (ow < 0.0 || ow > length) return false;
        } else {
            double ta = -ow / dw, tb = (length - ow) / dw;
            if (ta > tb) std::swap(ta, tb);
            span.clip(ta, tb, dw > 0.0 ? -w : w, 0);
        }
        // Cylinder normals are already in world axes, so they return here without the rotation
        // applied below.
        if (span.empty() || span.enter <= tMin) return false;
        hit = {span.enter, normalized(span.normal), span.material};
        return true;
    }
    }
    // Only the ellipsoid and the box reach this point, and their normals are local, so axes
    // rotates them into world.
    if (span.empty() || span.enter <= tMin) return false;
    hit = {span.enter, normalized(axes * span.normal), span.material};
    return true;
}

// The eight corners are c ± e0 ± e1 ± e2, with bits 0, 1 and 2 of k choosing each sign: k = 5
// gives c + e0 − e1 + e2. The sphere uses an axis-aligned cube, and the ellipsoid bound ignores
// the cut. The cylinder's helper axis is whichever of x and y is further from w, so the cross
// product does not vanish.
void Shape::corners(Vec3 out[8]) const {
    Vec3 c = centre, e[3];
    switch (kind) {
    case Kind::Sphere:
        e[0] = {half.x, 0, 0}, e[1] = {0, half.x, 0}, e[2] = {0, 0, half.x};
        break;
    case Kind::CutEllipsoid:
    case Kind::Box:
        for (int i = 0; i < 3; ++i) e[i] = (i == 0 ? half.x : i == 1 ? half.y : half.z) * axes.column(i);
        break;
    case Kind::Cylinder: {
        c = 0.5 * (centre + end);
        const Vec3 w = 0.5 * (end - centre);
        const Vec3 a = normalized(cross(w, std::abs(w.x) < std::abs(w.y) ? Vec3{1, 0, 0} : Vec3{0, 1, 0}));
        e[0] = w, e[1] = half.x * a, e[2] = half.x * normalized(cross(w, a));
        break;
    }
    }
    for (int k = 0; k < 8; ++k)
        out[k] = c + ((k & 1) ? 1.0 : -1.0) * e[0] + ((k & 2) ? 1.0 : -1.0) * e[1] + ((k & 4) ? 1.0 : -1.0) * e[2];
}

}  // namespace lmscene
