// The cost of one full shot from the scene kit, beside OpenCV drawing and blurring the same pixels.
//
//   scene_bench [benchmark flags]
//
// A shot is what a test of the shot sequence renders: the two search frames of the resting ball, 12 shot
// windows per sensor and the 14 multi-ball and 14 club-head windows per sensor. The baseline fills the same
// windows with the mat, draws the ball's disc with cv::circle (anti-aliased) where the truth puts it and
// smooths each window with a 5 x 5 cv::GaussianBlur. Each figure is the median of 5 repetitions after a
// warm-up, shown beside its baseline and the ratio.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "bench/ratio_reporter.h"
#include "lmscene/scene.h"

namespace {

const lmscene::Scene &scene() {
    static const lmscene::Scene s{lmscene::SceneSpec{}};
    return s;
}

std::vector<lmscene::Frame> renderShot(const lmscene::Scene &s) {
    std::vector<lmscene::Frame> frames;
    for (int sensor = 0; sensor < 2; ++sensor) {
        frames.push_back(s.readyFrame(sensor));
        for (int i = 0; i < s.shotImagesPerSensor(); ++i) frames.push_back(s.shotFrame(sensor, i));
        for (int i = 0; i < s.spec().capture.multiBallImages; ++i) {
            frames.push_back(s.multiBallFrame(sensor, i));
            frames.push_back(s.clubHeadFrame(sensor, i));
        }
    }
    return frames;
}

void BM_RenderShot(benchmark::State &st) {
    size_t pixels = 0;
    for (auto _ : st) {
        const std::vector<lmscene::Frame> frames = renderShot(scene());
        pixels = 0;
        for (const lmscene::Frame &f : frames) pixels += f.image.total();
        benchmark::DoNotOptimize(pixels);
    }
    st.counters["pixels"] = double(pixels);
}

void BM_RenderShotBaseline(benchmark::State &st) {
    // The windows and the ball's place in each, taken from one render of the shot.
    struct Job {
        cv::Size size;
        cv::Point2d ball;
        double radius;
    };
    std::vector<Job> jobs;
    for (const lmscene::Frame &f : renderShot(scene()))
        jobs.push_back({f.image.size(), {f.truth.ball.discU - f.truth.window.x, f.truth.ball.discV - f.truth.window.y},
                        f.truth.ball.discRadius});
    for (auto _ : st) {
        for (const Job &j : jobs) {
            cv::Mat m(j.size, CV_8UC1, cv::Scalar(18));
            constexpr int kShift = 4;  // sub-pixel centre, as the kit places it
            cv::circle(m, {int(std::lround(j.ball.x * 16)), int(std::lround(j.ball.y * 16))},
                       int(std::lround(j.radius * 16)), cv::Scalar(210), cv::FILLED, cv::LINE_AA, kShift);
            cv::GaussianBlur(m, m, {5, 5}, 1.0);
            benchmark::DoNotOptimize(m.data);
        }
    }
}

#define SCENE_BENCH(fn) \
    BENCHMARK(fn)->Unit(benchmark::kMicrosecond)->MinWarmUpTime(0.5)->Repetitions(5)->ReportAggregatesOnly(true)
SCENE_BENCH(BM_RenderShot);
SCENE_BENCH(BM_RenderShotBaseline);

}  // namespace

int main(int argc, char **argv) {
    return bench::runWithRatios(argc, argv,
                                "(one shot: 2 search frames, 24 shot windows, 28 multi-ball and 28 club-head windows)");
}
