// The ground truth of a shot and its frames as one JSON document.
#pragma once

#include <string>
#include <vector>

#include "lmscene/frame.h"
#include "lmscene/scene.h"

namespace lmscene {

/// A frame's truth with the file its image was written to (empty: none).
struct WrittenFrame {
    std::string file;
    FrameTruth truth;
};

/// The document: the world frame and its sign conventions, the rig, the ball, the club, the launch
/// values, the unit's windows and every frame (ball centre, projection, disc, markers with their dots,
/// club head). Lengths in millimetres, pixels of the full sensor, times in microseconds from impact.
std::string truthJson(const Scene &scene, const std::vector<WrittenFrame> &frames);

}  // namespace lmscene
