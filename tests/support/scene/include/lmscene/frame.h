// A rendered frame and its ground truth: ball, markers and club head, in world millimetres and full-sensor
// pixels.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include <opencv2/core.hpp>

#include "lmscene/geometry.h"
#include "lmscene/unit_windows.h"

namespace lmscene {

enum class FrameKind { Search, Shot, MultiBall, ClubHead, Swing };

std::string_view frameKindName(FrameKind kind);  ///< "search", "shot", "multiball", "clubhead", "swing"

/// A point of the scene and where it images. Pixel positions are full-sensor pixels, with distortion.
struct ImagePoint {
    Vec3 world;
    double u = 0.0;
    double v = 0.0;
    bool visible = false;  ///< faces the sensor, nothing in front of it, inside the frame's window
};

/// One marker of the ball: a Sorv cluster (centre dot and four satellites) or a Pelk dot.
struct MarkerTruth {
    int index = 0;
    ImagePoint centre;
    Vec3 orientation;  ///< Sorv: unit tangent towards satellite 0, world; Pelk: zero
    std::vector<ImagePoint> dots;  ///< Sorv: centre dot, then satellites 0 to 3; Pelk: the dot itself
};

struct BallTruth {
    bool present = false;
    Vec3 centre;        ///< world millimetres
    Mat3 orientation;   ///< ball frame to world
    double projectedU = 0.0, projectedV = 0.0;  ///< the centre's projection
    /// The silhouette's centre (which lies a little off the centre's projection under perspective) and
    /// the radius of the disc of the same area, in pixels.
    double discU = 0.0, discV = 0.0, discRadius = 0.0;
    bool inWindow = false;  ///< the whole disc lies inside the frame's window
    std::vector<MarkerTruth> markers;
};

struct ClubTruth {
    bool present = false;
    Vec3 head;  ///< centre of the head's body
    Vec3 face;  ///< centre of its face
    double headU = 0.0, headV = 0.0;
    bool headInWindow = false;  ///< the head centre's projection lies inside the window
};

/// An image line x·cos(theta) + y·sin(theta) = rho in full-sensor pixels, theta in [0, pi) as a Hough
/// transform gives it.
struct ImageLine {
    double rho = 0.0;
    double theta = 0.0;
};

/// The club's shaft in a swing frame: its axis in the world and in the image, and the two outlines of
/// its silhouette (the cylinder's generators that the viewing rays graze).
struct ShaftTruth {
    bool present = false;
    Vec3 base;  ///< the axis's end at the heel, world millimetres
    Vec3 top;   ///< its end at the grip
    double baseU = 0.0, baseV = 0.0, topU = 0.0, topV = 0.0;
    ImageLine axis;
    ImageLine edges[2];
};

struct FrameTruth {
    FrameKind kind = FrameKind::Search;
    int sensor = 0;  ///< 0 primary, 1 secondary
    int index = 0;   ///< shot, multi-ball or club-head image index; 0 for search frames
    double timeUs = 0.0;        ///< exposure time from impact
    uint64_t timeStampUs = 0;   ///< the sensor's time stamp
    Window window;              ///< where the image lies on the sensor
    BallTruth ball;
    std::vector<BallTruth> extraBalls;
    ClubTruth club;
    // Swing frames only.
    bool afterImpact = false;    ///< the instant (the primary's) lies after the impact
    double exposureGain = 1.0;   ///< above 1 where the exposure jumped
    ShaftTruth shaft;
};

struct Frame {
    FrameTruth truth;
    cv::Mat image;  ///< CV_8UC1, window.width × window.height
};

}  // namespace lmscene
