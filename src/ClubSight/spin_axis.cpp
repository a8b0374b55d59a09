// The swing's spin axis: the pivot common to the shaft planes of both sensors, found over every pair of
// frames, judged by its support among the other frames and refitted over them.
#include <array>
#include <cmath>
#include <cstdint>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "clubsight/club_geometry.h"
#include "clubsight/club_tracker.h"
#include "clubsight/least_squares.h"
#include "clubsight/spin_axis_search.h"
#include "guarded.h"
#include "picto/picto_core.h"
#include "sensor_pose.h"

namespace {

using clubsight::SensorPose;

/// The plane of one line: unit normal n and n·O, the camera centre's offset; `ok` false when the line
/// spans no plane.
struct Plane {
    // n·X = offset for every point X of the plane, so |n·X − offset| is X's distance from it.
    cv::Vec3d n;
    double offset = 0.0;
    // A Plane that stays false is skipped by every reader: the quad step, closest and planeOf.
    bool ok = false;
};

bool linePlane(const std::vector<CandidateAreaImage *> &areas, int frame, const cv::Vec2f &line,
               const SensorPose &pose, Plane &plane) {
    cv::Mat n;
    // When the normal cannot be made, the plane is left untouched and so keeps ok false.
    if (!LinePlaneNormal(n, areas, frame, line.val, pose.M)) return false;
    plane.n = cv::Vec3d(n.at<double>(0), n.at<double>(1), n.at<double>(2));
    plane.offset = plane.n.dot(pose.centre);
    plane.ok = true;
    return true;
}

// The empty list is returned by reference for frames out of range or without an area, so it needs
// static storage.
const std::vector<cv::Vec2f> kNoLines;

const std::vector<cv::Vec2f> &linesOf(const std::vector<CandidateAreaImage *> &areas, size_t frame) {
    return frame < areas.size() && areas[frame] ? areas[frame]->lines : kNoLines;
}

/// The plane of every line of every frame of one sensor, computed once per call: every quad and every
/// candidate reads the same ones.
std::vector<std::vector<Plane>> planeTable(const std::vector<CandidateAreaImage *> &areas,
                                           const SensorPose &pose) {
    // The table has the same shape as the frames and their lines, and it keeps the index l of each
    // line.
    std::vector<std::vector<Plane>> table(areas.size());
    for (size_t m = 0; m < areas.size(); ++m) {
        const std::vector<cv::Vec2f> &lines = linesOf(areas, m);
        table[m].resize(lines.size());
        for (size_t l = 0; l < lines.size(); ++l)
            linePlane(areas, int(m), lines[l], pose, table[m][l]);
    }
    return table;
}

/// The plane of a frame's line from the table when the line is one of the frame's (an inlier's lines
/// are copies of them), else computed.
bool planeOf(const std::vector<CandidateAreaImage *> &areas, const std::vector<std::vector<Plane>> &table,
             int frame, const cv::Vec2f &line, const SensorPose &pose, Plane &plane) {
    const std::vector<cv::Vec2f> &lines = linesOf(areas, size_t(frame));
    // The exact float comparison finds an inlier's line because inlier lines are copied from the
    // frames' lists. With duplicate lines the first one wins.
    for (size_t l = 0; l < lines.size() && size_t(frame) < table.size(); ++l)
        if (lines[l] == line) {
            plane = table[size_t(frame)][l];
            return plane.ok;
        }
    // A line that is not in the table, or a frame beyond it, has its plane computed afresh.
    return linePlane(areas, frame, line, pose, plane);
}

bool isZero(const double p[3]) {
    return p[0] == 0.0 && p[1] == 0.0 && p[2] == 0.0;
}

}  // namespace

int ClubTracker::FindClubSpinAxis(std::vector<CandidateAreaImage *> cam1,
                                  std::vector<CandidateAreaImage *> cam2, ClubSpinAxis3D &axis) {
    Log("FindClubSpinAxis start");
    return clubsight::guarded("FindClubSpinAxis", 0, [&] {
        // Frames of the two sensors pair up by index, so both lists must be the same length.
        if (cam1.size() != cam2.size()) return 0;
        const int v = setting.verticalAxisIndex;
        if (v < 0 || v > 2) {
            LOG(ClubSight, Warning) << "swing axis: vertical axis index " << v << " is not 0, 1 or 2";
            return 0;
        }
        const size_t frames = cam1.size();

        // Every combination of one line per sensor in each of two frames, as indices into the planes.
        struct QuadLines {
            // a and b are the two frame indices (a < b). The other four fields are line indices
            // into the plane tables of those frames.
            uint32_t a, b, cam1A, cam1B, cam2A, cam2B;
        };
        std::vector<QuadLines> quads;
        for (size_t i = 0; i < frames; ++i)
            for (size_t j = i + 1; j < frames; ++j) {
                const size_t n1a = linesOf(cam1, i).size(), n1b = linesOf(cam1, j).size();
                const size_t n2a = linesOf(cam2, i).size(), n2b = linesOf(cam2, j).size();
                // Each frame pair adds the product of its four line counts. For example, three
                // frames with two lines per sensor each give 3 pairs × 16 = 48 quads.
                quads.reserve(quads.size() + n1a * n1b * n2a * n2b);
                for (uint32_t l1a = 0; l1a < n1a; ++l1a)
                    for (uint32_t l1b = 0; l1b < n1b; ++l1b)
                        for (uint32_t l2a = 0; l2a < n2a; ++l2a)
                            for (uint32_t l2b = 0; l2b < n2b; ++l2b)
                                quads.push_back({uint32_t(i), uint32_t(j), l1a, l1b, l2a, l2b});
            }

        const SensorPose pose1 = clubsight::sensorPose(setting.masterCalibration);
        const SensorPose pose2 = clubsight::sensorPose(setting.slaveCalibration);

        // The resting ball from the first frame that sees it in both sensors before impact.
        size_t k = 0;
        for (; k < frames; ++k) {
            const CandidateAreaImage *a1 = cam1[k], *a2 = cam2[k];
            if (a1 && a2 && a1->afterImpact != 1 && a2->afterImpact != 1 &&
                !(a1->ballX == 0 && a1->ballY == 0) && !(a2->ballX == 0 && a2->ballY == 0))
                break;
        }
        if (k == frames) return 0;
        // The ball's full-frame pixel is the area origin plus the ball offset, summed in float and
        // then widened.
        const cv::Mat p1 = (cv::Mat_<double>(3, 1) << double(float(cam1[k]->originX) + cam1[k]->ballX),
                            double(float(cam1[k]->originY) + cam1[k]->ballY), 1.0);
        const cv::Mat p2 = (cv::Mat_<double>(3, 1) << double(float(cam2[k]->originX) + cam2[k]->ballX),
                            double(float(cam2[k]->originY) + cam2[k]->ballY), 1.0);
        // X wraps referencePoint's storage, so a point that Coordinate2DTO3D writes into X in
        // place lands in referencePoint. FindShaftAndHead reads it later from there.
        cv::Mat X(3, 1, CV_64F, referencePoint);
        float error = 0.0f;
        PictoCore::Coordinate2DTO3D(pose1.K, pose1.Rt, pose1.O, p1, pose2.K, pose2.Rt, pose2.O, p2, X, error);
        // ball is a copy of the triangulated point, which each quad's pivot is checked against.
        const double ball[3] = {referencePoint[0], referencePoint[1], referencePoint[2]};

        // Both tables are built before the chunked loop, which only reads them.
        const auto planes1 = planeTable(cam1, pose1), planes2 = planeTable(cam2, pose2);
        std::vector<ClubSpinAxis3D> slots(clubsight::kQuadsPerChunk);
        std::vector<ClubSpinAxis3D> candidates;
        clubsight::ForEachQuadInChunks(
            quads.size(),
            [&](size_t, size_t count) {
                for (size_t s = 0; s < count; ++s)
                    slots[s] = ClubSpinAxis3D();
            },
            [&](size_t q, size_t slot) {
                const QuadLines &quad = quads[q];
                // The four planes are sensor 1 at frames a and b, then sensor 2 at a and b. The
                // pivot is the point nearest all four in the least-squares sense, n·X = offset row
                // by row.
                const Plane *rows[4] = {&planes1[quad.a][quad.cam1A], &planes1[quad.b][quad.cam1B],
                                        &planes2[quad.a][quad.cam2A], &planes2[quad.b][quad.cam2B]};
                double A[12], b[4];
                for (int r = 0; r < 4; ++r) {
                    if (!rows[r]->ok) return;
                    for (int c = 0; c < 3; ++c)
                        A[3 * r + c] = rows[r]->n[c];
                    b[r] = rows[r]->offset;
                }
                double x[3];
                // e is the solver's mean squared distance of the pivot from the four planes.
                const double e = clubsight::PseudoInverseSolve(A, b, 4, x);
                if (!clubsight::KeepPivotCandidate(e, x, ball, v)) return;
                ClubSpinAxis3D &out = slots[slot];
                out.id = 0;
                out.imageIndexA = int(quad.a);
                out.imageIndexB = int(quad.b);
                // A quad exists only for frames that have lines, so these areas are not null.
                out.cam1LineA = cam1[quad.a]->lines[quad.cam1A];
                out.cam2LineA = cam2[quad.a]->lines[quad.cam2A];
                out.cam1LineB = cam1[quad.b]->lines[quad.cam1B];
                out.cam2LineB = cam2[quad.b]->lines[quad.cam2B];
                out.inliers.clear();
                std::copy(x, x + 3, out.position);
                out.fitError = float(e);
            },
            [&](size_t, size_t count) {
                for (size_t s = 0; s < count; ++s)
                    if (!isZero(slots[s].position)) {
                        candidates.push_back(std::move(slots[s]));
                        candidates.back().id = int(candidates.size() - 1);
                    }
            });
        // Assigning an empty vector releases the slot storage before the inlier search.
        slots = {};

        // Every candidate gets its inlier list here. The return value is not used, and the empty
        // check follows.
        SelectSpinAxisInliers(cam1, cam2, candidates);
        if (candidates.empty()) return 0;
        clubsight::OrderSpinAxisCandidates(candidates, v);

        // This is stricter than the ball search above: both areas must say afterImpact == 0.
        auto beforeImpact = [&](int m) {
            return m >= 0 && size_t(m) < frames && cam1[size_t(m)] && cam2[size_t(m)] &&
                   cam1[size_t(m)]->afterImpact == 0 && cam2[size_t(m)]->afterImpact == 0;
        };
        double refit[3] = {0.0, 0.0, 0.0};
        const int chosen = clubsight::ChooseRefinedAxis(
            candidates.size(),
            [&](size_t i, std::vector<double> &A, std::vector<double> &b) {
                const std::vector<SpinAxisInlier> &inliers = candidates[i].inliers;
                int valid = 0;
                for (const SpinAxisInlier &in : inliers)
                    valid += beforeImpact(in.imageIndex);
                // The count of before-impact inliers only gates the refit: every inlier still adds
                // its two rows.
                if (valid < 2) return false;
                const size_t t = inliers.size();
                A.resize(6 * t);
                b.resize(2 * t);
                for (size_t r = 0; r < 2 * t; ++r) {
                    const SpinAxisInlier &in = inliers[r % t];
                    const bool second = r >= t;
                    Plane plane;
                    // If any inlier plane fails, the candidate is refused as a whole.
                    if (!planeOf(second ? cam2 : cam1, second ? planes2 : planes1, in.imageIndex,
                                 second ? in.cam2Line : in.cam1Line, second ? pose2 : pose1, plane))
                        return false;
                    for (int c = 0; c < 3; ++c)
                        A[3 * r + size_t(c)] = plane.n[c];
                    b[r] = plane.offset;
                }
                return true;
            },
            refit);
        // The chosen candidate keeps its frames, lines and inliers, but its position is replaced
        // by the refitted pivot.
        if (chosen >= 0) {
            axis = candidates[size_t(chosen)];
            std::copy(refit, refit + 3, axis.position);
        }
        // A refit at the exact origin counts as a failure, the same as no candidate being chosen.
        if (chosen < 0 || isZero(axis.position)) {
            Log("Axis analysis failed.");
            return 0;
        }
        Log("FindClubSpinAxis end.");
        return 1;
    });
}

int ClubTracker::SelectSpinAxisInliers(std::vector<CandidateAreaImage *> cam1,
                                       std::vector<CandidateAreaImage *> cam2,
                                       std::vector<ClubSpinAxis3D> &candidates) {
    // Poses and tables are rebuilt here, so the method can also be called on its own.
    return clubsight::guarded("SelectSpinAxisInliers", 1, [&] {
        const SensorPose pose1 = clubsight::sensorPose(setting.masterCalibration);
        const SensorPose pose2 = clubsight::sensorPose(setting.slaveCalibration);
        const auto planes1 = planeTable(cam1, pose1), planes2 = planeTable(cam2, pose2);
        const size_t frames = cam1.size();

        // The closest line of a frame to X: its index, or −1; a later line replaces it only when strictly
        // closer.
        auto closest = [](const std::vector<Plane> &planes, const cv::Vec3d &X, double &distance) {
            int best = -1;
            distance = 0.0;
            for (size_t l = 0; l < planes.size(); ++l) {
                if (!planes[l].ok) continue;
                const double d = std::abs(planes[l].n.dot(X) - planes[l].offset);
                if (best < 0 || d < distance) {
                    best = int(l);
                    distance = d;
                }
            }
            return best;
        };

        // Each candidate's list is written only by the task holding its index, so no lock is
        // needed.
        std::vector<std::vector<SpinAxisInlier>> lists(candidates.size());
        tbb::parallel_for(tbb::blocked_range<size_t>(0, candidates.size(), 1), [&](const tbb::blocked_range<
                                                                                   size_t> &r) {
            for (size_t q = r.begin(); q != r.end(); ++q) {
                const ClubSpinAxis3D &c = candidates[q];
                const cv::Vec3d X(c.position[0], c.position[1], c.position[2]);
                std::vector<SpinAxisInlier> &list = lists[q];
                for (size_t m = 0; m < frames; ++m) {
                    // A candidate's own two frames always count as inliers with its own lines,
                    // without any distance test.
                    if (int(m) == c.imageIndexA) {
                        list.push_back({int(m), c.cam1LineA, c.cam2LineA});
                    } else if (int(m) == c.imageIndexB) {
                        list.push_back({int(m), c.cam1LineB, c.cam2LineB});
                    } else if (m < planes2.size()) {
                        double d1, d2;
                        const int l1 = closest(planes1[m], X, d1), l2 = closest(planes2[m], X, d2);
                        if (l1 >= 0 && l2 >= 0 && d1 < 10.0 && d2 < 10.0)
                            list.push_back({int(m), cam1[m]->lines[size_t(l1)], cam2[m]->lines[size_t(l2)]});
                    }
                }
            }
        });
        // The lists replace the candidates' inliers only after the parallel loop has ended.
        for (size_t q = 0; q < candidates.size(); ++q)
            candidates[q].inliers = std::move(lists[q]);
        return 1;
    });
}
