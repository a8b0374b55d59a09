// Blob labelling and triangulation, each beside OpenCV's routine on the same input.
//
//   picto_bench [benchmark flags]
//
// Each figure is the median of 5 repetitions after a warm-up, shown beside its baseline and the ratio.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include "bench/ratio_reporter.h"
#include "picto/labeling.h"
#include "picto/picto_core.h"

namespace {

// A thresholded marker board as the calibration tool labels it: eleven white discs, a frame of board edge
// and a sprinkle of small specks on black, 1280 x 1024.
const cv::Mat &board() {
    // The board is built once, on the first call, and kept, so every later call returns the same
    // pixels and neither labeling benchmark redraws it.
    static const cv::Mat image = [] {
        cv::Mat m = cv::Mat::zeros(1024, 1280, CV_8UC1);
        const int xs[] = {240, 500, 780, 1040}, ys[] = {250, 512, 770};
        for (int row = 0; row < 3; ++row)
            for (int i = 0; i < 4; ++i) {
                // The middle row skips its fourth slot: rows 0 and 2 take all four xs, row 1 takes
                // three, which makes 4 + 3 + 4 = 11 discs of radius 18.
                if (row == 1 && i == 3) continue;
                // The middle row is spaced 400 apart rather than by xs: i = 0, 1, 2 gives x = 240,
                // 640, 1040.
                const int x = row == 1 ? 240 + i * 400 : xs[i];
                cv::circle(m, {x, ys[row]}, 18, 255, cv::FILLED);
            }
        // Thickness 3 draws only the outline of the 980 x 720 rectangle, so the frame is one thin
        // ring, not a filled block.
        cv::rectangle(m, cv::Rect(150, 150, 980, 720), 255, 3);
        // A fixed seed puts the 3000 specks in the same places on every run, so both benchmarks
        // and repeated runs label identical input.
        std::mt19937 rng(1);
        std::uniform_int_distribution<int> x(0, 1279), y(0, 1023), r(0, 2);
        for (int i = 0; i < 3000; ++i) cv::circle(m, {x(rng), y(rng)}, r(rng), 255, cv::FILLED);
        return m;
    }();
    return image;
}

void BM_DoLabeling(benchmark::State &st) {
    // The labeling object and its filters are set up once outside the timed loop, so only
    // DoLabeling is measured.
    Labeling labeling;
    labeling.SetFilter(1, 0);
    labeling.SetFilter(3, 38);
    labeling.SetFilter(2, 38);
    labeling.SetFilter(5, 19);
    labeling.SetFilter(4, 19);
    labeling.SetFilter(8, 1);
    // DoNotOptimize keeps the labeling result alive so the call cannot be dropped as unused.
    for (auto _ : st) benchmark::DoNotOptimize(labeling.DoLabeling(board()));
}

void BM_DoLabelingBaseline(benchmark::State &st) {
    cv::Mat labels, stats, centroids;
    for (auto _ : st) {
        // Labels, stats and centroids are reused across iterations, so after the first pass the
        // measured cost is the labeling itself, with 8-connectivity.
        const int n = cv::connectedComponentsWithStats(board(), labels, stats, centroids, 8, CV_32S);
        benchmark::DoNotOptimize(n);
    }
}

// Two sensors and 1000 points seen by both, as the geometry tests build them.
struct Views {
    // For each sensor: K is the intrinsic matrix, R the transpose of the world-to-camera rotation,
    // C the centre, and P = K [Rwc | t] the projection.
    cv::Mat K1, R1, C1, K2, R2, C2, P1, P2;
    // One 3 x 1 homogeneous image point per scene point, scaled so its third entry is 1.
    std::vector<cv::Mat> p1, p2;
    cv::Mat uv1, uv2;   // 2 x N for OpenCV
};

const Views &views() {
    static const Views v = [] {
        Views w;
        // Builds a look-at frame: zc points from the centre toward (200, -100, 0), xc is
        // perpendicular to the world y axis and zc, and yc completes the frame; the rows of Rwc
        // are these axes, and t = -Rwc * centre makes P map world points to pixels.
        const auto sensor = [](cv::Vec3d centre, double f, cv::Mat &K, cv::Mat &R, cv::Mat &C, cv::Mat &P) {
            const cv::Vec3d zc = cv::normalize(cv::Vec3d(200, -100, 0) - centre);
            const cv::Vec3d xc = cv::normalize(cv::Vec3d(0, 1, 0).cross(zc));
            const cv::Vec3d yc = zc.cross(xc);
            const cv::Matx33d Rwc(xc[0], xc[1], xc[2], yc[0], yc[1], yc[2], zc[0], zc[1], zc[2]);
            // The principal point (640, 512) is the middle of a 1280 x 1024 image.
            const cv::Matx33d k(f, 0, 640, 0, f, 512, 0, 0, 1);
            const cv::Vec3d t = -(Rwc * centre);
            K = cv::Mat(k).clone();
            R = cv::Mat(Rwc.t()).clone();
            C = cv::Mat(centre).clone();
            cv::Mat Rt;
            cv::hconcat(cv::Mat(Rwc), cv::Mat(t), Rt);
            P = K * Rt;
        };
        sensor({150, -450, -2000}, 2400, w.K1, w.R1, w.C1, w.P1);
        sensor({250, 200, -2000}, 2410, w.K2, w.R2, w.C2, w.P2);
        std::mt19937 rng(2);
        // The box is centred on the look-at target: x 0..400 gives 200, y -250..50 gives -100 and
        // z -100..100 gives 0.
        std::uniform_real_distribution<double> x(0, 400), y(-250, 50), z(-100, 100);
        w.uv1.create(2, 1000, CV_64F);
        w.uv2.create(2, 1000, CV_64F);
        for (int i = 0; i < 1000; ++i) {
            const cv::Mat X = (cv::Mat_<double>(4, 1) << x(rng), y(rng), z(rng), 1.0);
            cv::Mat a = w.P1 * X, b = w.P2 * X;
            // Dividing by the third entry turns the projection into pixel coordinates with w = 1;
            // uv1 and uv2 take the first two entries of these normalised points.
            a /= a.at<double>(2);
            b /= b.at<double>(2);
            w.p1.push_back(a.clone());
            w.p2.push_back(b.clone());
            w.uv1.at<double>(0, i) = a.at<double>(0);
            w.uv1.at<double>(1, i) = a.at<double>(1);
            w.uv2.at<double>(0, i) = b.at<double>(0);
            w.uv2.at<double>(1, i) = b.at<double>(1);
        }
        return w;
    }();
    return v;
}

void BM_Coordinate2DTO3DPerPoint(benchmark::State &st) {
    const Views &v = views();
    cv::Mat X(3, 1, CV_64F);
    for (auto _ : st) {
        for (size_t i = 0; i < v.p1.size(); ++i) {
            // Reset per point so each call starts from the same error value.
            float error = 0;
            PictoCore::Coordinate2DTO3D(v.K1, v.R1, v.C1, v.p1[i], v.K2, v.R2, v.C2, v.p2[i], X, error);
            benchmark::DoNotOptimize(error);
        }
    }
    st.SetItemsProcessed(int64_t(st.iterations()) * int64_t(v.p1.size()));
    // kIsRate divides the total point count by the elapsed time, and kInvert turns that into time
    // per point.
    st.counters["us_per_point"] = benchmark::Counter(double(v.p1.size()) * double(st.iterations()),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_Coordinate2DTO3DPerPointBaseline(benchmark::State &st) {
    const Views &v = views();
    cv::Mat out;
    for (auto _ : st) {
        // One call triangulates all 1000 points, so one iteration covers the same work as one pass
        // of the per-point loop above.
        cv::triangulatePoints(v.P1, v.P2, v.uv1, v.uv2, out);
        benchmark::DoNotOptimize(out.data);
    }
    st.SetItemsProcessed(int64_t(st.iterations()) * int64_t(v.p1.size()));
}

// Each benchmark is warmed up for at least 0.2 s, then run 5 times, and only the aggregates across
// those runs are reported.
#define PICTO_BENCH(fn) BENCHMARK(fn)->Unit(benchmark::kMicrosecond)->MinWarmUpTime(0.2)->Repetitions(5)->ReportAggregatesOnly(true)
PICTO_BENCH(BM_DoLabeling);
PICTO_BENCH(BM_DoLabelingBaseline);
PICTO_BENCH(BM_Coordinate2DTO3DPerPoint);
PICTO_BENCH(BM_Coordinate2DTO3DPerPointBaseline);

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The summary is printed only after every benchmark has run.
    reporter.summary();
    std::printf("(triangulation figures are for 1000 points: divide by 1000 for one point)\n");
    benchmark::Shutdown();
    return 0;
}
