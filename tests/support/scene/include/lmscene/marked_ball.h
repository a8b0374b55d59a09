// The marked ball's surface: the dots of the Sorv and Pelk designs in the ball's own frame.
#pragma once

#include <string_view>
#include <vector>

#include "lmscene/geometry.h"

namespace lmscene {

/// The values of the launch monitor's EBALL_TYPE.
enum class BallType { Sorv = 0, Pelk = 1 };

std::string_view ballTypeName(BallType type);  ///< "sorv", "pelk"

/// One dark dot: its centre direction in the ball frame and the cos of its angular radius.
struct MarkerDot {
    Vec3 direction;
    double cosRadius = 1.0;
    int marker = 0;  ///< the marker it belongs to (a Sorv cluster, or the Pelk dot itself)
};

/// One marker: a Sorv cluster (its centre dot's direction and its orientation) or a Pelk dot
/// (orientation zero).
struct Marker {
    Vec3 centre;
    Vec3 orientation;
    int firstDot = 0;  ///< index of its first dot in dots()
    int dotCount = 1;
};

/// The dots of one ball design, read from the image library's marker-design header. Immutable.
class MarkedBall {
public:
    static const MarkedBall &of(BallType type);

    BallType type() const { return type_; }
    const std::vector<Marker> &markers() const { return markers_; }
    const std::vector<MarkerDot> &dots() const { return dots_; }
    /// The dot that a ball-frame unit direction falls on, or -1 for the bare cover.
    int dotAt(Vec3 direction) const;

private:
    explicit MarkedBall(BallType type);
    BallType type_;
    std::vector<Marker> markers_;
    std::vector<MarkerDot> dots_;
    double cosLargestReach_ = 1.0;  // cos of the widest angle from a marker centre to the rim of its dots
};

}  // namespace lmscene
