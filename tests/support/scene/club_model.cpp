// Club heads by type, their shafts, and the head's straight path through impact.
#include "lmscene/club_model.h"

#include "shape.h"

namespace lmscene {

namespace {

/// One head type. Sizes are half extents in the head frame (along the face, up, towards the toe).
struct HeadDesign {
    bool wood;          // a cut ellipsoid (driver, utility) or a box (iron, putter)
    Vec3 half;
    double faceCutMm;   // woods: the face plane's distance from the centre along the face direction
    double loftDeg;
    double lieDeg;      // shaft angle above the ground
    double shaftMm;
    double shaftRadiusMm;
    Material body;
    Material face;
    Material shaft;
};

const HeadDesign &designOf(ClubType type) {
    // Painted woods are dark, but under the strobe they still stand out from the mat.
    static const HeadDesign kDriver{true,  {55, 30, 60}, 42, 10.5, 57, 1110, 6.0,
                                    {0.20, 0.35, 40}, {0.30, 0.2, 20}, {0.25, 0.3, 30}};
    static const HeadDesign kUtility{true, {38, 20, 48}, 28, 21.0, 59, 1000, 6.0,
                                     {0.22, 0.35, 40}, {0.32, 0.2, 20}, {0.25, 0.3, 30}};
    static const HeadDesign kIron{false,   {10, 23, 38}, 0,  30.0, 62, 950,  5.5,
                                  {0.55, 0.5, 60}, {0.60, 0.3, 30}, {0.60, 0.5, 60}};
    static const HeadDesign kPutter{false, {12, 14, 55}, 0,  3.0,  70, 860,  5.0,
                                    {0.30, 0.3, 40}, {0.85, 0.1, 20}, {0.60, 0.5, 60}};
    switch (type) {
    case ClubType::Driver: return kDriver;
    case ClubType::Utility: return kUtility;
    case ClubType::Iron: return kIron;
    case ClubType::Putter: return kPutter;
    }
    return kDriver;
}

/// Unit horizontal direction at an angle that is positive towards decreasing z.
Vec3 horizontal(double deg) { return {std::cos(degToRad(deg)), 0.0, -std::sin(degToRad(deg))}; }

}  // namespace

std::string_view clubTypeName(ClubType type) {
    switch (type) {
    case ClubType::Driver: return "driver";
    case ClubType::Iron: return "iron";
    case ClubType::Utility: return "utility";
    case ClubType::Putter: return "putter";
    }
    return "driver";
}

ClubModel::ClubModel(const ClubSwing &swing, Vec3 ballRest, double ballRadiusMm) : swing_(swing) {
    const HeadDesign &d = designOf(swing.type);
    const Vec3 face = horizontal(swing.faceDeg), up{0.0, -1.0, 0.0};
    axes_ = Mat3::fromColumns(face, up, cross(face, up));
    const double loft = degToRad(d.loftDeg);
    const Vec3 lofted{std::cos(loft), std::sin(loft), 0.0};  // face normal in the head frame
    faceNormal_ = axes_ * lofted;
    if (d.wood) {
        bodyAxes_ = axes_;
        faceLocal_ = {d.faceCutMm, 0.0, 0.0};
    } else {
        bodyAxes_ = axes_ * rotationAbout({0, 0, 1}, loft);
        faceLocal_ = d.half.x * lofted;
    }
    const double attack = degToRad(swing.attackDeg);
    travel_ = std::cos(attack) * horizontal(swing.pathDeg) + Vec3{0.0, -std::sin(attack), 0.0};
    const Vec3 contact = ballRest - ballRadiusMm * faceNormal_;
    headAtImpact_ = contact - axes_ * faceLocal_;
}

ClubPose ClubModel::poseAt(double tUs) const {
    const Vec3 head = headAtImpact_ + (swing_.speedMps * 1e-3 * tUs) * travel_;
    return {head, head + axes_ * faceLocal_};
}

ClubPose ClubModel::addressPose() const {
    const Vec3 head = headAtImpact_ - 10.0 * faceNormal_;
    return {head, head + axes_ * faceLocal_};
}

void ClubModel::appendShapes(const ClubPose &pose, int object, std::vector<Shape> &out) const {
    const HeadDesign &d = designOf(swing_.type);
    Shape head;
    head.object = object;
    head.centre = pose.head;
    head.axes = bodyAxes_;
    head.half = d.half;
    head.materials[0] = d.body;
    head.materials[1] = d.face;
    if (swing_.type == ClubType::Putter && swing_.putterFace == PutterFace::Dark) head.materials[1].albedo = 0.05;
    if (swing_.glint) head.materials[0] = {d.body.albedo, 4.0, 400.0};
    if (d.wood) {
        const double loft = degToRad(d.loftDeg);
        head.kind = Shape::Kind::CutEllipsoid;
        head.cutNormal = {std::cos(loft), std::sin(loft), 0.0};
        head.cutOffset = d.faceCutMm * std::cos(loft);
    } else {
        head.kind = Shape::Kind::Box;
        head.boxFace = true;
    }
    out.push_back(head);

    const ShaftLine line = shaftAt(pose);
    Shape shaft;
    shaft.kind = Shape::Kind::Cylinder;
    shaft.object = object;
    shaft.centre = line.base;
    shaft.end = line.base + line.lengthMm * line.direction;
    shaft.half = {line.radiusMm, 0, 0};
    shaft.materials[0] = d.shaft;
    shaft.materials[1] = d.shaft;
    out.push_back(shaft);
}

ShaftLine ClubModel::shaftAt(const ClubPose &pose) const {
    const HeadDesign &d = designOf(swing_.type);
    // The shaft leaves the heel near the top of the head and rises towards the golfer at the lie angle.
    const double lie = degToRad(d.lieDeg);
    return {pose.head + axes_ * Vec3{0.0, 0.7 * d.half.y, -0.85 * d.half.z},
            axes_ * Vec3{0.0, std::sin(lie), -std::cos(lie)}, d.shaftMm, d.shaftRadiusMm};
}

}  // namespace lmscene
