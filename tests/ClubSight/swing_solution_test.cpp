// The swing axis, the shaft and head and the club head speed on the scene kit's rendered swings (driver
// and iron over a table of head speeds, the pivot about 1 m above the ball), against the kit's truth:
// the pivot, the resting ball, the axis direction and the head speed. Once with the shaft's outlines as
// the kit renders them as the line candidates, once with the front stages' own lines from the rendered
// images, whose Hough angles come in whole degrees.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "swing_front.h"

namespace {

using lmscene::ClubType;

/// A swing scene of 12 images from 13 ms before impact (7 before it), its pivot 1 m above the ball.
lmscene::SceneSpec swingSpec(ClubType club, double speedMps) {
    lmscene::SceneSpec spec;
    spec.club.type = club;
    spec.club.speedMps = speedMps;
    spec.swing.enabled = true;
    spec.swing.images = 12;
    spec.swing.firstUs = -13000.0;
    // The pivot lies on the shaft's line at impact; this far beyond the grip puts it 1 m above the ball
    // (world y grows downwards).
    const lmscene::ClubModel model(spec.club, spec.ball.rest, 21.34);
    const lmscene::ShaftLine shaft = model.shaftAt(model.poseAt(0.0));
    spec.swing.pivotBeyondGripMm =
        (spec.ball.rest.y - 1000.0 - shaft.base.y) / shaft.direction.y - shaft.lengthMm;
    return spec;
}

struct Measured {
    double pivotMm = 1e9, ballMm = 1e9, axisDeg = 1e9, speedPercent = 1e9;
};

Measured measure(ClubType club, double speedMps, bool truthLines) {
    const lmscene::Scene scene(swingSpec(club, speedMps));
    clubtest::SwingFront front(scene, truthLines);
    clubtest::SwingTracker &tracker = front.tracker;
    auto &areas = front.areas;
    Measured m;
    ClubSpinAxis3D axis;
    const lmscene::SwingModel &truth = *scene.swing();
    if (tracker.FindClubSpinAxis(areas[0], areas[1], axis) == 1) {
        m.pivotMm = cv::norm(cv::Vec3d(axis.position[0], axis.position[1], axis.position[2]) -
                             clubtest::cvVec(truth.pivot()));
        m.ballMm = cv::norm(
            cv::Vec3d(tracker.referencePoint[0], tracker.referencePoint[1], tracker.referencePoint[2]) -
            clubtest::cvVec(scene.spec().ball.rest));
        ClubTrackerResult result;
        if (tracker.FindShaftAndHead(areas[0], areas[1], axis, result) == 1) {
            const cv::Vec3d n(result.axisDirection[0], result.axisDirection[1], result.axisDirection[2]);
            // The normal's sign is the decomposition's: compare lines, not directions.
            m.axisDeg =
                lmscene::radToDeg(std::acos(std::min(1.0, std::abs(n.dot(clubtest::cvVec(truth.axis()))))));
            m.speedPercent = 100.0 * std::abs(result.clubHeadSpeed * 1000.0 - speedMps) / speedMps;
        }
        for (int i = 0; i < result.imageCount; ++i)
            delete[] result.images[i].annotated;
        delete[] result.images;
    }
    return m;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : 0.5 * (v[v.size() / 2 - 1] + v[v.size() / 2]);
}

struct Swing {
    ClubType club;
    double speedMps;
};
const Swing kSwings[] = {{ClubType::Driver, 35.0},
                         {ClubType::Driver, 42.0},
                         {ClubType::Driver, 50.0},
                         {ClubType::Iron, 30.0},
                         {ClubType::Iron, 38.0}};

struct Limits {
    double pivotMm, ballMm, axisDeg, speedPercent;  // medians over the table; the worst swing may reach twice
};

void checkTable(bool truthLines, const Limits &limits) {
    std::vector<double> pivot, ball, axis, speed;
    for (const Swing &s : kSwings) {
        const Measured m = measure(s.club, s.speedMps, truthLines);
        std::printf("%-6s %4.1f m/s: pivot %7.2f mm, ball %5.2f mm, axis %6.2f deg, head speed %6.2f %%\n",
                    std::string(lmscene::clubTypeName(s.club)).c_str(), s.speedMps, m.pivotMm, m.ballMm,
                    m.axisDeg, m.speedPercent);
        pivot.push_back(m.pivotMm);
        ball.push_back(m.ballMm);
        axis.push_back(m.axisDeg);
        speed.push_back(m.speedPercent);
    }
    struct Figure {
        const char *name;
        const std::vector<double> &values;
        double limit;
    };
    for (const Figure &f :
         {Figure{"pivot (mm)", pivot, limits.pivotMm}, Figure{"ball (mm)", ball, limits.ballMm},
          Figure{"axis (deg)", axis, limits.axisDeg}, Figure{"head speed (%)", speed, limits.speedPercent}}) {
        SCOPED_TRACE(f.name);
        EXPECT_LE(median(f.values), f.limit);
        EXPECT_LE(*std::max_element(f.values.begin(), f.values.end()), 2.0 * f.limit);
    }
}

TEST(SwingSolution, FromTheRenderedShaftOutlines) {
    checkTable(true, {20.0, 5.0, 2.0, 5.0});
}

TEST(SwingSolution, FromTheFrontStagesLines) {
    // Lines whose angles are whole degrees place a pivot a metre away within about a tenth of a metre:
    // that bounds the pivot and the axis, while the head speed, a ratio of turns, stays close. The shaft
    // planes through a point where the shaft was seen keep the axis within degrees of the truth even with
    // the pivot that far off.
    checkTable(false, {150.0, 5.0, 6.0, 5.0});
}

}  // namespace
