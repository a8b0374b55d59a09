// Benchmarks of the recorder: frames into the pool beside memcpy, and saves per format beside cv::imwrite.
//
// Each figure is the median of kRuns runs after one warm-up run, with the spread (max - min) of the runs.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "framestor/frame_stor_dlg.h"
#include "framestor/frame_storing.h"

namespace {

using Clock = std::chrono::steady_clock;
using D = CFrameStorDlg;
// Each benchmark loop runs kRuns + 1 times. Run 0 is the warm-up and is left out of the figures.
constexpr int kRuns = 5;

double usSince(Clock::time_point t0) { return std::chrono::duration<double, std::micro>(Clock::now() - t0).count(); }

struct Figures {
    double rate = 0;  // frames per second over the whole run
    double p50 = 0;   // microseconds per frame
    double p99 = 0;
};

// Takes latencies by value and sorts the copy. The rate is count * 1e6 / total µs. The 99th
// percentile index is min(n-1, n*99/100): 200 frames give index 198, and 60 frames give 59, the
// maximum. Latencies must be non-empty.
Figures figuresOf(std::vector<double> latencies, double totalUs) {
    std::sort(latencies.begin(), latencies.end());
    Figures f;
    f.rate = double(latencies.size()) * 1e6 / totalUs;
    f.p50 = latencies[latencies.size() / 2];
    f.p99 = latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
    return f;
}

struct Summary {
    double median = 0, spread = 0;
};
// The median is element size/2. With kRuns = 5 that is index 2 of 5, the middle. The spread is max
// minus min, and v must be non-empty.
Summary summarise(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v.back() - v.front()};
}

// Source frames rotate through a few buffers, as a camera's stream buffers do.
std::vector<std::vector<uint8_t>> sourceFrames(size_t bytes) {
    // The eight buffers get patterns offset by i * 7 (wrapping at 256 through the uint8_t cast),
    // so consecutive frames differ.
    std::vector<std::vector<uint8_t>> frames(8, std::vector<uint8_t>(bytes));
    for (size_t i = 0; i < frames.size(); ++i)
        for (size_t b = 0; b < bytes; ++b) frames[i][b] = uint8_t(b * 31 + i * 7);
    return frames;
}

// Each run builds a fresh recorder, sets the frame count and starts recording through its dialog.
// It then times each SetImageData call, checks how many records got a buffer, and finally times
// memcpy of the same frames into one preallocated block.
void benchSetImageData(const char *name, unsigned width, unsigned height, int pfnc, size_t bytes, int frameCount) {
    const auto frames = sourceFrames(bytes);
    // The pool holds one run and no more.
    const double poolMb = double(bytes) * frameCount / (1024.0 * 1024.0) + 1.0;
    // The variable is set before any recorder of this benchmark is constructed, and it is
    // overwritten for each frame size.
    setenv("QUILLON_FRAMESTOR_POOL_MB", std::to_string(poolMb).c_str(), 1);
    std::vector<double> oursRate, oursP50, oursP99, baseRate, baseP50, baseP99;
    // Committed up front, as the pool is (a vector's zeroing writes every page).
    std::vector<uint8_t> target(bytes * size_t(frameCount));
    int dropped = 0;
    // The warm-up run's figures are discarded, but a drop in it still counts toward the "FRAMES
    // DROPPED" header.
    for (int run = 0; run <= kRuns; ++run) {
        CFrameStoring recorder(width, height, pfnc);
        recorder.CreateRecordSettingDlg(nullptr);
        CFrameStorDlg &dialog = *recorder.GetRecordSettingDlg();
        dialog.SetControlText(D::IDC_FRAMES_RUN, std::to_string(frameCount));
        dialog.OnCommand(D::IDC_START_RECORDING);
        std::vector<double> ours(static_cast<size_t>(frameCount)), base(static_cast<size_t>(frameCount));
        auto t0 = Clock::now();
        for (int i = 0; i < frameCount; ++i) {
            auto t = Clock::now();
            recorder.SetImageData(frames[size_t(i) % frames.size()].data(), bytes, width, height, pfnc);
            ours[size_t(i)] = usSince(t);
        }
        const double oursTotal = usSince(t0);
        size_t stored = 0;
        // A record with a null buffer counts as not stored. Any run that stores fewer frames than
        // it sent is counted as a drop.
        for (const CImgInfo &r : recorder.GetRecords()) stored += r.buffer != nullptr;
        if (stored != size_t(frameCount)) ++dropped;
        t0 = Clock::now();
        for (int i = 0; i < frameCount; ++i) {
            auto t = Clock::now();
            // Each frame goes to its own slot of target, so the baseline fills fresh memory frame
            // after frame as the pool does.
            std::memcpy(target.data() + bytes * size_t(i), frames[size_t(i) % frames.size()].data(), bytes);
            base[size_t(i)] = usSince(t);
        }
        const double baseTotal = usSince(t0);
        if (run == 0) continue;  // warm-up
        const Figures o = figuresOf(ours, oursTotal), b = figuresOf(base, baseTotal);
        oursRate.push_back(o.rate);
        oursP50.push_back(o.p50);
        oursP99.push_back(o.p99);
        baseRate.push_back(b.rate);
        baseP50.push_back(b.p50);
        baseP99.push_back(b.p99);
    }
    // The ratio is ours over memcpy. For the rate, above 1 favours ours; for the latencies, below
    // 1 does. For example, 2000 against 4000 frames/s prints 0.500.
    auto line = [](const char *figure, const char *unit, const std::vector<double> &ours, const std::vector<double> &base) {
        const Summary o = summarise(ours), b = summarise(base);
        std::printf("  %-22s %12.1f %10.1f %12.1f %10.1f %8.3f  %s\n", figure, o.median, o.spread, b.median, b.spread,
                    o.median / b.median, unit);
    };
    std::printf("\nSetImageData, %s (%zu bytes a frame, %d frames a run, %s)\n", name, bytes, frameCount,
                dropped ? "FRAMES DROPPED" : "no frame dropped");
    std::printf("  %-22s %12s %10s %12s %10s %8s\n", "figure", "ours", "spread", "memcpy", "spread", "ratio");
    line("sustained rate", "frames/s", oursRate, baseRate);
    line("per frame, 50th pct", "us", oursP50, baseP50);
    line("per frame, 99th pct", "us", oursP99, baseP99);
}

void clear(const std::filesystem::path &folder) {
    for (const auto &e : std::filesystem::directory_iterator(folder)) std::filesystem::remove(e.path());
}

// The 20 frames are recorded once. Each format is then saved from that same recording against
// OpenCV writes of the same frames. The folder is emptied before each side so that neither
// overwrites the other's files.
void benchSaves(const std::filesystem::path &folder) {
    constexpr unsigned kW = 1280, kH = 1024;
    constexpr int kFrames = 20;
    const size_t bytes = size_t(kW) * kH;
    const auto frames = sourceFrames(bytes);
    // 20 frames of 1,310,720 bytes are 25 MiB, which fits in 64.
    setenv("QUILLON_FRAMESTOR_POOL_MB", "64", 1);
    CFrameStoring recorder(kW, kH, 0x01080001);
    recorder.CreateRecordSettingDlg(nullptr);
    CFrameStorDlg &dialog = *recorder.GetRecordSettingDlg();
    dialog.SetControlText(D::IDC_FRAMES_RUN, std::to_string(kFrames));
    dialog.OnCommand(D::IDC_START_RECORDING);
    for (int i = 0; i < kFrames; ++i)
        recorder.SetImageData(frames[size_t(i) % frames.size()].data(), bytes, kW, kH, 0x01080001);
    dialog.OnCommand(D::IDC_END_RECORDING);
    dialog.OnFolderChosen(folder.string());
    dialog.SetControlText(D::IDC_FPS, "25");

    // What each file holds, written by OpenCV (raw: the frame as one block).
    std::vector<cv::Mat> grey, bgr;
    for (int i = 0; i < kFrames; ++i) {
        // These matrices wrap the source buffers without copying, so frames must outlive grey. The
        // BGR conversion happens here, outside any timing.
        grey.push_back(cv::Mat(int(kH), int(kW), CV_8UC1, const_cast<uint8_t *>(frames[size_t(i) % frames.size()].data())));
        cv::Mat c;
        cv::cvtColor(grey.back(), c, cv::COLOR_GRAY2BGR);
        bgr.push_back(c);
    }
    struct Case {
        const char *format;
        int index;
        const char *baseline;
        std::function<void(int)> write;
    } cases[] = {
        {"BMP", 1, "imwrite .bmp of BGR", [&](int i) { cv::imwrite((folder / ("b" + std::to_string(i) + ".bmp")).string(), bgr[size_t(i)]); }},
        {"JPG", 2, "imwrite .jpg of grey", [&](int i) { cv::imwrite((folder / ("b" + std::to_string(i) + ".jpg")).string(), grey[size_t(i)]); }},
        {"TIFF", 4, "imwrite .tif of grey", [&](int i) { cv::imwrite((folder / ("b" + std::to_string(i) + ".tif")).string(), grey[size_t(i)]); }},
        {"RAW", 3, "one write of the frame", [&](int i) {
             std::ofstream((folder / ("b" + std::to_string(i) + ".raw")).string(), std::ios::binary)
                 .write(reinterpret_cast<const char *>(grey[size_t(i)].data), std::streamsize(bytes));
         }},
        {"AVI", 0, "imwrite .bmp of BGR", [&](int i) { cv::imwrite((folder / ("b" + std::to_string(i) + ".bmp")).string(), bgr[size_t(i)]); }},
    };
    std::printf("\nSaves of %d frames of %ux%u Mono8 (MiB/s of frame data; spread in MiB/s)\n", kFrames, kW, kH);
    std::printf("  %-6s %10s %8s %10s %8s %8s  baseline\n", "format", "ours", "spread", "baseline", "spread", "ratio");
    // 1,310,720 bytes x 20 frames = 25 MiB. For example, 25 MiB saved in 250,000 µs gives 100
    // MiB/s.
    const double mib = double(bytes) * kFrames / (1024.0 * 1024.0);
    for (const Case &c : cases) {
        std::vector<double> ours, base;
        for (int run = 0; run <= kRuns; ++run) {
            clear(folder);
            dialog.SelectFormat(c.index);
            auto t0 = Clock::now();
            dialog.OnCommand(D::IDC_SAVE_FILE);
            // The clock stops only after WaitSaveThread returns, so the figure covers more than
            // dispatching the save command.
            recorder.WaitSaveThread();
            const double oursUs = usSince(t0);
            clear(folder);
            t0 = Clock::now();
            for (int i = 0; i < kFrames; ++i) c.write(i);
            const double baseUs = usSince(t0);
            if (run == 0) continue;
            ours.push_back(mib * 1e6 / oursUs);
            base.push_back(mib * 1e6 / baseUs);
        }
        const Summary o = summarise(ours), b = summarise(base);
        std::printf("  %-6s %10.1f %8.1f %10.1f %8.1f %8.3f  %s\n", c.format, o.median, o.spread, b.median, b.spread,
                    o.median / b.median, c.baseline);
    }
    clear(folder);
}

}  // namespace

int main() {
    // The process id makes the folder unique to this run. remove_all deletes it and its contents
    // at the end.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("qs-framestor-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    benchSetImageData("1280 x 1024 Mono8", 1280, 1024, 0x01080001, size_t(1280) * 1024, 200);
    // BayerRG12Packed takes 3/2 bytes per pixel: 2448 x 2048 x 3 / 2 = 7,520,256 bytes, so 60
    // frames need a pool of about 431 MiB.
    benchSetImageData("2448 x 2048 BayerRG12Packed", 2448, 2048, 0x010C002B, size_t(2448) * 2048 * 3 / 2, 60);
    benchSaves(folder);
    std::filesystem::remove_all(folder);
    return 0;
}
