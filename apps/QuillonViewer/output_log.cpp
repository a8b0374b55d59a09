// OutputLog: numbered, time-stamped rows of one Output list.
#include "output_log.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace viewer {

std::string OutputLog::indexText(int32_t number, std::chrono::system_clock::time_point when) {
    const std::time_t t = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    // localtime_r fills the caller's struct instead of a shared one.
    localtime_r(&t, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S", &local);
    char text[64];
    // %03d pads to at least three digits: 7 gives "[007] ...", while 1234 gives "[1234] ...".
    std::snprintf(text, sizeof text, "[%03d] %s", number, stamp);
    return text;
}

void OutputLog::add(const std::string &message, std::chrono::system_clock::time_point when) {
    // The number is taken before the increment, so the first line is "[000]".
    const int32_t number = number_;
    // Wraps instead of overflowing after 2^31 lines.
    number_ = static_cast<int32_t>(static_cast<uint32_t>(number_) + 1u);
    if (observer_) observer_->aboutToAppend(rows_.size());
    rows_.push_back({indexText(number, when), message});
    if (observer_) observer_->appended();
    // removeRange is inclusive: at 201 rows it removes 0..0, the single oldest row, leaving 200.
    if (rows_.size() > kMaxRows) removeRange(0, rows_.size() - kMaxRows - 1);
}

void OutputLog::clear() {
    // One ranged removal sends a single pair of notices. The empty test is needed because size() -
    // 1 would wrap around on an empty vector.
    if (!rows_.empty()) removeRange(0, rows_.size() - 1);
}

void OutputLog::remove(std::vector<size_t> rows) {
    std::sort(rows.begin(), rows.end());
    // Sorting and dropping duplicates keeps an index from being removed twice.
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    // From the end, so the indices still to go keep their meaning.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it)
        if (*it < rows_.size()) removeRange(*it, *it);
}

void OutputLog::removeRange(size_t first, size_t last) {
    if (observer_) observer_->aboutToRemove(first, last);
    // `last` is inclusive, hence the + 1.
    rows_.erase(rows_.begin() + static_cast<ptrdiff_t>(first), rows_.begin() + static_cast<ptrdiff_t>(last) + 1);
    if (observer_) observer_->removed();
}

}  // namespace viewer
