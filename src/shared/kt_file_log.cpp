// KtFileLog: line formatting and queueing, the writer thread, file names and roll-over, clean-up of old
// files, the line tap.
#include "shared/kt_file_log.h"

#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <regex>
#include <tuple>
#include <vector>

#include "platform/log.h"

LOG_CATEGORY(KtFileLog)

namespace {

namespace fs = std::filesystem;

std::atomic<KtFileLog::NameClock> gNameClock{nullptr};

/// The folder of the running program, with a trailing "/".
std::string programFolder() {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return "./";
    return exe.parent_path().string() + "/";
}

std::string withSlash(std::string folder) {
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}

/// A file the logger made: its name's time, the suffix number and the modification time, for ordering.
struct OwnFile {
    std::string name;
    std::string nameTime;  ///< "yyyy_mm_dd_hh_mm_ss", which sorts as the time does
    unsigned suffix = 0;
    fs::file_time_type modified;
};

/// "[yyyy/mm/dd hh:mm:ss.mmm]" of the local time now. The date and time of day are kept per thread for
/// the second they belong to: converting to local time takes the C library's time-zone lock, which
/// threads adding lines at once would otherwise queue on.
std::string localTimeText() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    thread_local std::time_t cachedSecond = -1;
    thread_local char cachedText[32];
    if (seconds != cachedSecond) {
        std::tm local{};
        localtime_r(&seconds, &local);
        std::snprintf(cachedText, sizeof cachedText, "[%04d/%02d/%02d %02d:%02d:%02d", local.tm_year + 1900,
                      local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
        cachedSecond = seconds;
    }
    char text[48];
    std::snprintf(text, sizeof text, "%s.%03d]", cachedText, int(ms));
    return text;
}

/// One line of text: every CR LF becomes a tab, every other LF goes.
std::string flatten(const std::string &text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            out += '\t';
            ++i;
        } else if (text[i] != '\n') {
            out += text[i];
        }
    }
    return out;
}

}  // namespace

KtFileLog::KtFileLog() = default;

KtFileLog::KtFileLog(std::string logFolder, std::string subfolder, std::string fileName, std::string header,
                     unsigned filesToKeep)
    : filesToKeep_(filesToKeep) {
    if (logFolder.empty()) logFolder = programFolder();
    logFolder_ = withSlash(std::move(logFolder));
    subfolder_ = withSlash(std::move(subfolder));
    fullFolder_ = logFolder_ + subfolder_;
    if (!header.empty()) SetHeader(header);
    if (filesToKeep_ != 0) CleanupLogFiles_Count(fullFolder_, filesToKeep_);
    std::error_code ec;
    fs::create_directories(fullFolder_, ec);  // a folder that cannot be made shows as lines not written
    {
        std::lock_guard lock(fileLock_);
        fileName_ = fileName.empty() ? timeBasedName() : std::move(fileName);
    }
    OpenLogFile(false);
    {
        // The first file is a new one: its header goes first.
        std::lock_guard lock(fileLock_);
        std::string headerLine;
        {
            std::lock_guard q(queueLock_);
            headerLine = headerLine_;
        }
        if (file_ && !headerLine.empty()) {
            std::fputs(headerLine.c_str(), file_);
            ++linesInFile_;
        }
        if (file_) std::fclose(file_);
        file_ = nullptr;
        fileOpen_ = 0;
    }
    writer_ = std::thread([this] { writerLoop(); });
}

KtFileLog::~KtFileLog() {
    quit_.store(1);
    if (writer_.joinable()) {
        const auto bound = std::chrono::steady_clock::now() + std::chrono::milliseconds(1000);
        while (!writerDone_.load() && std::chrono::steady_clock::now() < bound)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (!writerDone_.load()) {
            LOG(KtFileLog, Warning) << "writer of " << fullFolder_ << " still busy after 1000 ms; waiting on";
        }
        writer_.join();
    }
    // What the writer did not reach goes out in one open, write and close.
    std::list<std::string> rest;
    {
        std::lock_guard lock(queueLock_);
        rest.swap(queue_);
    }
    if (!rest.empty() && !fullFolder_.empty()) {
        std::lock_guard lock(fileLock_);
        OpenLogFile(false);
        if (file_) {
            for (const std::string &line : rest)
                std::fputs(line.c_str(), file_);
            linesInFile_ += uint32_t(rest.size());
        }
    }
    if (file_) std::fclose(file_);
    file_ = nullptr;
}

void KtFileLog::SetNameClock(NameClock clock) {
    gNameClock.store(clock);
}

std::string KtFileLog::timeBasedName() const {
    const NameClock clock = gNameClock.load();
    const std::time_t now = clock ? clock() : std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char base[32];
    std::strftime(base, sizeof base, "%Y_%m_%d_%H_%M_%S", &local);
    // Names have a resolution of one second, so a file started within the second of the previous one
    // gets a suffix instead of appending to it.
    std::string name = std::string(base) + ".log";
    std::error_code ec;
    for (unsigned n = 1; name == fileName_ || fs::exists(fullFolder_ + name, ec); ++n)
        name = std::string(base) + "_" + std::to_string(n) + ".log";
    return name;
}

std::string KtFileLog::GetFileName() const {
    std::lock_guard lock(fileLock_);
    return fileName_;
}

// Called with fileLock_ held (or before the writer runs).
void KtFileLog::OpenLogFile(bool newFile) {
    if (linesInFile_ > linesPerFile_) {
        if (file_) std::fclose(file_);
        file_ = nullptr;
        fileOpen_ = 0;
        newFile = true;
    }
    if (fileOpen_) return;
    if (newFile) {
        fileName_ = timeBasedName();
        linesInFile_ = 0;
    }
    file_ = std::fopen((fullFolder_ + fileName_).c_str(), "ab");
    fileOpen_ = file_ != nullptr;
    if (newFile && file_) {
        std::string headerLine;
        {
            std::lock_guard lock(queueLock_);
            headerLine = headerLine_;
        }
        if (!headerLine.empty()) {
            std::fputs(headerLine.c_str(), file_);
            ++linesInFile_;
        }
    }
}

void KtFileLog::writerLoop() {
    while (quit_.load() == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::string line;
        {
            std::lock_guard lock(queueLock_);
            if (queue_.empty()) continue;
            line = std::move(queue_.front());
            queue_.pop_front();
        }
        std::lock_guard lock(fileLock_);
        OpenLogFile(false);
        if (!fileOpen_) continue;  // the line is dropped; the next one tries again
        const bool written = std::fputs(line.c_str(), file_) >= 0;
        if (written) ++linesInFile_;
        std::fclose(file_);
        file_ = nullptr;
        fileOpen_ = 0;
    }
    writerDone_.store(true);
}

void KtFileLog::CleanupLogFiles_Count(const std::string &folder, unsigned keep) {
    static const std::regex own(R"((\d{4}_\d{2}_\d{2}_\d{2}_\d{2}_\d{2})(?:_(\d{1,9}))?\.log)");
    std::vector<OwnFile> files;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) {
        AddLine("<" + folder + "> INVALID_HANDLE_VALUE == hFind KtFileLog::CleanupLogFiles_Count");
        return;
    }
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const fs::directory_entry &e = *it;
        std::error_code typeEc;
        if (!e.is_regular_file(typeEc)) continue;  // sub-folders and links are not the logger's
        const std::string name = e.path().filename().string();
        std::smatch m;
        if (!std::regex_match(name, m, own)) continue;
        OwnFile f;
        f.name = name;
        f.nameTime = m[1].str();
        f.suffix = m[2].matched ? unsigned(std::stoul(m[2].str())) : 0;
        f.modified = e.last_write_time(typeEc);
        files.push_back(std::move(f));
    }
    if (files.size() < keep) {
        AddLine("fileArray.GetCount() < _unLimit");
        return;
    }
    std::sort(files.begin(), files.end(), [](const OwnFile &a, const OwnFile &b) {
        return std::tie(a.nameTime, a.suffix, a.modified, a.name) < std::tie(b.nameTime, b.suffix, b.modified, b.name);
    });
    const std::string base = withSlash(folder);
    for (size_t i = 0; i + keep < files.size(); ++i) {
        std::error_code removeEc;
        if (fs::remove(base + files[i].name, removeEc)) {
            AddLine("Delete ");
            AddLine(base + files[i].name);
        }
    }
}

void KtFileLog::AddLine(std::string text) {
    // The line is built and its queue node allocated outside the lock; under it the counter is only
    // written into the line's first digits and the node spliced onto the queue.
    std::list<std::string> node;
    node.push_back("[ 000 ] " + localTimeText() + " : " + flatten(text) + "\r\n");
    std::string &line = node.front();
    std::string seen;
    LineTap tap;
    {
        std::lock_guard lock(queueLock_);
        if (lineCounter_ >= linesPerFile_) lineCounter_ = 0;
        const uint32_t n = lineCounter_++ % 1000;
        line[2] = char('0' + n / 100);
        line[3] = char('0' + n / 10 % 10);
        line[4] = char('0' + n % 10);
        if (tap_) {
            tap = tap_;
            seen = line;
        }
        // A logger without a file has nobody to take the line off the queue.
        if (!fullFolder_.empty()) queue_.splice(queue_.end(), node);
    }
    if (tap) tap(seen);
}

void KtFileLog::AddLineFormat(const char *format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    AddLine(text);
}

void KtFileLog::SetHeader(const std::string &text) {
    const std::string line = "[HEADER] : " + flatten(text) + "\r\n";
    std::lock_guard lock(queueLock_);
    headerLine_ = line;
}

void KtFileLog::SetLineTap(LineTap tap) {
    std::lock_guard lock(queueLock_);
    tap_ = std::move(tap);
}
