// Pixel-format converters on 1280 x 1024 frames, plain and parallel, beside OpenCV and a plain per-pixel
// loop.
//
//   picto_convert_bench [benchmark flags]
//
// BayerRG8 to BGR8 and Mono12Packed to Mono8, as the viewer's display thread converts each displayed frame.
// Each figure is the median of 5 repetitions after a warm-up; its name says which baseline, measured in the
// same run on the same frame, the ratio is taken against. The fps column is the figure as frames a second.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <thread>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "bench/ratio_reporter.h"
#include "picto/pixel_format_convert.h"
#include "picto/pixel_format_convert_tbb.h"

namespace {

constexpr int kWidth = 1280, kHeight = 1024;
constexpr size_t kPixels = size_t(kWidth) * kHeight;

// A camera-like frame: a smooth scene with noise, so that no routine gains from constant data.
const std::vector<uint8_t> &bayerFrame() {
    static const std::vector<uint8_t> frame = [] {
        std::vector<uint8_t> f(kPixels);
        std::mt19937 rng(1);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                f[size_t(y) * kWidth + x] = uint8_t((x / 5 + y / 4) + (rng() & 15));
        return f;
    }();
    return frame;
}

const std::vector<uint8_t> &mono12PackedFrame() {
    static const std::vector<uint8_t> frame = [] {
        std::vector<uint8_t> f(kPixels * 3 / 2);
        std::mt19937 rng(2);
        for (auto &b : f)
            b = uint8_t(rng());
        return f;
    }();
    return frame;
}

void countFrames(benchmark::State &st) {
    st.counters["fps"] = benchmark::Counter(double(st.iterations()), benchmark::Counter::kIsRate);
}

// BayerRG8 to BGR8.
template <class C> void bayerOurs(benchmark::State &st) {
    std::vector<uint8_t> out(kPixels * 3);
    for (auto _ : st) {
        C::ConvertBAYRG8ToBGR8(bayerFrame().data(), out.data(), kWidth, kHeight);
        benchmark::DoNotOptimize(out.data());
    }
    countFrames(st);
}

void bayerOpenCv(benchmark::State &st) {
    const cv::Mat in(kHeight, kWidth, CV_8UC1, const_cast<uint8_t *>(bayerFrame().data()));
    cv::Mat out(kHeight, kWidth, CV_8UC3);
    // OpenCV names the pattern by the second row: PFNC BayerRG is its BayerBG.
    for (auto _ : st) {
        cv::cvtColor(in, out, cv::COLOR_BayerBG2BGR);
        benchmark::DoNotOptimize(out.data);
    }
    countFrames(st);
}

// Bilinear demosaicing written the obvious way: every pixel looks up its 3 x 3 neighbourhood.
void bayerLoop(benchmark::State &st) {
    std::vector<uint8_t> out(kPixels * 3);
    const uint8_t *in = bayerFrame().data();
    const auto at = [&](int x, int y) {
        x = x < 0 ? -x : x >= kWidth ? 2 * kWidth - 2 - x : x;
        y = y < 0 ? -y : y >= kHeight ? 2 * kHeight - 2 - y : y;
        return int(in[size_t(y) * kWidth + x]);
    };
    for (auto _ : st) {
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const int side = (at(x - 1, y) + at(x + 1, y) + at(x, y - 1) + at(x, y + 1) + 2) / 4;
                const int diagonal =
                    (at(x - 1, y - 1) + at(x + 1, y - 1) + at(x - 1, y + 1) + at(x + 1, y + 1) + 2) / 4;
                const int along = (at(x - 1, y) + at(x + 1, y) + 1) / 2,
                          across = (at(x, y - 1) + at(x, y + 1) + 1) / 2;
                int r, g, b;
                if ((x & 1) == (y & 1)) {  // R at even, even; B at odd, odd
                    g = side;
                    r = (y & 1) ? diagonal : at(x, y);
                    b = (y & 1) ? at(x, y) : diagonal;
                } else {
                    g = at(x, y);
                    r = (y & 1) ? across : along;
                    b = (y & 1) ? along : across;
                }
                uint8_t *o = &out[(size_t(y) * kWidth + x) * 3];
                o[0] = uint8_t(b);
                o[1] = uint8_t(g);
                o[2] = uint8_t(r);
            }
        benchmark::DoNotOptimize(out.data());
    }
    countFrames(st);
}

// Mono12Packed to Mono8.
template <class C> void packedOurs(benchmark::State &st) {
    std::vector<uint8_t> out(kPixels);
    for (auto _ : st) {
        C::ConvertMonoPackedToMono8(mono12PackedFrame().data(), mono12PackedFrame().size(), out.data());
        benchmark::DoNotOptimize(out.data());
    }
    countFrames(st);
}

// OpenCV has no packed-mono conversion; seen as three-channel pixels, the top bytes are channels 0 and 2.
void packedOpenCv(benchmark::State &st) {
    const cv::Mat in(1, int(kPixels / 2), CV_8UC3, const_cast<uint8_t *>(mono12PackedFrame().data()));
    cv::Mat out(1, int(kPixels / 2), CV_8UC2);
    const int pairs[] = {0, 0, 2, 1};
    for (auto _ : st) {
        cv::mixChannels(&in, 1, &out, 1, pairs, 2);
        benchmark::DoNotOptimize(out.data);
    }
    countFrames(st);
}

void packedLoop(benchmark::State &st) {
    std::vector<uint8_t> out(kPixels);
    const uint8_t *in = mono12PackedFrame().data();
    for (auto _ : st) {
        for (size_t i = 0; i < kPixels; ++i)
            out[i] = in[i / 2 * 3 + (i & 1) * 2];
        benchmark::DoNotOptimize(out.data());
    }
    countFrames(st);
}

#define CONVERT_BENCH(name, fn)                                                                              \
    benchmark::RegisterBenchmark(name, fn)                                                                   \
        ->Unit(benchmark::kMicrosecond)                                                                      \
        ->MinWarmUpTime(0.2)                                                                                 \
        ->Repetitions(5)                                                                                     \
        ->ReportAggregatesOnly(true)

void registerAll() {
    // Each figure beside one baseline; a figure compared with two baselines is measured twice.
    CONVERT_BENCH("BM_BayerRG8_Plain_vs_cvtColor", bayerOurs<CPixelFormatConvert>);
    CONVERT_BENCH("BM_BayerRG8_Plain_vs_cvtColorBaseline", bayerOpenCv);
    CONVERT_BENCH("BM_BayerRG8_Tbb_vs_cvtColor", bayerOurs<CPixelFormatConvertTBB>);
    CONVERT_BENCH("BM_BayerRG8_Tbb_vs_cvtColorBaseline", bayerOpenCv);
    CONVERT_BENCH("BM_BayerRG8_Plain_vs_loop", bayerOurs<CPixelFormatConvert>);
    CONVERT_BENCH("BM_BayerRG8_Plain_vs_loopBaseline", bayerLoop);
    CONVERT_BENCH("BM_BayerRG8_Tbb_vs_loop", bayerOurs<CPixelFormatConvertTBB>);
    CONVERT_BENCH("BM_BayerRG8_Tbb_vs_loopBaseline", bayerLoop);
    CONVERT_BENCH("BM_Mono12Packed_Plain_vs_OpenCV", packedOurs<CPixelFormatConvert>);
    CONVERT_BENCH("BM_Mono12Packed_Plain_vs_OpenCVBaseline", packedOpenCv);
    CONVERT_BENCH("BM_Mono12Packed_Tbb_vs_OpenCV", packedOurs<CPixelFormatConvertTBB>);
    CONVERT_BENCH("BM_Mono12Packed_Tbb_vs_OpenCVBaseline", packedOpenCv);
    CONVERT_BENCH("BM_Mono12Packed_Plain_vs_loop", packedOurs<CPixelFormatConvert>);
    CONVERT_BENCH("BM_Mono12Packed_Plain_vs_loopBaseline", packedLoop);
    CONVERT_BENCH("BM_Mono12Packed_Tbb_vs_loop", packedOurs<CPixelFormatConvertTBB>);
    CONVERT_BENCH("BM_Mono12Packed_Tbb_vs_loopBaseline", packedLoop);
}

}  // namespace

int main(int argc, char **argv) {
    registerAll();
    benchmark::Initialize(&argc, argv);
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.summary();
    std::printf(
        "(one 1280 x 1024 frame per iteration; a ratio below 1 is faster than its baseline; a display\n"
        " at 60 Hz leaves 16667 us a frame, at 30 Hz 33333 us; OpenCV ran on up to %d threads, oneTBB on\n"
        " up to %d)\n",
        cv::getNumThreads(), int(std::thread::hardware_concurrency()));
    benchmark::Shutdown();
    return 0;
}
