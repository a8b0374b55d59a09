// KtFileLog: line formatting and queueing (AddLine), the line tap, the file-less logger.
#include "shared/kt_file_log.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace {

/// "[yyyy/mm/dd hh:mm:ss.mmm]" of the local time now.
std::string localTimeText() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[64];
    std::snprintf(text, sizeof text, "[%04d/%02d/%02d %02d:%02d:%02d.%03d]", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, int(ms));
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

KtFileLog::~KtFileLog() {
    quit_.store(1);
    if (writer_.joinable()) writer_.join();
    if (file_) std::fclose(file_);
}

void KtFileLog::AddLine(std::string text) {
    const std::string time = localTimeText();
    const std::string body = flatten(text);
    std::string line;
    LineTap tap;
    {
        std::lock_guard lock(queueLock_);
        if (lineCounter_ >= linesPerFile_) lineCounter_ = 0;
        char counter[16];
        std::snprintf(counter, sizeof counter, "[ %03u ] ", unsigned(lineCounter_++));
        line = counter + time + " : " + body + "\r\n";
        // Without a writer nothing would ever take the line off the queue.
        if (writer_.joinable()) queue_.push_back(line);
        tap = tap_;
    }
    if (tap) tap(line);
}

void KtFileLog::SetLineTap(LineTap tap) {
    std::lock_guard lock(queueLock_);
    tap_ = std::move(tap);
}
