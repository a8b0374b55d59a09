// Convex solids the renderer casts rays against: spheres, plane-cut ellipsoids, boxes and capped cylinders.
#pragma once

#include "lmscene/geometry.h"

namespace lmscene {

/// How a surface reflects the strobe: diffuse reflectance and a specular lobe.
struct Material {
    double albedo = 0.5;
    double specular = 0.0;
    double shininess = 20.0;
};

struct Ray {
    Vec3 origin;
    Vec3 direction;  // any length; hit distances are in its units
};

struct Hit {
    double t = 0.0;
    Vec3 normal;       // unit, world
    int material = 0;  // index into the shape's two materials: 0 body, 1 face
};

/// One solid in world coordinates. Local coordinates run along the columns of `axes`.
struct Shape {
    enum class Kind { Sphere, CutEllipsoid, Box, Cylinder };

    Kind kind = Kind::Sphere;
    int object = 0;     // what the solid belongs to (a ball, the club, a piece of clutter)
    Vec3 centre;        // sphere, ellipsoid, box: centre; cylinder: one end
    Mat3 axes;          // local to world rotation
    Vec3 half;          // sphere: x is the radius; ellipsoid: semi-axes; box: half extents; cylinder: x radius
    Vec3 end;           // cylinder: the other end
    Vec3 cutNormal;     // ellipsoid: local normal of the cutting plane (unit); material 1 on the cut face
    double cutOffset = 0.0;  // the kept part is dot(cutNormal, p) <= cutOffset
    bool boxFace = false;    // box: its +x local face has material 1
    Material materials[2];

    /// The nearest entry of the ray into the solid beyond tMin.
    bool intersect(const Ray &ray, double tMin, Hit &hit) const;
    /// The corners of a parallelepiped that holds the solid (its projection bounds the solid's image).
    void corners(Vec3 out[8]) const;
};

}  // namespace lmscene
