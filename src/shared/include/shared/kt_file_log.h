// KtFileLog: the launch-monitor chain's timestamped text logger, one declaration for every deliverable
// that writes into it.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <thread>

/// The launch-monitor SDK creates a logger and lends it to the unit drivers of the camera library, which
/// only call AddLine on it; both deliverables compile AddLine from this declaration, so the members and
/// their order are shared by both. A line is formatted on the caller's thread as
/// "[ %03d ] [yyyy/mm/dd hh:mm:ss.mmm] : text\r\n" (the counter runs 0 to 499, the time is local) and
/// queued for the writer thread, which appends it to the current file.
///
/// Thread-safe: AddLine comes from any thread and never waits for the disk. The line tap sees every line
/// on the thread that added it, without the queue lock held.
class KtFileLog {
public:
    using LineTap = std::function<void(const std::string &line)>;

    static constexpr uint32_t kLinesPerFile = 500;

    /// A logger without a file and without a writer thread: lines reach only the tap.
    KtFileLog();
    ~KtFileLog();
    KtFileLog(const KtFileLog &) = delete;
    KtFileLog &operator=(const KtFileLog &) = delete;

    /// Formats and queues one line: CR LF in the text become tabs, other LF are removed.
    void AddLine(std::string text);
    /// Installs (or, with an empty function, removes) the tap; it must not call AddLine.
    void SetLineTap(LineTap tap);

private:
    uint32_t lineCounter_ = 0;  ///< printed in the next line, 0 to linesPerFile_ - 1
    uint32_t linesInFile_ = 0;  ///< lines in the current file, its header included
    int fileOpen_ = 0;
    uint32_t linesPerFile_ = kLinesPerFile;
    uint32_t filesToKeep_ = 0;  ///< 0: old files are not cleaned up
    std::string logFolder_;     ///< ends with a separator
    std::string subfolder_;     ///< empty or ending with a separator
    std::string fullFolder_;    ///< logFolder_ + subfolder_
    std::string fileName_;      ///< the current file's name
    std::string headerLine_;    ///< empty, or "[HEADER] : " + text + CR LF
    std::FILE *file_ = nullptr;
    std::list<std::string> queue_;  ///< lines waiting for the writer
    std::atomic<int> quit_{0};
    std::thread writer_;
    std::mutex queueLock_;  // guards lineCounter_, queue_ and tap_
    LineTap tap_;
};
