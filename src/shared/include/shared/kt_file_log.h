// KtFileLog: the launch-monitor chain's timestamped text logger, one declaration for every deliverable
// that writes into it.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <ctime>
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
/// A file logger writes into folder + subfolder, one file of at most kLinesPerFile lines (and its header)
/// after another, each named by the local time it starts ("%Y_%m_%d_%H_%M_%S.log", with "_1", "_2", ...
/// when that name is taken). Its writer thread appends one line a millisecond, opening and closing the
/// file for each line, so another program may read or move the file between lines.
///
/// Thread-safe: AddLine comes from any thread and never waits for the disk. The line tap sees every line
/// on the thread that added it, without the queue lock held.
class KtFileLog {
public:
    using LineTap = std::function<void(const std::string &line)>;
    /// The time a new file's name is made of (seconds since the epoch).
    using NameClock = std::time_t (*)();

    static constexpr uint32_t kLinesPerFile = 500;

    /// A logger without a file and without a writer thread: lines reach only the tap.
    KtFileLog();
    /// A file logger. An empty folder is the host program's own; "/" is added to the folder and to a
    /// non-empty subfolder when missing, and every level of the folder is created. An empty file name is
    /// the time-based one. A non-empty header starts every file. With filesToKeep above 0 the oldest of
    /// the logger's own files in the folder are deleted first, so that filesToKeep stay.
    KtFileLog(std::string logFolder, std::string subfolder, std::string fileName, std::string header,
              unsigned filesToKeep);
    /// Stops the writer and writes the lines still queued into the current file in one go.
    ~KtFileLog();
    KtFileLog(const KtFileLog &) = delete;
    KtFileLog &operator=(const KtFileLog &) = delete;

    /// Formats and queues one line: CR LF in the text become tabs, other LF are removed.
    void AddLine(std::string text);
    /// printf-style; the text is cut at 1023 characters.
    void AddLineFormat(const char *format, ...) __attribute__((format(printf, 2, 3)));
    /// The header of the next file: "[HEADER] : " + text (CR LF as tabs) + CR LF.
    void SetHeader(const std::string &text);
    /// Installs (or, with an empty function, removes) the tap; it must not call AddLine.
    void SetLineTap(LineTap tap);

    /// The folder the files go to (log folder + subfolder) and the current file's name.
    std::string GetFullFolder() const { return fullFolder_; }
    std::string GetFileName() const;
    /// Deletes the oldest of the logger's own files ("yyyy_mm_dd_hh_mm_ss[_n].log") in `folder` beyond
    /// `keep`, oldest by the time in the name, then by modification time; other entries stay.
    void CleanupLogFiles_Count(const std::string &folder, unsigned keep);

    /// Replaces the clock of new file names for every logger of the process (null: the system clock).
    static void SetNameClock(NameClock clock);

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
    std::mutex queueLock_;  // guards lineCounter_, queue_, tap_ and headerLine_
    LineTap tap_;
    mutable std::mutex fileLock_;  // guards fileName_ and linesInFile_ against readers beside the writer
    std::atomic<bool> writerDone_{false};

    void writerLoop();
    /// Opens the current file for appending (a new one when asked or when it is full); the open flag
    /// records success.
    void OpenLogFile(bool newFile);
    std::string timeBasedName() const;
};
