// The swing-axis search on rendered swings of 10, 20 and 30 frame pairs, with 8 tasks per chunk beside
// the same call in a one-thread task arena; and one quad's pseudo-inverse beside cv::solve with
// cv::DECOMP_SVD on the same 4 x 3 systems.
//
//   clubsight_axis_bench [benchmark flags]
//
// The swings are the scene kit's (driver, 42 m/s): the last 13 ms of the downswing cut into 10, 20 or 30
// images per sensor, the last two after impact. Each figure is the median of 5 repetitions after a
// warm-up. The search's figure is the whole FindClubSpinAxis call, its one result buffer of 262,144
// records, the inlier selection and the refinement included; quads per second are its "quads/s"
// counter. The solves are the 20-pair swing's first quads' systems (up to 256) per iteration.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include <opencv2/core.hpp>
#include <tbb/task_arena.h>

#include "bench/ratio_reporter.h"
#include "clubsight/club_geometry.h"
#include "clubsight/least_squares.h"
#include "swing_front.h"

namespace {

const int kPairs[] = {10, 20, 30};

lmscene::SceneSpec spec(int pairs) {
    lmscene::SceneSpec s;
    s.club.speedMps = 42.0;
    s.swing.enabled = true;
    s.swing.images = pairs;
    // The same 13 ms of the downswing, more finely cut: the last two images after impact.
    s.capture.multiBallFps = pairs * 1000 / 13;
    const double periodUs = 1e6 / s.capture.multiBallFps;
    s.swing.firstUs = -periodUs * (pairs - 2) - 0.5 * periodUs;
    return s;
}

struct Swing {
    lmscene::Scene scene;
    clubtest::SwingFront front;
    explicit Swing(int pairs) : scene(spec(pairs)), front(scene) {}
};

const Swing &swing(int pairs) {
    static std::map<int, std::unique_ptr<Swing>> made;
    auto &s = made[pairs];
    if (!s) s = std::make_unique<Swing>(pairs);
    return *s;
}

void search(benchmark::State &st, int pairs, bool oneThread) {
    const Swing &s = swing(pairs);
    clubtest::SwingTracker tracker(clubtest::settingFor(s.scene.spec().rig));
    tbb::task_arena arena(oneThread ? 1 : tbb::task_arena::automatic);
    for (auto _ : st) {
        ClubSpinAxis3D axis;
        arena.execute([&] {
            benchmark::DoNotOptimize(tracker.FindClubSpinAxis(s.front.areas[0], s.front.areas[1], axis));
        });
    }
    st.counters["quads"] = double(s.front.quadCount());
    st.counters["quads/s"] =
        benchmark::Counter(double(s.front.quadCount()), benchmark::Counter::kIsIterationInvariantRate);
}

/// The four shaft planes of a swing's first quads, as the search builds them.
struct Systems {
    std::vector<std::array<double, 12>> A;
    std::vector<std::array<double, 4>> b;
};

const Systems &systems() {
    static const Systems made = [] {
        Systems out;
        const Swing &s = swing(20);
        const ClubTrackerSetting setting = clubtest::settingFor(s.scene.spec().rig);
        cv::Mat K[2], Rt[2], O[2], M[2];
        CameraPoseFromCalibration(setting.masterCalibration, K[0], Rt[0], O[0]);
        CameraPoseFromCalibration(setting.slaveCalibration, K[1], Rt[1], O[1]);
        for (int c = 0; c < 2; ++c)
            M[c] = Rt[c] * K[c].inv(cv::DECOMP_LU);
        const auto &areas = s.front.areas;
        for (size_t i = 0; i < areas[0].size() && out.A.size() < 256; ++i)
            for (size_t j = i + 1; j < areas[0].size() && out.A.size() < 256; ++j) {
                if (areas[0][i]->lines.empty() || areas[0][j]->lines.empty() || areas[1][i]->lines.empty() ||
                    areas[1][j]->lines.empty())
                    continue;
                std::array<double, 12> A;
                std::array<double, 4> b;
                const std::pair<int, size_t> rows[4] = {{0, i}, {0, j}, {1, i}, {1, j}};
                bool ok = true;
                for (int r = 0; r < 4; ++r) {
                    const auto [c, frame] = rows[r];
                    cv::Mat n;
                    ok = ok && LinePlaneNormal(n, areas[c], int(frame), areas[c][frame]->lines[0].val, M[c]);
                    if (!ok) break;
                    for (int k = 0; k < 3; ++k)
                        A[size_t(3 * r + k)] = n.at<double>(k);
                    b[size_t(r)] = n.dot(O[c]);
                }
                if (!ok) continue;
                out.A.push_back(A);
                out.b.push_back(b);
            }
        return out;
    }();
    return made;
}

void BM_PseudoInverse(benchmark::State &st) {
    const Systems &s = systems();
    for (auto _ : st)
        for (size_t i = 0; i < s.A.size(); ++i) {
            double x[3];
            benchmark::DoNotOptimize(clubsight::PseudoInverseSolve(s.A[i].data(), s.b[i].data(), 4, x));
            benchmark::DoNotOptimize(x);
        }
    st.counters["systems"] = double(s.A.size());
}

void BM_PseudoInverseBaseline(benchmark::State &st) {
    const Systems &s = systems();
    cv::Mat x;
    for (auto _ : st)
        for (size_t i = 0; i < s.A.size(); ++i) {
            const cv::Mat A(4, 3, CV_64F, const_cast<double *>(s.A[i].data()));
            const cv::Mat b(4, 1, CV_64F, const_cast<double *>(s.b[i].data()));
            cv::solve(A, b, x, cv::DECOMP_SVD);
            benchmark::DoNotOptimize(x.data);
        }
}

#define AXIS_BENCH(b)                                                                                        \
    (b)->Unit(benchmark::kMicrosecond)->MinWarmUpTime(0.2)->Repetitions(5)->ReportAggregatesOnly(true)

}  // namespace

int main(int argc, char **argv) {
    for (int pairs : kPairs) {
        const std::string name = "BM_QuadSearch" + std::to_string(pairs) + "Pairs";
        AXIS_BENCH(benchmark::RegisterBenchmark(name.c_str(),
                                                [pairs](benchmark::State &st) { search(st, pairs, false); }));
        AXIS_BENCH(benchmark::RegisterBenchmark((name + "Baseline").c_str(),
                                                [pairs](benchmark::State &st) { search(st, pairs, true); }));
    }
    AXIS_BENCH(benchmark::RegisterBenchmark("BM_PseudoInverse", BM_PseudoInverse));
    AXIS_BENCH(benchmark::RegisterBenchmark("BM_PseudoInverseBaseline", BM_PseudoInverseBaseline));
    std::string note = "(quad search: 8 tasks per chunk against a one-thread arena; quads per swing:";
    for (int pairs : kPairs)
        note += " " + std::to_string(pairs) + " pairs " + std::to_string(swing(pairs).front.quadCount());
    note += "; pseudo-inverse: " + std::to_string(systems().A.size()) +
            " 4 x 3 systems per figure against cv::solve "
            "with cv::DECOMP_SVD)";
    return bench::runWithRatios(argc, argv, note.c_str());
}
