// Find-ball of the processing engine beside OpenCV's Hough transform on the same scene-kit images.
//
//   r8process_bench [benchmark flags]
//
// Figures: one 1280 x 1024 preview (the whole ready rectangle), one 416 x 300 shot window, and a shot's 24
// windows (12 per sensor) found by a oneTBB parallel loop as the SDK runs it. Baselines: cv::HoughCircles
// (dp 1, minimum distance 40, Canny 150, accumulator 25, radii 15 to 40) on the same preview, the same
// window, and the 24 windows one after another. Each figure is the median of 5 repetitions after a
// warm-up, shown beside its baseline and the ratio (below 1: the engine is faster).
#include <benchmark/benchmark.h>

#include <vector>

#include <opencv2/imgproc.hpp>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "bench/ratio_reporter.h"
#include "lmscene/scene.h"
#include "r8process/kt_r8_process_hd.h"

namespace {

struct Images {
    cv::Mat preview;
    std::vector<cv::Mat> windows;
};

const Images &images() {
    static const Images all = [] {
        lmscene::SceneSpec spec;
        spec.ball.speedMps = 40;
        spec.club.speedMps = 40 / 1.48;
        const lmscene::Scene scene(spec);
        Images i;
        i.preview = scene.readyFrame(0).image.clone();
        for (int s = 0; s < 2; ++s)
            for (int k = 0; k < scene.shotImagesPerSensor(); ++k)
                i.windows.push_back(scene.shotFrame(s, k).image.clone());
        return i;
    }();
    return all;
}

CKtR8ProcessHD &engine() {
    static CKtR8ProcessHD e;
    return e;
}

FBResult find(const cv::Mat &m, const CRect &region) {
    TBallList balls;
    return engine().KtFindBall(m.data, m.cols, m.rows, 1, balls, nullptr, 35, 40, 40, 62, 62, region, 0);
}

size_t hough(const cv::Mat &m) {
    std::vector<cv::Vec3f> circles;
    cv::HoughCircles(m, circles, cv::HOUGH_GRADIENT, 1.0, 40, 150, 25, 15, 40);
    return circles.size();
}

void BM_FindBallPreview(benchmark::State &st) {
    for (auto _ : st)
        benchmark::DoNotOptimize(find(images().preview, CRect{80, 80, 1200, 944}));
}
void BM_FindBallPreviewBaseline(benchmark::State &st) {
    const cv::Mat roi = images().preview(cv::Rect(80, 80, 1120, 864));
    for (auto _ : st)
        benchmark::DoNotOptimize(hough(roi));
}

void BM_FindBallWindow(benchmark::State &st) {
    for (auto _ : st)
        benchmark::DoNotOptimize(find(images().windows[4], CRect{}));
}
void BM_FindBallWindowBaseline(benchmark::State &st) {
    for (auto _ : st)
        benchmark::DoNotOptimize(hough(images().windows[4]));
}

void BM_FindBall24Parallel(benchmark::State &st) {
    const auto &w = images().windows;
    std::vector<FBResult> results(w.size());
    for (auto _ : st) {
        tbb::parallel_for(tbb::blocked_range<size_t>(0, w.size()), [&](const tbb::blocked_range<size_t> &r) {
            for (size_t i = r.begin(); i != r.end(); ++i)
                results[i] = find(w[i], CRect{});
        });
        benchmark::DoNotOptimize(results.data());
    }
}
void BM_FindBall24ParallelBaseline(benchmark::State &st) {
    for (auto _ : st)
        for (const cv::Mat &m : images().windows)
            benchmark::DoNotOptimize(hough(m));
}

#define ENGINE_BENCH(fn)                                                                                     \
    BENCHMARK(fn)                                                                                            \
        ->Unit(benchmark::kMicrosecond)                                                                      \
        ->MinWarmUpTime(0.3)                                                                                 \
        ->Repetitions(5)                                                                                     \
        ->ReportAggregatesOnly(true)
ENGINE_BENCH(BM_FindBallPreview);
ENGINE_BENCH(BM_FindBallPreviewBaseline);
ENGINE_BENCH(BM_FindBallWindow);
ENGINE_BENCH(BM_FindBallWindowBaseline);
ENGINE_BENCH(BM_FindBall24Parallel);
ENGINE_BENCH(BM_FindBall24ParallelBaseline);

}  // namespace

int main(int argc, char **argv) {
    return bench::runWithRatios(argc, argv, "ratio = engine / cv::HoughCircles on the same images");
}
