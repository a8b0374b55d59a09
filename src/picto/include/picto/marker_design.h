// The marked balls: where the dark dots of the Sorv and Pelk balls sit on the sphere, how large they are,
// how the Sorv dots form clusters and what fixes a cluster's orientation.
#pragma once

#include <cstddef>

/// The designs are given in the ball's own frame: unit vectors from the ball's centre, so a dot centre on
/// the surface is kBallRadiusMm times its vector. A dot is a spherical cap: every surface point whose
/// direction lies within the dot's angular radius of the dot's centre direction (the cap's radius along
/// the surface is half the dot's diameter). Dots are dark (printed black) on the bright white cover; the
/// test scene kit renders them with the nominal reflectances below. Seen face-on in an image of ball
/// radius r pixels, a dot of diameter d mm spans d / kBallRadiusMm × r pixels: at r = 25 px the Sorv
/// centre dot is 4.7 px wide, a satellite 3.5 px and a Pelk dot 5.9 px; towards the rim they shorten
/// radially by the cosine of their angle from the view.
///
/// What the layouts guarantee, for an image of the ball with radius r in which only dots whose centres lie
/// within 0.9 r of the ball's image centre count (checked over random orientations by the kit's tests):
/// - Sorv: the dots of one cluster lie within 0.40 r of a dot of the same cluster, dots of different
///   clusters at least 0.90 r apart, so clustering under 0.68 r (0.34 of the ball's diameter) separates the
///   clusters; at least one cluster shows its centre dot and two or more satellites.
/// - Pelk: at least three dots show, pairwise at least 0.85 r apart, so no two fall within 0.70 r.
namespace picto::marker {

struct Direction {
    double x;
    double y;
    double z;
};

constexpr Direction cross(Direction a, Direction b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

constexpr double kBallDiameterMm = 42.68;
constexpr double kBallRadiusMm = kBallDiameterMm / 2.0;

/// Nominal reflectances (0 black, 1 white) of the cover and of a dot.
constexpr double kCoverReflectance = 0.90;
constexpr double kDotReflectance = 0.08;

// ---- Sorv: oriented markers -------------------------------------------------------------------------

/// A Sorv marker is a cluster of five dots: a larger centre dot and four smaller satellites a quarter turn
/// apart around it, each kSorvSatelliteArcMm from the centre along the surface. Satellite 0 lies along the
/// cluster's orientation, a unit tangent at the centre; satellite k + 1 is satellite k turned a quarter
/// turn about the centre direction (right-handed). The satellites are alike, so a cluster shows its
/// orientation up to quarter turns; the centre dot, larger than the satellites, is what tells the centre.
struct SorvCluster {
    Direction centre;       ///< unit vector to the centre dot
    Direction orientation;  ///< unit tangent at the centre, towards satellite 0
};

constexpr double kSorvCentreDotDiameterMm = 4.0;
constexpr double kSorvSatelliteDotDiameterMm = 3.0;
constexpr double kSorvSatelliteArcMm = 6.0;
constexpr int kSorvDotsPerCluster = 5;  ///< the centre dot, then satellites 0 to 3

/// cos and sin of the satellites' angle from the centre direction (kSorvSatelliteArcMm / kBallRadiusMm rad).
constexpr double kSorvSatelliteCos = 0.9607336263226564;
constexpr double kSorvSatelliteSin = 0.277472339617697;
/// cos of the angular radii of the centre dot and of a satellite dot.
constexpr double kSorvCentreDotCos = 0.9956114277347023;
constexpr double kSorvSatelliteDotCos = 0.9975306373621022;

constexpr double kInvSqrt2 = 0.7071067811865475;

/// Six clusters at the ends of the ball's axes. Each orientation points half-way between two neighbouring
/// clusters, so satellites never face another cluster's satellites.
constexpr SorvCluster kSorvClusters[] = {
    {{1, 0, 0}, {0, kInvSqrt2, kInvSqrt2}},  {{-1, 0, 0}, {0, kInvSqrt2, -kInvSqrt2}},
    {{0, 1, 0}, {kInvSqrt2, 0, kInvSqrt2}},  {{0, -1, 0}, {kInvSqrt2, 0, -kInvSqrt2}},
    {{0, 0, 1}, {kInvSqrt2, kInvSqrt2, 0}},  {{0, 0, -1}, {kInvSqrt2, -kInvSqrt2, 0}},
};
constexpr size_t kSorvClusterCount = sizeof(kSorvClusters) / sizeof(kSorvClusters[0]);

/// Direction of dot `dot` (0 the centre dot, 1 to 4 satellites 0 to 3) of a cluster.
constexpr Direction sorvDotDirection(const SorvCluster &cluster, int dot) {
    if (dot <= 0) return cluster.centre;
    Direction w = cluster.orientation;
    for (int k = 1; k < dot; ++k) w = cross(cluster.centre, w);
    return {kSorvSatelliteCos * cluster.centre.x + kSorvSatelliteSin * w.x,
            kSorvSatelliteCos * cluster.centre.y + kSorvSatelliteSin * w.y,
            kSorvSatelliteCos * cluster.centre.z + kSorvSatelliteSin * w.z};
}

/// cos of the angular radius of a cluster's dot.
constexpr double sorvDotCos(int dot) { return dot <= 0 ? kSorvCentreDotCos : kSorvSatelliteDotCos; }

// ---- Pelk: single dots ------------------------------------------------------------------------------

constexpr double kPelkDotDiameterMm = 5.0;
/// cos of a Pelk dot's angular radius.
constexpr double kPelkDotCos = 0.9931456790753239;

constexpr double kIcoA = 0.5257311121191336;  ///< 1 / sqrt(1 + phi²)
constexpr double kIcoB = 0.85065080835204;    ///< phi / sqrt(1 + phi²)

/// Twelve dots at the vertices of an icosahedron: neighbours 63.4° apart.
constexpr Direction kPelkDots[] = {
    {0, kIcoA, kIcoB},  {0, kIcoA, -kIcoB},  {0, -kIcoA, kIcoB},  {0, -kIcoA, -kIcoB},
    {kIcoA, kIcoB, 0},  {kIcoA, -kIcoB, 0},  {-kIcoA, kIcoB, 0},  {-kIcoA, -kIcoB, 0},
    {kIcoB, 0, kIcoA},  {-kIcoB, 0, kIcoA},  {kIcoB, 0, -kIcoA},  {-kIcoB, 0, -kIcoA},
};
constexpr size_t kPelkDotCount = sizeof(kPelkDots) / sizeof(kPelkDots[0]);

}  // namespace picto::marker
