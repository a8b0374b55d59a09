// Scene-kit fixtures for the engine's tests: frames with a ball where a case puts it.
#pragma once

#include <cmath>

#include "lmscene/scene.h"

namespace r8test {

/// A rig whose primary sensor images the resting ball with disc radius about `radius` at pixel
/// (u, v): the focal length scales the disc, the principal point moves it.
inline lmscene::SceneSpec specWithBallAt(double u, double v, double radius, bool markers = true) {
    lmscene::SceneSpec spec;
    spec.hasClub = false;
    spec.render.markers = markers;
    lmscene::Sensor &s = spec.rig.sensors[0];
    // The standard rig's disc is about 25.6 px at f = 2400; the ratio holds well enough to aim.
    const double scale = radius / 25.6;
    s.fx *= scale, s.fy *= scale;
    double pu = 0, pv = 0;
    s.project(spec.ball.rest, pu, pv);
    s.cx += u - pu, s.cy += v - pv;
    return spec;
}

}  // namespace r8test
