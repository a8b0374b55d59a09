// The Sorv and Pelk dot layouts as lists of dots, and the dot lookup of the renderer.
#include "lmscene/marked_ball.h"

#include <algorithm>

#include "picto/marker_design.h"

namespace lmscene {

namespace pm = picto::marker;

namespace {

Vec3 toVec(pm::Direction d) { return {d.x, d.y, d.z}; }

}  // namespace

std::string_view ballTypeName(BallType type) { return type == BallType::Pelk ? "pelk" : "sorv"; }

// Both designs are built once, on the first call, and shared after that; any type other than Pelk
// gets the Sorv design.
const MarkedBall &MarkedBall::of(BallType type) {
    static const MarkedBall sorv(BallType::Sorv);
    static const MarkedBall pelk(BallType::Pelk);
    return type == BallType::Pelk ? pelk : sorv;
}

MarkedBall::MarkedBall(BallType type) : type_(type) {
    if (type == BallType::Sorv) {
        for (size_t c = 0; c < pm::kSorvClusterCount; ++c) {
            const pm::SorvCluster &cluster = pm::kSorvClusters[c];
            // firstDot is the size of dots_ before this cluster's dots are appended, so each
            // marker owns a contiguous run of dots_.
            markers_.push_back({toVec(cluster.centre), toVec(cluster.orientation), int(dots_.size()),
                                pm::kSorvDotsPerCluster});
            for (int d = 0; d < pm::kSorvDotsPerCluster; ++d)
                dots_.push_back({toVec(pm::sorvDotDirection(cluster, d)), pm::sorvDotCos(d), int(c)});
        }
    } else {
        for (size_t i = 0; i < pm::kPelkDotCount; ++i) {
            // A Pelk marker is its single dot: same direction, zero orientation, a run of one.
            markers_.push_back({toVec(pm::kPelkDots[i]), Vec3{}, int(dots_.size()), 1});
            dots_.push_back({toVec(pm::kPelkDots[i]), pm::kPelkDotCos, int(i)});
        }
    }
    // A direction farther from every marker centre than this cannot be on any of its dots.
    double reach = 0.0;
    for (const MarkerDot &d : dots_) {
        // The clamp keeps acos defined when rounding pushes the dot product of two unit vectors a
        // little past ±1.
        const double centreAngle = std::acos(std::clamp(dot(d.direction, markers_[d.marker].centre), -1.0, 1.0));
        // Reach is a dot's centre angle plus its own radius; a satellite 0.1 rad off centre with a
        // 0.05 rad radius reaches 0.15 rad.
        reach = std::max(reach, centreAngle + std::acos(d.cosRadius));
    }
    cosLargestReach_ = std::cos(reach);
}

int MarkedBall::dotAt(Vec3 direction) const {
    for (const Marker &m : markers_) {
        // A cosine below the reach's cosine means a wider angle, so the direction cannot touch
        // this marker and its dots are skipped.
        if (dot(direction, m.centre) < cosLargestReach_) continue;
        for (int i = m.firstDot; i < m.firstDot + m.dotCount; ++i)
            if (dot(direction, dots_[i].direction) >= dots_[i].cosRadius) return i;
    }
    return -1;
}

}  // namespace lmscene
