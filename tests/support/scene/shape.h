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

    /// What rays from one origin share: the origin in the solid's terms. Rendering a window casts every
    /// ray from the sensor's centre, so this is computed once per solid and window.
    struct Origin {
        Vec3 local;        // the origin relative to the solid (local axes; the cylinder: relative to its end)
        Vec3 scaled;       // ellipsoid: local / semi-axes
        double c = 0.0;    // the constant term of the solid's quadric
        double along = 0.0;  // ellipsoid: along the cut normal; cylinder: along its axis
    };
    Origin prepare(Vec3 origin) const;

    /// The nearest entry into the solid beyond tMin of the ray from a prepared origin along `direction`.
    bool intersect(const Origin &origin, Vec3 direction, double tMin, Hit &hit) const;
    bool intersect(const Ray &ray, double tMin, Hit &hit) const {
        return intersect(prepare(ray.origin), ray.direction, tMin, hit);
    }
    /// The corners of a parallelepiped that holds the solid (its projection bounds the solid's image).
    void corners(Vec3 out[8]) const;
};

}  // namespace lmscene
