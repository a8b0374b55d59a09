// Shared pieces of the recorder tests: a scratch folder, a small pool, a clock the test moves, run set-up and files.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "framestor/frame_stor_dlg.h"
#include "framestor/frame_storing.h"

namespace fstest {

using D = CFrameStorDlg;
constexpr int kMono8 = 0x01080001;

/// A clock that stands still until the test moves it; optionally it holds
/// every thread but the test's own until opened (a save thread waits in its
/// first reading).
class TestClock {
public:
    int64_t now() {
        if (std::this_thread::get_id() != owner_) {
            std::unique_lock guard(lock_);
            open_.wait(guard, [this] { return !gated_; });
        }
        return ns_.load();
    }
    void setMs(int64_t ms) { ns_ = ms * 1000000 + kEpoch; }
    void gate() {
        std::lock_guard guard(lock_);
        gated_ = true;
    }
    void open() {
        {
            std::lock_guard guard(lock_);
            gated_ = false;
        }
        open_.notify_all();
    }
    FrameClock clock() {
        return [this] { return now(); };
    }

private:
    // Arrival times are never 0: 0 means "no frame stored yet".
    static constexpr int64_t kEpoch = 1000000000000;
    std::atomic<int64_t> ns_{kEpoch};
    std::thread::id owner_ = std::this_thread::get_id();
    std::mutex lock_;
    std::condition_variable open_;
    bool gated_ = false;
};

class RecorderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The pool stays small: CTest runs programs side by side.
        setenv("QUILLON_FRAMESTOR_POOL_MB", "64", 1);
        folder_ = std::filesystem::temp_directory_path() /
                  ("qs-framestor-" + std::to_string(getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override {
        recorder_.reset();
        std::filesystem::remove_all(folder_);
    }

    /// A recorder with its dialog (logic only: no Qt application here).
    CFrameStoring &make(unsigned width, unsigned height, int format) {
        recorder_ = std::make_unique<CFrameStoring>(width, height, format);
        recorder_->SetClock(clock_.clock());
        recorder_->CreateRecordSettingDlg(nullptr);
        return *recorder_;
    }
    CFrameStorDlg &dialog() { return *recorder_->GetRecordSettingDlg(); }

    /// Sets the capture option as a user does and presses "Start Recording".
    /// mode 0 frames, 1 ms, 2 sampled frames, 3 sampled ms.
    void start(int mode, int n, int m) {
        CFrameStorDlg &d = dialog();
        d.Click(D::IDC_SAMPLING, mode >= 2);
        d.Click(mode % 2 == 0 ? D::IDC_ROW_FRAMES : D::IDC_ROW_MS, true);
        if (mode == 2) d.SetControlText(D::IDC_FRAMES_PER, std::to_string(n));
        if (mode == 3) d.SetControlText(D::IDC_MS_PER, std::to_string(n));
        d.SetControlText(mode % 2 == 0 ? D::IDC_FRAMES_RUN : D::IDC_MS_RUN, std::to_string(m));
        d.OnCommand(D::IDC_START_RECORDING);
    }

    /// Chooses the format and the folder and presses "Save File"; waits for the save.
    void save(const std::string &format, int fps = 10) {
        CFrameStorDlg &d = dialog();
        d.OnFolderChosen(folder_.string());
        const char *formats[] = {"AVI", "BMP", "JPG", "RAW", "TIFF"};
        for (int i = 0; i < 5; ++i)
            if (format == formats[i]) d.SelectFormat(i);
        d.SetControlText(D::IDC_FPS, std::to_string(fps));
        d.OnCommand(D::IDC_SAVE_FILE);
        recorder_->WaitSaveThread();
    }

    /// The names of the files in the scratch folder, sorted.
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto &e : std::filesystem::directory_iterator(folder_)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    /// The names with the time stamp stem replaced by "stem".
    std::vector<std::string> stemless() const {
        std::vector<std::string> out;
        for (std::string name : files()) {
            const size_t underscore = name.rfind('_');
            out.push_back("stem" + name.substr(underscore));
        }
        return out;
    }
    static std::vector<uint8_t> readFile(const std::filesystem::path &path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    bool logHas(const std::string &line) const {
        return recorder_->GetRecordSettingDlg()->GetLogText().find(line + "\r\n") != std::string::npos;
    }
    int logCount(const std::string &line) const {
        const std::string log = recorder_->GetRecordSettingDlg()->GetLogText();
        int count = 0;
        for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++count;
        return count;
    }

    TestClock clock_;
    std::filesystem::path folder_;
    std::unique_ptr<CFrameStoring> recorder_;
};

}  // namespace fstest
