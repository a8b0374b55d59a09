// OutputLog: one list of the Output pane as plain data: numbered, time-stamped rows, at most 200 of them.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace viewer {

struct OutputRow {
    std::string index;        // "[%03d] %Y/%m/%d %H:%M:%S" in local time
    std::string description;  // the message as given
};

/// The rows of one Output list. The running number starts at 0, grows with
/// every line and is never reset (Clear keeps it). A line that arrives at a
/// full list pushes the oldest row out. Owner (graphical) thread only.
class OutputLog {
public:
    static constexpr size_t kMaxRows = 200;

    /// Told of every change, so that a view model can follow without copying.
    struct Observer {
        virtual ~Observer() = default;
        virtual void aboutToAppend(size_t row) = 0;
        virtual void appended() = 0;
        virtual void aboutToRemove(size_t first, size_t last) = 0;  // inclusive
        virtual void removed() = 0;
    };

    /// Appends one row stamped with `when` (local time), then drops the
    /// oldest rows beyond kMaxRows.
    void add(const std::string &message, std::chrono::system_clock::time_point when);
    void add(const std::string &message) { add(message, std::chrono::system_clock::now()); }

    void clear();
    /// Removes the rows at these indices (any order, duplicates and indices
    /// out of range are ignored).
    void remove(std::vector<size_t> rows);

    const std::vector<OutputRow> &rows() const { return rows_; }
    size_t size() const { return rows_.size(); }
    /// The number the next line gets.
    int32_t nextNumber() const { return number_; }

    void setObserver(Observer *observer) { observer_ = observer; }

    /// "[%03d] %s" with the local time as "%Y/%m/%d %H:%M:%S".
    static std::string indexText(int32_t number, std::chrono::system_clock::time_point when);

private:
    void removeRange(size_t first, size_t last);

    std::vector<OutputRow> rows_;
    int32_t number_ = 0;
    Observer *observer_ = nullptr;
};

}  // namespace viewer
