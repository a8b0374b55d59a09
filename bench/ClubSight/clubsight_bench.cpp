// The club tracker's front stages per image of a rendered driver swing, beside OpenCV doing the core of
// each on the same images in the same run.
//
//   clubsight_bench [benchmark flags]
//
// The images are the scene kit's swing frames of the primary sensor (640 x 400, 12 at 500 per second).
// - Preprocessing (grey, region, 3 x 3 median) beside cv::medianBlur of the same pixels.
// - FindCandidateArea (references, motion mask, exposure check, the ball's disc, a new mask per image)
//   beside a new mask per image from cv::absdiff, cv::threshold and cv::bitwise_and against each image's
//   neighbours.
// - ExtractCandidates (mask cleaning, Canny, Hough, the near-horizontal cut, the lines' fit to their edges)
//   beside cv::HoughLines of the edges it finds in the same masks, with the same vote threshold.
// - The lines' fit to their edges alone (the edge pixels gathered, RefineLineOnEdges for every line the
//   transform kept) beside that same cv::HoughLines: what the fit adds to the transform.
// Each figure is per image: the median of 5 repetitions after a warm-up, beside its baseline and the ratio.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <chrono>
#include <memory>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "bench/ratio_reporter.h"
#include "clubsight/club_tracker.h"
#include "clubsight/stage_operations.h"
#include "lmscene/swing_images.h"

namespace {

class Stages : public ClubTracker {
public:
    using ClubTracker::ExtractCandidates;
    using ClubTracker::FindCandidateArea;
    using ClubTracker::GetLineThreshold;
    using ClubTracker::Preprocessing;
};

/// The swing, its preprocessed images and its candidate areas, made once.
struct Swing {
    lmscene::Scene scene;
    lmscene::SwingImages images;
    std::vector<std::unique_ptr<PreprocessedImage>> pre;
    std::vector<std::unique_ptr<CandidateAreaImage>> areas;
    Stages stages;

    static lmscene::SceneSpec spec() {
        lmscene::SceneSpec s;
        s.club.speedMps = 42.0;
        s.swing.enabled = true;
        s.swing.images = 12;
        s.swing.firstUs = -13000.0;
        return s;
    }
    Swing() : scene(spec()), images(scene) {
        for (ClubImage *in : images.images(0)) {
            pre.push_back(std::make_unique<PreprocessedImage>());
            stages.Preprocessing(in, pre.back().get());
        }
        std::vector<CandidateAreaImage *> made;
        stages.FindCandidateArea(preList(), made);
        for (CandidateAreaImage *a : made)
            areas.emplace_back(a);
    }
    std::vector<PreprocessedImage *> preList() const {
        std::vector<PreprocessedImage *> l;
        for (const auto &p : pre)
            l.push_back(p.get());
        return l;
    }
};

const Swing &swing() {
    static const Swing s;
    return s;
}

/// Times `body` over the whole swing and reports it per image.
template <class Body> void perImage(benchmark::State &st, size_t images, Body &&body) {
    for (auto _ : st) {
        const auto start = std::chrono::steady_clock::now();
        body();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        st.SetIterationTime(took.count() / double(images));
    }
}

void BM_Preprocessing(benchmark::State &st) {
    const Swing &s = swing();
    std::vector<ClubImage *> in = const_cast<lmscene::SwingImages &>(s.images).images(0);
    PreprocessedImage out;
    perImage(st, in.size(), [&] {
        for (ClubImage *i : in)
            benchmark::DoNotOptimize(s.stages.Preprocessing(i, &out));
    });
}

void BM_PreprocessingBaseline(benchmark::State &st) {
    const Swing &s = swing();
    std::vector<ClubImage *> in = const_cast<lmscene::SwingImages &>(s.images).images(0);
    cv::Mat out;
    perImage(st, in.size(), [&] {
        for (ClubImage *i : in) {
            cv::medianBlur(cv::Mat(int(i->height), int(i->width), CV_8UC1, i->data), out, 3);
            benchmark::DoNotOptimize(out.data);
        }
    });
}

void BM_FindCandidateArea(benchmark::State &st) {
    const Swing &s = swing();
    const std::vector<PreprocessedImage *> pre = s.preList();
    std::vector<CandidateAreaImage *> areas;
    perImage(st, pre.size(), [&] {
        s.stages.FindCandidateArea(pre, areas);
        for (CandidateAreaImage *a : areas)
            delete a;
        areas.clear();
    });
}

void BM_FindCandidateAreaBaseline(benchmark::State &st) {
    const Swing &s = swing();
    const size_t n = s.pre.size();
    cv::Mat d1, d2, m1, m2;
    std::vector<cv::Mat> masks(n);
    perImage(st, n, [&] {
        for (size_t i = 0; i < n; ++i) {
            const cv::Mat &c = s.pre[i]->image;
            cv::absdiff(c, s.pre[i > 0 ? i - 1 : n - 1]->image, d1);
            cv::absdiff(c, s.pre[i + 1 < n ? i + 1 : 0]->image, d2);
            cv::threshold(d1, m1, 1, 255, cv::THRESH_BINARY);
            cv::threshold(d2, m2, 1, 255, cv::THRESH_BINARY);
            // Each image's mask is a new matrix, as the candidate areas' are.
            masks[i] = cv::Mat();
            cv::bitwise_and(m1, m2, masks[i]);
            benchmark::DoNotOptimize(cv::countNonZero(masks[i]));
        }
        for (cv::Mat &m : masks)
            m.release();
    });
}

void BM_LineExtraction(benchmark::State &st) {
    const Swing &s = swing();
    perImage(st, s.areas.size(), [&] {
        for (const auto &a : s.areas) {
            a->lines.clear();
            s.stages.ExtractCandidates(a.get(), s.stages.GetLineThreshold(a.get(), 4.5f));
        }
    });
}

/// The edges that ExtractCandidates hands to the transform (of the mask opened and closed), each area's
/// vote threshold and the transform's lines outside the near-horizontal cut, made once.
struct Edges {
    std::vector<cv::Mat> edges;
    std::vector<int> thresholds;
    std::vector<std::vector<cv::Vec2f>> kept;
};

const Edges &edgesOfSwing() {
    static const Edges e = [] {
        const Swing &s = swing();
        Edges out;
        auto kernel = [](cv::MorphShapes shape, int size) {
            return cv::getStructuringElement(shape, {size, size});
        };
        for (const auto &a : s.areas) {
            cv::Mat work;
            cv::morphologyEx(a->image, work, cv::MORPH_OPEN, kernel(cv::MORPH_RECT, 3));
            cv::morphologyEx(work, work, cv::MORPH_CLOSE, kernel(cv::MORPH_RECT, 5));
            cv::morphologyEx(work, work, cv::MORPH_OPEN, kernel(cv::MORPH_ELLIPSE, 7));
            out.edges.emplace_back();
            cv::Canny(work, out.edges.back(), 30.0, 40.0, 3, true);
            out.thresholds.push_back(s.stages.GetLineThreshold(a.get(), 4.5f));
            std::vector<cv::Vec2f> lines;
            cv::HoughLines(out.edges.back(), lines, 1.0, CV_PI / 180.0, out.thresholds.back());
            out.kept.emplace_back();
            for (const cv::Vec2f &l : lines)
                if (std::abs(double(l[1]) - CV_PI / 2.0) >= double(float(CV_PI / 8.0)))
                    out.kept.back().push_back(l);
        }
        return out;
    }();
    return e;
}

void BM_LineExtractionBaseline(benchmark::State &st) {
    const Edges &e = edgesOfSwing();
    std::vector<cv::Vec2f> lines;
    perImage(st, e.edges.size(), [&] {
        for (size_t i = 0; i < e.edges.size(); ++i) {
            cv::HoughLines(e.edges[i], lines, 1.0, CV_PI / 180.0, e.thresholds[i]);
            benchmark::DoNotOptimize(lines.data());
        }
    });
}

void BM_LineRefinement(benchmark::State &st) {
    const Edges &e = edgesOfSwing();
    std::vector<cv::Point> pixels;
    perImage(st, e.edges.size(), [&] {
        for (size_t i = 0; i < e.edges.size(); ++i) {
            cv::findNonZero(e.edges[i], pixels);
            for (cv::Vec2f l : e.kept[i]) {
                benchmark::DoNotOptimize(RefineLineOnEdges(pixels, l));
                benchmark::DoNotOptimize(l);
            }
        }
    });
}

void BM_LineRefinementBaseline(benchmark::State &st) {
    BM_LineExtractionBaseline(st);
}

#define CLUB_BENCH(fn)                                                                                       \
    BENCHMARK(fn)                                                                                            \
        ->Unit(benchmark::kMicrosecond)                                                                      \
        ->UseManualTime()                                                                                    \
        ->MinWarmUpTime(0.5)                                                                                 \
        ->Repetitions(5)                                                                                     \
        ->ReportAggregatesOnly(true)
CLUB_BENCH(BM_Preprocessing);
CLUB_BENCH(BM_PreprocessingBaseline);
CLUB_BENCH(BM_FindCandidateArea);
CLUB_BENCH(BM_FindCandidateAreaBaseline);
CLUB_BENCH(BM_LineExtraction);
CLUB_BENCH(BM_LineExtractionBaseline);
CLUB_BENCH(BM_LineRefinement);
CLUB_BENCH(BM_LineRefinementBaseline);

}  // namespace

int main(int argc, char **argv) {
    // Every figure makes a new mask per image, as the tracker does. The allocator keeps what is freed, so
    // that no figure pays, by the order the figures run in, for faulting fresh pages in: a cost of the
    // machine that varies between runs, not of the stages.
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    return bench::runWithRatios(argc, argv, "(per image: 12 swing frames of 640 x 400 at 500 per second)");
}
