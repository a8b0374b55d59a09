// The swing-axis search's parts: chunks and task shares that evaluate every quad once, the bounds of a
// pivot candidate, the candidates' order, the refinement's choice and the pseudo-inverse.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <random>

#include <tbb/task_arena.h>

#include "clubsight/least_squares.h"
#include "clubsight/spin_axis_search.h"

namespace {

using namespace clubsight;

// Checks the swing-axis search's helpers one by one. ForEachQuadInChunks is driven with three
// callbacks, a chunk's start, each quad with its slot, and the chunk's end, inside arenas of
// different sizes, and every quad must be seen exactly once. QuadShare must split a chunk into
// contiguous, balanced task ranges. KeepPivotCandidate's bounds, OrderSpinAxisCandidates' order
// and ChooseRefinedAxis's walk are traced on hand-made inputs. PseudoInverseSolve is compared with
// OpenCV's SVD solve on full-rank and rank-deficient systems.
TEST(SpinAxisSearch, EveryQuadIsEvaluatedOnceInItsChunkWhateverTheWorkers) {
    struct Case {
        size_t quads;
        size_t chunks;
        size_t lastQuadChunk;
    };
    // Each case is a quad count, the chunk count QuadChunkCount must report, and the chunk holding
    // the last quad. The cases sit at a chunk boundary: at 262144 two chunks are reported while
    // the last quad still falls in chunk 0, and at 262145 it moves to chunk 1.
    const Case cases[] = {{5, 1, 0}, {262143, 1, 0}, {262144, 2, 0}, {262145, 2, 1}};
    // One worker, two and the automatic count must give the same chunks and slots.
    for (int workers : {1, 2, tbb::task_arena::automatic})
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << c.quads << " quads, workers " << workers);
            EXPECT_EQ(QuadChunkCount(c.quads), c.chunks);
            // Atomic counters, because the per-quad callback may run on several threads at once.
            const auto counts = std::make_unique<std::atomic<int>[]>(c.quads);
            std::vector<int> chunkOf(c.quads, -1);
            std::vector<size_t> chunkSizes;
            size_t chunkFirst = 0;
            std::atomic<bool> slotsRight{true};
            tbb::task_arena arena(workers);
            arena.execute([&] {
                // The start callback writes chunkFirst and chunkSizes without a lock, and the
                // per-quad callback reads them, so the test relies on each chunk's start running
                // before any of its quads.
                ForEachQuadInChunks(
                    c.quads,
                    [&](size_t first, size_t count) {
                        chunkFirst = first;
                        chunkSizes.push_back(count);
                    },
                    [&](size_t q, size_t slot) {
                        counts[q].fetch_add(1);
                        // The size minus one is the index of the chunk whose start callback ran
                        // last.
                        chunkOf[q] = int(chunkSizes.size()) - 1;  // each quad writes only its own entry
                        // A quad's slot is its offset in its chunk: in a chunk starting at F, quad
                        // F + 3 must get slot 3, and no slot may reach kQuadsPerChunk.
                        if (slot != q - chunkFirst || slot >= kQuadsPerChunk) slotsRight = false;
                    },
                    [&](size_t first, size_t count) {
                        EXPECT_EQ(first, chunkFirst);
                        EXPECT_EQ(count, chunkSizes.back());
                    });
            });
            EXPECT_EQ(chunkSizes.size(), c.chunks);
            EXPECT_TRUE(slotsRight);
            size_t wrong = 0;
            for (size_t q = 0; q < c.quads; ++q)
                wrong += counts[q].load() != 1;
            EXPECT_EQ(wrong, 0u);
            EXPECT_EQ(size_t(chunkOf[c.quads - 1]), c.lastQuadChunk);
        }
}

TEST(SpinAxisSearch, TaskSharesCoverAChunkContiguously) {
    // Chunk sizes from empty to full, including ones smaller than the number of tasks, where some
    // shares must be empty.
    for (size_t n : {size_t(0), size_t(1), size_t(5), size_t(7), size_t(8), size_t(9), size_t(17),
                     kQuadsPerChunk - 1, kQuadsPerChunk}) {
        SCOPED_TRACE(testing::Message() << n << " quads");
        size_t next = 0, largest = 0, smallest = n;
        for (int t = 0; t < kTasksPerChunk; ++t) {
            // Shares are half-open ranges, and each must begin where the previous one ended.
            const auto [first, last] = QuadShare(n, t);
            EXPECT_EQ(first, next);
            EXPECT_LE(first, last);
            largest = std::max(largest, last - first);
            smallest = std::min(smallest, last - first);
            next = last;
        }
        EXPECT_EQ(next, n);
        EXPECT_LE(largest - smallest, 1u);  // balanced
        // Task indexes outside 0 to kTasksPerChunk - 1 get an empty share.
        EXPECT_EQ(QuadShare(n, kTasksPerChunk).first, QuadShare(n, kTasksPerChunk).second);
        EXPECT_EQ(QuadShare(n, -1).first, QuadShare(n, -1).second);
    }
}

TEST(SpinAxisSearch, PivotBoundsAreInclusive) {
    const double ball[3] = {10.0, -20.0, 30.0};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double fitError, height, lateral;  // pivot = ball + (lateral, -height, 0) for v = 1
        int v;
        bool kept;
    };
    // Kept means a height of 700 to 2000 inclusive, a fit error of at most 10 and a distance to
    // the ball of at most 2800. For 1680 and 2240 the distance is sqrt(1680² + 2240²) = 2800
    // exactly. A NaN error and an axis index of 3 are refused.
    const Case cases[] = {
        {0.0, 699.9, 0.0, 1, false},
        {0.0, 700.0, 0.0, 1, true},
        {0.0, 2000.0, 0.0, 1, true},
        {0.0, 2000.1, 0.0, 1, false},
        {10.0, 1000.0, 0.0, 1, true},
        {10.001, 1000.0, 0.0, 1, false},
        {0.0, 1600.0, 2400.0, 1, false},  // distance 2884
        {0.0, 2000.0, 1959.59, 1, true},  // distance 2799.99
        {0.0, 1680.0, 2240.0, 1, true},   // distance exactly 2800
        {0.0, 1680.0, 2240.01, 1, false},
        {nan, 1000.0, 0.0, 1, false},
        {0.0, 1000.0, 0.0, 3, false},
        // Along another axis the height is measured there: v = 0 sees the lateral offset.
        {0.0, 1000.0, 800.0, 0, true},
        {0.0, 1000.0, 600.0, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "e " << c.fitError << " h " << c.height << " lateral " << c.lateral << " v " << c.v);
        // The height goes in as a negative y offset, so for v = 1 the pivot lies at a smaller y
        // than the ball.
        const double x[3] = {ball[0] + c.lateral, ball[1] - c.height, ball[2]};
        EXPECT_EQ(KeepPivotCandidate(c.fitError, x, ball, c.v), c.kept);
    }
}

// Sets only what the ordering reads: the id, the number of inliers, position[1] and the fit error.
ClubSpinAxis3D candidate(int id, size_t inliers, double height, float fitError) {
    ClubSpinAxis3D c;
    c.id = id;
    c.inliers.resize(inliers);
    c.position[1] = height;
    c.fitError = fitError;
    return c;
}

TEST(SpinAxisSearch, CandidatesGoMostSupportedFirstThenHighest) {
    std::vector<ClubSpinAxis3D> list{candidate(0, 2, -900.0, 0.1f), candidate(1, 3, -800.0, 5.0f),
                                     candidate(2, 2, 1100.0, 2.0f), candidate(3, 3, -1200.0, 9.0f),
                                     candidate(4, 2, -1000.0, 0.0f)};
    // Three inliers come before two. Within each count the larger |position[1]| comes first: 1200
    // before 800, then 1100, 1000, 900, giving the order 3, 1, 2, 4, 0.
    OrderSpinAxisCandidates(list, 1);
    std::vector<int> ids;
    for (const ClubSpinAxis3D &c : list)
        ids.push_back(c.id);
    // |position[1]| decides among equal counts, whatever its sign and the fit.
    EXPECT_EQ(ids, (std::vector<int>{3, 1, 2, 4, 0}));
}

/// A refit system of mean squared residual a²·k/rows with x = 0: k rows x = ±a, the rest fit exactly.
void system(double a, int rows, std::vector<double> &A, std::vector<double> &b) {
    // Rows 0 and 1 both read x0 = ±a, so x0 = 0 leaves a residual of a on each. Rows from 2 on
    // alternate (0,0,1) and (0,1,0) with b = 0 and fit exactly. For a = 50 and 5 rows the error is
    // 2·2500/5 = 1000.
    A = {1, 0, 0, 1, 0, 0};
    b = {-a, a};
    for (int r = 2; r < rows; ++r) {
        const double row[3] = {0, double(r % 2), double(1 - r % 2)};
        A.insert(A.end(), row, row + 3);
        b.push_back(0.0);
    }
}

TEST(SpinAxisSearch, RefinementStopsBelowThreeAndNeverTakesAThousand) {
    struct Fit {
        double a;  // residual of two of five rows: error a² · 2 / 5; a < 0 skips the candidate
    };
    struct Case {
        std::vector<Fit> fits;
        int chosen;
        int built;  // systems asked for
    };
    // With a² = error·5/2 these give errors of exactly 2, 4 and 5.
    const double two = std::sqrt(2.0 * 5 / 2), four = std::sqrt(4.0 * 5 / 2), five = std::sqrt(5.0 * 5 / 2);
    // The last cases give errors of 1000 and 1440, and both are refused, so an error of exactly
    // 1000 does not count as acceptable.
    const Case cases[] = {
        {{{two}, {0.0}}, 0, 1},    // the first below 3 ends the walk
        {{{five}, {0.0}}, 1, 2},   // above 3 the walk goes on to a better one
        {{{four}, {five}}, 0, 2},  // and keeps the best it saw
        {{{-1}, {two}}, 1, 2},     // a skipped candidate counts for nothing
        {{{50.0}}, -1, 1},         // exactly 1000
        {{{60.0}, {-1}}, -1, 2},   // 1440
        {{}, -1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.fits.size() << " candidates, expected " << c.chosen);
        int built = 0;
        // The 7s show that x is left untouched when no candidate is chosen.
        double x[3] = {7, 7, 7};
        const int chosen = ChooseRefinedAxis(
            c.fits.size(),
            [&](size_t i, std::vector<double> &A, std::vector<double> &b) {
                ++built;
                // A refused build is still counted in built, but that candidate is never solved or
                // compared.
                if (c.fits[i].a < 0) return false;
                system(c.fits[i].a, 5, A, b);
                return true;
            },
            x);
        EXPECT_EQ(chosen, c.chosen);
        EXPECT_EQ(built, c.built);
        if (chosen >= 0) {
            EXPECT_NEAR(x[0], 0.0, 1e-12);
        } else {
            EXPECT_EQ(x[0], 7.0);
        }
    }
    std::vector<double> A, b;
    system(50.0, 5, A, b);
    double x[3];
    // The direct solve of the a = 50 system gives exactly 1000, so the refusal above comes from
    // the threshold and not from rounding.
    EXPECT_EQ(PseudoInverseSolve(A.data(), b.data(), 5, x), 1000.0);
}

TEST(SpinAxisSearch, PseudoInverseMatchesSvdSolveAndGivesTheLeastNorm) {
    std::mt19937 random(3);
    std::normal_distribution<double> g(0.0, 1.0);
    struct Case {
        const char *name;
        int rows;
        int rank;  // columns made dependent below 3
    };
    const Case cases[] = {{"4 x 3", 4, 3},
                          {"12 x 3", 12, 3},
                          {"4 x 3 of rank 2", 4, 2},
                          {"6 x 3 of rank 1", 6, 1},
                          {"zero", 4, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (int trial = 0; trial < 20; ++trial) {
            cv::Mat A(c.rows, 3, CV_64F), b(c.rows, 1, CV_64F);
            for (int r = 0; r < c.rows; ++r) {
                const double u = g(random), w = g(random);
                // For rank 2, column 2 is column 0 minus column 1. For rank 1, column 1 is twice
                // column 0 and column 2 is its negative. Rank 0 is all zeros.
                A.at<double>(r, 0) = c.rank >= 1 ? u : 0.0;
                A.at<double>(r, 1) = c.rank >= 2 ? w : 2.0 * A.at<double>(r, 0);
                A.at<double>(r, 2) = c.rank >= 3 ? g(random) : A.at<double>(r, 0) - A.at<double>(r, 1);
                b.at<double>(r) = 100.0 * g(random);
            }
            cv::Mat expected;
            // SVD solving gives the least-squares solution of least norm, so on rank-deficient
            // systems the check also pins down which of the many minimisers is returned.
            cv::solve(A, b, expected, cv::DECOMP_SVD);
            double x[3];
            const double e = PseudoInverseSolve(A.ptr<double>(), b.ptr<double>(), size_t(c.rows), x);
            const cv::Mat got(3, 1, CV_64F, x);
            EXPECT_LT(cv::norm(got - expected), 1e-9 * (1.0 + cv::norm(expected)));
            const cv::Mat r = A * got - b;
            // The returned value is the mean squared residual |Ax − b|² / rows.
            EXPECT_NEAR(e, r.dot(r) / c.rows, 1e-9 * (1.0 + e));
        }
    }
    double x[3] = {1, 1, 1};
    // With no rows the error is 0 and x is set to zero.
    EXPECT_EQ(PseudoInverseSolve(nullptr, nullptr, 0, x), 0.0);
    EXPECT_EQ(cv::Vec3d(x[0], x[1], x[2]), cv::Vec3d(0, 0, 0));
}

}  // namespace
