// The marker designs keep the promises of their header under every orientation of the ball: Sorv clusters
// hold together and stay apart under the calculator's clustering limit, Pelk dots never come close.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "lmscene/geometry.h"
#include "lmscene/marked_ball.h"
#include "picto/marker_design.h"

namespace {

namespace pm = picto::marker;
using lmscene::Mat3;
using lmscene::Vec3;

// Uniform rotations from quaternions drawn in the 4-cube, so the table is the same on every machine.
std::vector<Mat3> orientations(int n) {
    std::mt19937_64 rng(7);
    auto u = [&] { return double(rng() >> 11) * (2.0 / 9007199254740992.0) - 1.0; };
    std::vector<Mat3> out;
    while (int(out.size()) < n) {
        double w = u(), x = u(), y = u(), z = u();
        const double n2 = w * w + x * x + y * y + z * z;
        if (n2 > 1.0 || n2 < 1e-6) continue;
        const double s = 1.0 / std::sqrt(n2);
        w *= s, x *= s, y *= s, z *= s;
        out.push_back(Mat3{{1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y), 2 * (x * y + w * z),
                            1 - 2 * (x * x + z * z), 2 * (y * z - w * x), 2 * (x * z - w * y), 2 * (y * z + w * x),
                            1 - 2 * (x * x + y * y)}});
    }
    return out;
}

struct Seen {
    double x, y;  // image position in ball radii, orthographic view along +z
    int marker, dot;
};

// The dots a sensor looking along +z sees with their centres within 0.9 r of the ball's image centre.
std::vector<Seen> seenDots(const lmscene::MarkedBall &ball, const Mat3 &r) {
    std::vector<Seen> seen;
    for (size_t i = 0; i < ball.dots().size(); ++i) {
        const Vec3 d = r * ball.dots()[i].direction;
        if (d.z >= 0.0 || std::hypot(d.x, d.y) >= 0.9) continue;
        const lmscene::Marker &m = ball.markers()[ball.dots()[i].marker];
        seen.push_back({d.x, d.y, ball.dots()[i].marker, int(i) - m.firstDot});
    }
    return seen;
}

TEST(MarkerDesign, SorvClustersHoldTogetherAndStayApart) {
    const lmscene::MarkedBall &sorv = lmscene::MarkedBall::of(lmscene::BallType::Sorv);
    for (const Mat3 &r : orientations(20000)) {
        const std::vector<Seen> seen = seenDots(sorv, r);
        std::vector<int> shown(pm::kSorvClusterCount, 0), centre(pm::kSorvClusterCount, 0);
        for (const Seen &a : seen) {
            ++shown[a.marker];
            if (a.dot == 0) centre[a.marker] = 1;
            double nearestMate = 9.0;
            for (const Seen &b : seen) {
                if (&a == &b) continue;
                const double d = std::hypot(a.x - b.x, a.y - b.y);
                if (a.marker == b.marker) {
                    nearestMate = std::min(nearestMate, d);
                } else {
                    ASSERT_GE(d, 0.90) << "dots of clusters " << a.marker << " and " << b.marker;
                }
            }
            if (nearestMate < 9.0) {
                ASSERT_LE(nearestMate, 0.40);
            }
        }
        bool readable = false;
        for (size_t c = 0; c < pm::kSorvClusterCount; ++c) readable = readable || (centre[c] && shown[c] >= 3);
        ASSERT_TRUE(readable) << "no cluster shows its centre and two satellites";
    }
}

TEST(MarkerDesign, PelkDotsShowAtLeastThreeFarApart) {
    const lmscene::MarkedBall &pelk = lmscene::MarkedBall::of(lmscene::BallType::Pelk);
    for (const Mat3 &r : orientations(20000)) {
        const std::vector<Seen> seen = seenDots(pelk, r);
        ASSERT_GE(seen.size(), 3u);
        for (size_t i = 0; i < seen.size(); ++i)
            for (size_t j = i + 1; j < seen.size(); ++j)
                ASSERT_GE(std::hypot(seen[i].x - seen[j].x, seen[i].y - seen[j].y), 0.85);
    }
}

// The constants agree with the sizes they stand for, and a cluster's satellites lie a quarter turn apart
// at the stated arc, clear of the centre dot.
TEST(MarkerDesign, ConstantsMatchTheirSizes) {
    EXPECT_NEAR(std::acos(pm::kSorvSatelliteCos) * pm::kBallRadiusMm, pm::kSorvSatelliteArcMm, 1e-9);
    EXPECT_NEAR(std::asin(pm::kSorvSatelliteSin) * pm::kBallRadiusMm, pm::kSorvSatelliteArcMm, 1e-9);
    EXPECT_NEAR(std::acos(pm::kSorvCentreDotCos) * pm::kBallRadiusMm, pm::kSorvCentreDotDiameterMm / 2, 1e-9);
    EXPECT_NEAR(std::acos(pm::kSorvSatelliteDotCos) * pm::kBallRadiusMm, pm::kSorvSatelliteDotDiameterMm / 2, 1e-9);
    EXPECT_NEAR(std::acos(pm::kPelkDotCos) * pm::kBallRadiusMm, pm::kPelkDotDiameterMm / 2, 1e-9);
    for (const pm::SorvCluster &c : pm::kSorvClusters) {
        const Vec3 centre{c.centre.x, c.centre.y, c.centre.z}, u{c.orientation.x, c.orientation.y, c.orientation.z};
        EXPECT_NEAR(lmscene::norm(u), 1.0, 1e-12);
        EXPECT_NEAR(lmscene::dot(u, centre), 0.0, 1e-12);
        Vec3 expected = u;
        for (int k = 1; k <= 4; ++k, expected = lmscene::cross(centre, expected)) {
            const pm::Direction d = pm::sorvDotDirection(c, k);
            const Vec3 s{d.x, d.y, d.z};
            EXPECT_NEAR(lmscene::norm(s), 1.0, 1e-12);
            EXPECT_NEAR(std::acos(lmscene::dot(s, centre)) * pm::kBallRadiusMm, pm::kSorvSatelliteArcMm, 1e-9);
            // Satellite 1 along the orientation; each next one a quarter turn on, right-handed about the centre.
            const Vec3 tangent = lmscene::normalized(s - lmscene::dot(s, centre) * centre);
            EXPECT_NEAR(lmscene::dot(tangent, expected), 1.0, 1e-12) << "satellite " << k - 1;
        }
    }
    // The gap between a satellite and the centre dot, along the surface.
    EXPECT_GE(pm::kSorvSatelliteArcMm - pm::kSorvCentreDotDiameterMm / 2 - pm::kSorvSatelliteDotDiameterMm / 2, 2.5);
}

}  // namespace
