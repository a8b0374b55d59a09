// What stands in the scene at one instant: the solids with the balls' orientations and designs.
#pragma once

#include <vector>

#include "lmscene/geometry.h"
#include "lmscene/marked_ball.h"
#include "shape.h"

namespace lmscene {

// Object tags of the solids: balls are tagged with their index in SceneContent::balls.
constexpr int kClubObject = 1000;
constexpr int kClutterObject = 2000;

struct BallInstance {
    Vec3 centre;
    Mat3 toBody;                           // world to ball frame
    const MarkedBall *design = nullptr;    // null: a plain cover
};

struct SceneContent {
    std::vector<Shape> shapes;
    std::vector<BallInstance> balls;

    /// The nearest solid the ray enters beyond tMin, skipping solids tagged `skipObject`; -1 for none.
    int firstHit(const Ray &ray, double tMin, Hit &hit, int skipObject = -1) const;
};

}  // namespace lmscene
