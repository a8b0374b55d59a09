// A console reporter that sets each figure's median beside that of its "...Baseline" twin, as a ratio.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace bench {

/// Register figures with repetitions and aggregates; a figure named BM_X is
/// compared with BM_XBaseline. The summary prints medians, spreads and ratios
/// in microseconds.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &r : runs) {
            if (r.error_occurred) continue;
            if (r.aggregate_name == "median") median_[r.run_name.function_name] = r.GetAdjustedRealTime();
            if (r.aggregate_name == "stddev") spread_[r.run_name.function_name] = r.GetAdjustedRealTime();
        }
    }
    void summary() const {
        std::printf("\n%-28s %14s %14s %14s %8s\n", "figure", "ours (us)", "spread (us)", "baseline (us)", "ratio");
        for (const auto &[name, t] : median_) {
            if (name.size() > 8 && name.compare(name.size() - 8, 8, "Baseline") == 0) continue;
            auto b = median_.find(name + "Baseline");
            auto s = spread_.find(name);
            if (b == median_.end()) continue;
            std::printf("%-28s %14.3f %14.3f %14.3f %8.2f\n", name.c_str() + 3, t,
                        s == spread_.end() ? 0.0 : s->second, b->second, b->second > 0 ? t / b->second : 0.0);
        }
    }

private:
    std::map<std::string, double> median_, spread_;
};

/// The main of a benchmark program: runs the registered figures with the ratio summary, then prints
/// `note` (may be null).
inline int runWithRatios(int argc, char **argv, const char *note) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.summary();
    if (note) std::printf("%s\n", note);
    benchmark::Shutdown();
    return 0;
}

}  // namespace bench
