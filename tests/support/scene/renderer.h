// Pixels of one window: the mat, the solids that project into it, vignetting and sensor noise.
#pragma once

#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

#include "lmscene/rig.h"
#include "lmscene/scene.h"
#include "scene_content.h"

namespace lmscene {

struct Lighting {
    Vec3 strobe;
    double referenceDistanceSq = 1.0;  // the strobe's squared distance to the resting ball
};

/// Renders `window` of the sensor. `instants` holds the scene at one instant, or at the instants of a
/// motion-blurred exposure. Only the pixels that a solid's bounds reach are ray-cast; edges are
/// supersampled, flat interiors take one sample. The noise of a pixel depends only on `noiseKey` and the
/// pixel's sensor position.
cv::Mat renderWindow(const Sensor &sensor, const RenderOptions &options, const Lighting &light,
                     const std::vector<SceneContent> &instants, Window window, uint64_t noiseKey);

/// A 64-bit mix of the bits of v (splitmix64's finaliser).
uint64_t mix64(uint64_t v);

}  // namespace lmscene
