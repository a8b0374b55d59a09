// The swing frames of both sensors as the club tracker's input records.
#pragma once

#include <vector>

#include "clubsight/club_image.h"
#include "lmscene/scene.h"

namespace lmscene {

/// Renders every swing frame of a swing-mode scene and describes each as a ClubImage: the window's pixels
/// and origin, the time stamp, the after-impact flag and the resting ball as the host knows it (the ready
/// ball's centre in window pixels and its radius). The records point into the frames this object owns,
/// so it can be neither copied nor moved; the pointers stay valid while it lives.
class SwingImages {
public:
    explicit SwingImages(const Scene &scene);
    SwingImages(const SwingImages &) = delete;
    SwingImages &operator=(const SwingImages &) = delete;

    const std::vector<Frame> &frames(int sensor) const { return frames_[sensor == 1 ? 1 : 0]; }
    /// The records of one sensor, in capture order (for ClubTracker::Find's cam1 and cam2 lists).
    std::vector<ClubImage *> images(int sensor);

private:
    std::vector<Frame> frames_[2];
    std::vector<ClubImage> records_[2];
};

}  // namespace lmscene
