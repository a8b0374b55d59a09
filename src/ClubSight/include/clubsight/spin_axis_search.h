// The pieces of the swing-axis search: the chunks of its quads and the shares of a chunk's tasks, the
// bounds a pivot candidate must meet, the order of the candidates and the refinement's choice.
#pragma once

#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

#include "clubsight/club_spin_axis_3d.h"
#include "shared/export.h"

namespace clubsight {

/// Quads per chunk: one result buffer of this many records serves any quad count.
constexpr size_t kQuadsPerChunk = 262144;
/// Parallel tasks per chunk.
constexpr int kTasksPerChunk = 8;

/// Chunks for `quads` quads: quads / kQuadsPerChunk + 1, so the last chunk may be empty.
QS_EXPORT size_t QuadChunkCount(size_t quads);
/// The quads [first, last) of chunk `chunk` (first == last past the end).
QS_EXPORT std::pair<size_t, size_t> QuadChunk(size_t quads, size_t chunk);
/// The share [first, last), as positions within the chunk, of task `task` (0 .. kTasksPerChunk − 1) of a
/// chunk of `chunkQuads` quads: equal contiguous shares, the first ones one larger while a remainder is
/// left, so the shares cover the chunk exactly once whatever its size. Other tasks get none.
QS_EXPORT std::pair<size_t, size_t> QuadShare(size_t chunkQuads, int task);

/// Runs the chunks of `quads` quads in order. Per chunk: `before`(first quad, quads in the chunk) on the
/// calling thread, then `evaluate`(quad, slot within the chunk) for every quad of the chunk, spread over
/// kTasksPerChunk parallel tasks by QuadShare, then `after`(first quad, quads in the chunk) on the
/// calling thread once every task has ended. `evaluate` may run on any thread and must write only what
/// belongs to its slot.
QS_EXPORT void ForEachQuadInChunks(size_t quads, const std::function<void(size_t, size_t)> &before,
                                   const std::function<void(size_t, size_t)> &evaluate,
                                   const std::function<void(size_t, size_t)> &after);

/// Whether a pivot candidate x with mean squared plane distance `fitError` is kept against the ball at
/// `ball` (world millimetres): fitError ≤ 10, 700 ≤ |x[v] − ball[v]| ≤ 2000 and 700 ≤ |x − ball| ≤ 2800,
/// all bounds inclusive, v = `verticalAxisIndex` (0, 1 or 2). NaN never passes.
QS_EXPORT bool KeepPivotCandidate(double fitError, const double x[3], const double ball[3],
                                  int verticalAxisIndex);

/// Puts the candidates in the order the refinement tries them: by ascending `fitError`, then (unstable)
/// more inliers first and, with equal counts, the larger |position[v]| first.
QS_EXPORT void OrderSpinAxisCandidates(std::vector<ClubSpinAxis3D> &candidates, int verticalAxisIndex);

/// The refinement's choice among `count` candidates in their order. `system`(i, A, b) builds candidate
/// i's refit system (A row-major, rows x 3) and returns false when the candidate is to be skipped. The
/// best refit below 1000 is kept; the walk stops at the first refit below 3. Returns the chosen index
/// with its point in `x`, or −1 (x untouched) when none is below 1000.
QS_EXPORT int
ChooseRefinedAxis(size_t count,
                  const std::function<bool(size_t, std::vector<double> &, std::vector<double> &)> &system,
                  double x[3]);

}  // namespace clubsight
