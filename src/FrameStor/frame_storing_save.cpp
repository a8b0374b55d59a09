// CFrameStoring's saves: the save thread's walk over the run's records, file names that never overwrite, the savers.
#include <cctype>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <set>
#include <strings.h>

#include "correct_time.h"
#include "frame_stor_dlg_impl.h"
#include "frame_storing_internal.h"
#include "memory_status.h"
#include "platform/log.h"
#include "save_avi.h"
#include "save_bmp.h"
#include "save_jpg.h"
#include "save_raw.h"
#include "save_tiff.h"

LOG_CATEGORY(FrameStor)

namespace {

// Builds a stem from the local time as year-month-day_hour-minute-second, so saves started in
// different seconds get different stems.
std::string localTimeStem() {
    std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    char text[80];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d_%02d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

// A stem is taken when the folder holds a file "<stem>_<number><extension>";
// then "<stem>(2)", "<stem>(3)", ... are tried. Only files of this save's
// extension count, so the same run saved again in another format keeps its names.
std::string freeStem(const std::string &folder, const std::string &stem, const std::string &extension) {
    // Names are read once; an unreadable folder stops the listing and keeps what was read, and an
    // empty folder makes any stem free.
    std::set<std::string> names;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        names.insert(it->path().filename().string());
    auto taken = [&](const std::string &candidate) {
        const std::string prefix = candidate + "_";
        // The set is sorted, so every name starting with the prefix follows lower_bound in one
        // unbroken run.
        for (auto it = names.lower_bound(prefix); it != names.end() && it->compare(0, prefix.size(), prefix) == 0; ++it) {
            const std::string &name = *it;
            // A name must hold at least one character between the prefix and the extension to
            // count.
            if (name.size() <= prefix.size() + extension.size()) continue;
            if (name.compare(name.size() - extension.size(), extension.size(), extension) != 0) continue;
            const std::string number = name.substr(prefix.size(), name.size() - prefix.size() - extension.size());
            bool digits = !number.empty();
            for (char c : number) digits = digits && std::isdigit(static_cast<unsigned char>(c));
            if (digits) return true;
        }
        return false;
    };
    // With extension ".bmp" and a folder holding "S_1.bmp", stem "S" is taken and "S(2)" is tried;
    // "S_a.bmp" or "S(2)_1.bmp" alone would not take "S".
    if (!taken(stem)) return stem;
    for (int n = 2;; ++n) {
        std::string candidate = stem + "(" + std::to_string(n) + ")";
        if (!taken(candidate)) return candidate;
    }
}

std::string savingTimeLine(double seconds) {
    char text[64];
    std::snprintf(text, sizeof text, "Saving time : %0.2f seconds", seconds);
    return text;
}

}  // namespace

void CFrameStoring::SaveFile(std::string folder, std::string format, int fps) {
    std::shared_ptr<CFrameStorDlg> dialog;
    std::string refusal;
    {
        std::lock_guard guard(internal_->lock);
        dialog = m_pRecordSettingDlg;
        // All refusals are decided under the lock and logged after it is released.
        if (internal_->saving) {
            refusal = "A save is running.";
        } else if (m_bRecording) {
            refusal = "End the recording before saving.";
        } else if (strcasecmp(format.c_str(), "AVI") == 0 && fps <= 0) {
            // The frame period is 1000 / fps milliseconds.
            refusal = "Please enter a frame rate greater than zero.";
        } else {
            m_strFolder = std::move(folder);
            m_strFormat = std::move(format);
            m_nFps = fps;
            // Set before the thread starts, so a second SaveFile refuses until ThreadSaveFile
            // clears the flag.
            internal_->saving = true;
            internal_->stopSave = false;
        }
    }
    if (!refusal.empty()) {
        if (dialog) dialog->AppendLog(refusal);
        return;
    }
    // The thread of an earlier save has ended (or is returning).
    if (m_threadSave.joinable()) m_threadSave.join();
    // The dialog is disabled for the duration of the save; save re-enables it when it finishes.
    if (dialog) dialog->EnableWindow(false);
    m_threadSave = std::thread(&CFrameStoring::ThreadSaveFile, this);
}

unsigned CFrameStoring::ThreadSaveFile(void *recorder) {
    auto *self = static_cast<CFrameStoring *>(recorder);
    // -1 remains the result when save throws.
    unsigned result = unsigned(-1);
    try {
        result = self->save();
    } catch (const std::exception &e) {
        LOG(FrameStor, Error) << "save stopped: " << e.what();
    } catch (...) {
        LOG(FrameStor, Error) << "save stopped by an unknown exception";
    }
    // Cleared on every path, exceptions included, so Start and RevokeImgBuff work again
    // afterwards.
    self->internal_->saving = false;
    return result;
}

unsigned CFrameStoring::save() {
    std::shared_ptr<CFrameStorDlg> dialog;
    std::string folder, format;
    unsigned width, height;
    int pixelFormat, fps;
    {
        // Copied under the lock so the work below can run without it.
        std::lock_guard guard(internal_->lock);
        dialog = m_pRecordSettingDlg;
        folder = m_strFolder;
        format = m_strFormat;
        width = m_unWidth;
        height = m_unHeight;
        pixelFormat = m_nPixelFormat;
        fps = m_nFps;
    }
    if (!dialog || !dialog->HasWindow()) return unsigned(-1);
    dialog->AppendLog("Now Saving");
    m_pSave.reset();

    CSaveAvi *avi = nullptr;
    if (strcasecmp(format.c_str(), "AVI") == 0) {
        auto saver = std::make_unique<CSaveAvi>(folder, width, height, pixelFormat, fps);
        // Kept so the AVI's path can be asked for after the walk, before the saver is destroyed.
        avi = saver.get();
        m_pSave = std::move(saver);
    } else if (strcasecmp(format.c_str(), "BMP") == 0) {
        m_pSave = std::make_unique<CSaveBmp>(folder, width, height, pixelFormat);
    } else if (strcasecmp(format.c_str(), "RAW") == 0) {
        m_pSave = std::make_unique<CSaveRaw>(folder, width, height, pixelFormat);
    } else if (strcasecmp(format.c_str(), "TIFF") == 0) {
        m_pSave = std::make_unique<CSaveTIFF>(folder, width, height, pixelFormat);
    } else if (strcasecmp(format.c_str(), "JPG") == 0) {
        m_pSave = std::make_unique<CSaveJPG>(folder, width, height, pixelFormat);
    } else {
        // An unknown format ends the save with the dialog enabled again and nothing written.
        dialog->EnableWindow(true);
        return unsigned(-1);
    }
    // What the savers' message boxes said becomes log lines.
    m_pSave->SetLogSink([dialog](const std::string &line) { dialog->AppendLog(line); });

    const std::string stem = freeStem(folder, localTimeStem(), m_pSave->Extension());
    // Uses the recorder's clock, so SetClock also drives the saving time.
    CCorrectTime timer([this] { return now(); });
    timer.start();

    // Start, RevokeImgBuff and SetImageData leave the list alone while a
    // save runs, so it is walked without the lock.
    const size_t count = m_listImgInfo.size();
    dialog->SetProgressRange(0, int(count & 0xFFFF), 1);
    // An empty record list is never reported as saved.
    bool complete = count > 0;
    size_t walked = 0;
    // m numbers the files from 1 and advances for every record, so records without a buffer leave
    // gaps in the numbering.
    int m = 1;
    for (const CImgInfo &record : m_listImgInfo) {
        // Checked before each record, so the destructor's stop takes effect between two files.
        if (internal_->stopSave) {
            complete = false;
            LOG(FrameStor, Info) << "save stopped after " << walked << " of " << count << " records";
            break;
        }
        if (record.buffer) {
            const std::string name = "/" + stem + "_" + std::to_string(m);
            if (!m_pSave->Save(name, record.buffer, record.width, record.height, record.pixelFormat)) {
                dialog->AppendLog("Fail to save the file.");
                dialog->SetProgress(0);
                complete = false;
                break;
            }
        }
        ++m;
        ++walked;
        dialog->SetProgress(m);
        auto memory = framestor::readMemoryStatus();
        // The page-file check runs after each record; if it fires after the last one, the save
        // still counts as complete.
        if (memory && framestor::pageFileLow(*memory)) {
            dialog->AppendLog("Fail to save the file. Please check the memory.");
            if (walked < count) complete = false;
            break;
        }
    }
    timer.pause();
    // A file that cannot be completed is no saved file.
    const bool finished = m_pSave->Finish() != 0;
    if (complete && !finished) {
        dialog->AppendLog("Fail to save the file.");
        complete = false;
    }
    const std::string aviPath = avi ? avi->CreatedPath() : std::string();
    m_pSave.reset();

    // Only an incomplete AVI is removed; files of the other formats already written stay in the
    // folder.
    if (complete) {
        dialog->AppendLog("Saving Done");
        dialog->AppendLog(savingTimeLine(timer.elapsedSeconds()));
    } else if (!aviPath.empty()) {
        std::error_code error;
        // remove returns false without an error when the file does not exist, which is not logged.
        if (!std::filesystem::remove(aviPath, error) && error) {
            LOG(FrameStor, Warning) << "cannot delete the incomplete " << aviPath << ": " << error.message();
        }
    }
    dialog->EnableWindow(true);
    // Returns 0 whenever the walk was reached, whether the save completed or not.
    return 0;
}
