// The swing-axis search's chunks and task shares, its candidate bounds, order and refinement choice.
#include "clubsight/spin_axis_search.h"

#include <algorithm>
#include <cmath>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "clubsight/least_squares.h"

namespace clubsight {

// The count is always one more than the number of whole chunks. With quads equal to 2 ×
// kQuadsPerChunk there are three chunks and the last is empty. Zero quads still gives one empty
// chunk.
size_t QuadChunkCount(size_t quads) {
    return quads / kQuadsPerChunk + 1;
}

std::pair<size_t, size_t> QuadChunk(size_t quads, size_t chunk) {
    // A chunk index at or past the count starts at quads, so it yields the empty range {quads,
    // quads}. The end is clamped, so the last chunk may be short.
    const size_t first = chunk < quads / kQuadsPerChunk + 1 ? std::min(quads, chunk * kQuadsPerChunk) : quads;
    return {first, std::min(quads, first + kQuadsPerChunk)};
}

std::pair<size_t, size_t> QuadShare(size_t chunkQuads, int task) {
    // A task outside 0..kTasksPerChunk-1 gets the empty share at the end of the chunk.
    if (task < 0 || task >= kTasksPerChunk) return {chunkQuads, chunkQuads};
    const size_t tasks = size_t(kTasksPerChunk), t = size_t(task);
    // The first `extra` tasks take one quad more than the rest. With 4 tasks and 10 quads, base is
    // 2 and extra is 2, so the shares are [0,3), [3,6), [6,8) and [8,10).
    const size_t base = chunkQuads / tasks, extra = chunkQuads % tasks;
    const size_t first = t * base + std::min(t, extra);
    return {first, first + base + (t < extra ? 1 : 0)};
}

void ForEachQuadInChunks(size_t quads, const std::function<void(size_t, size_t)> &before,
                         const std::function<void(size_t, size_t)> &evaluate,
                         const std::function<void(size_t, size_t)> &after) {
    const size_t chunks = QuadChunkCount(quads);
    for (size_t c = 0; c < chunks; ++c) {
        const auto [first, last] = QuadChunk(quads, c);
        const size_t count = last - first;
        // before runs serially with the chunk's first global index and its size, before any
        // evaluate of that chunk.
        if (before) before(first, count);
        // evaluate is called concurrently from different tasks, each on its own disjoint slots. It
        // gets the global quad index and the slot within the chunk, so per-slot scratch sized to
        // the chunk is not shared.
        tbb::parallel_for(tbb::blocked_range<int>(0, kTasksPerChunk, 1),
                          [&](const tbb::blocked_range<int> &r) {
                              for (int task = r.begin(); task != r.end(); ++task) {
                                  const auto [from, to] = QuadShare(count, task);
                                  for (size_t slot = from; slot < to; ++slot)
                                      evaluate(first + slot, slot);
                              }
                          });
        // parallel_for returns only when every task is done, so after sees the whole chunk
        // evaluated before the next chunk begins.
        if (after) after(first, count);
    }
}

bool KeepPivotCandidate(double fitError, const double x[3], const double ball[3], int v) {
    // v selects the axis whose offset is bounded separately; any other v rejects the candidate.
    if (v < 0 || v > 2) return false;
    const double h = std::abs(x[v] - ball[v]);
    const double d = std::sqrt((x[0] - ball[0]) * (x[0] - ball[0]) + (x[1] - ball[1]) * (x[1] - ball[1]) +
                               (x[2] - ball[2]) * (x[2] - ball[2]));
    // The fit error must be at most 10. The offset along axis v must lie in 700..2000 and the
    // straight-line distance from the ball in 700..2800, all bounds inclusive.
    return fitError <= 10.0 && h >= 700.0 && h <= 2000.0 && d >= 700.0 && d <= 2800.0;
}

void OrderSpinAxisCandidates(std::vector<ClubSpinAxis3D> &candidates, int v) {
    std::sort(candidates.begin(), candidates.end(),
              [](const ClubSpinAxis3D &a, const ClubSpinAxis3D &b) { return a.fitError < b.fitError; });
    // With an out-of-range v the list stays ordered by fit error alone.
    if (v < 0 || v > 2) return;
    // Candidates with more inliers come first. Among equal inlier counts, the larger magnitude of
    // position[v] comes first.
    std::sort(candidates.begin(), candidates.end(), [v](const ClubSpinAxis3D &a, const ClubSpinAxis3D &b) {
        if (a.inliers.size() != b.inliers.size()) return a.inliers.size() > b.inliers.size();
        return std::abs(a.position[v]) > std::abs(b.position[v]);
    });
}

int ChooseRefinedAxis(size_t count,
                      const std::function<bool(size_t, std::vector<double> &, std::vector<double> &)> &system,
                      double x[3]) {
    // Starting at 1000 means a refit whose error is 1000 or more is never chosen, and -1 is
    // returned when nothing beats it.
    double best = 1000.0;
    int chosen = -1;
    std::vector<double> A, b;
    for (size_t i = 0; i < count; ++i) {
        A.clear();
        b.clear();
        // system fills A with three values per entry of b. A failed, empty or mis-sized system is
        // skipped, and A and b are cleared before each call.
        if (!system(i, A, b) || b.empty() || A.size() != 3 * b.size()) continue;
        double refit[3];
        const double e = PseudoInverseSolve(A.data(), b.data(), b.size(), refit);
        if (e < best) {
            best = e;
            chosen = int(i);
            // x is written only when a candidate improves on the best so far, so with a result of
            // -1 it keeps what the caller put there.
            std::copy(refit, refit + 3, x);
        }
        // The search stops at the first refit with error under 3, after it has been recorded if it
        // was the best. Later systems are not tried.
        if (e < 3.0) break;
    }
    return chosen;
}

}  // namespace clubsight
