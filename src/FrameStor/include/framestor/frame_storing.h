// CFrameStoring: the recorder of one image window: frames into one memory pool under a capture mode, saved to files.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "framestor/img_info.h"
#include "shared/export.h"

class QWidget;
class CFrameStorDlg;
class ISave;
class CMemPool;
class CCorrectTime;

/// Nanoseconds on a steady clock: the arrival time of frames and the
/// recording time. std::chrono::steady_clock unless a test sets its own.
using FrameClock = std::function<int64_t()>;

/// Records the frames of one image window. The caller creates one recorder
/// per record command with the window's frame geometry, opens its settings
/// dialog with CreateRecordSettingDlg and hands it every frame with
/// SetImageData; the user starts, ends and saves runs in the dialog. A
/// recorder without a dialog window neither captures nor saves.
///
/// Threads: SetImageData runs on the caller's grab thread; Start, End,
/// SaveFile and the dialog on the dialog's thread; a save runs on one save
/// thread of the recorder's own. Each operation is safe against the others;
/// no lock is held while the dialog is called. The destructor stops a running
/// save and joins its thread before anything is freed.
class QS_EXPORT CFrameStoring {
public:
    CFrameStoring(unsigned width, unsigned height, int pixelFormat);
    virtual ~CFrameStoring();

    /// Replaces any settings dialog by a new one and shows it. With a Qt
    /// application the dialog has a window on screen; without one (tests,
    /// programs without a display) the dialog's logic alone stands for it.
    /// Dialog thread only.
    void CreateRecordSettingDlg(QWidget *parent);
    /// Closes and deletes the dialog, if any. Dialog thread only.
    void DestroyRecordSettingDlg();
    /// Drops every frame record; the bytes stay in the pool until the next Start.
    void RevokeImgBuff();
    /// Offers one frame (see the other form); the frame is taken to hold as
    /// many bytes as its width, height and pixel format make.
    void SetImageData(void *_pImage, unsigned width, unsigned height, int pixelFormat);
    /// Offers one frame of a buffer of bufferBytes bytes. Copied only while a
    /// run records and its capture condition holds; a frame larger than its
    /// buffer is refused (logged once a run). The caller may reuse the
    /// buffer as soon as the call returns.
    void SetImageData(const void *_pImage, size_t bufferBytes, unsigned width, unsigned height, int pixelFormat);
    /// Starts saving the run's stored frames into folder as format ("AVI",
    /// "BMP", "RAW", "TIFF" or "JPG", any case) at fps frames per second
    /// (AVI only; refused when not positive) on a save thread; the dialog is
    /// disabled until the thread ends. Refused while recording or saving.
    void SaveFile(std::string folder, std::string format, int fps);
    /// Begins a run with the dialog's capture settings of this moment; the
    /// previous run's frames are dropped. Refused while a save runs.
    void Start();
    /// Ends a run and logs its recording time.
    void End();
    /// The save thread's procedure: 0 after a save, (unsigned)-1 without a
    /// dialog window or for an unknown format.
    static unsigned ThreadSaveFile(void *recorder);
    /// The capture condition for one frame: 1 to store it; progress is set
    /// to the run's fraction done. Called with the recorder's lock held.
    int __bIsSaveCondition(CImgInfo &info, float &progress);
    /// Available physical memory in bytes: 1, or 0 when it cannot be read.
    int __bGetAvailableMemory(uint64_t &bytes);
    /// How many frames of the current size fit into 80 % of the available
    /// memory: 1, or 0 without memory figures, a zero size or under 8 bits a pixel.
    int __bGetAvailableFrameCount(unsigned &frames);

    /// The settings dialog's logic, or null.
    CFrameStorDlg *GetRecordSettingDlg() const;
    /// Replaces the clock (before Start). For tests.
    void SetClock(FrameClock clock);
    bool IsRecording() const;
    bool IsSaving() const;
    /// Waits for the save thread of the last SaveFile, if any, to end.
    void WaitSaveThread();
    /// A copy of the frame records of the current run, in arrival order.
    std::vector<CImgInfo> GetRecords() const;

private:
    struct Internal;
    friend class CFrameStorDlg;

    unsigned save();
    int64_t now() const;

    std::shared_ptr<CFrameStorDlg> m_pRecordSettingDlg;
    uint32_t m_unWidth = 0;
    uint32_t m_unHeight = 0;
    std::list<CImgInfo> m_listImgInfo;
    int32_t m_nPixelFormat = 0;
    std::thread m_threadSave;
    std::string m_strFolder;
    std::string m_strFormat;
    std::unique_ptr<ISave> m_pSave;
    int m_nFps = 10;
    int m_nNextIndex = 1;
    unsigned m_unStoredCount = 1;
    int64_t m_n64FirstTime = 0;
    int64_t m_n64LastStoredTime = 0;
    std::atomic<int> m_bRecording{0};
    std::unique_ptr<CMemPool> m_pMemPool;
    std::unique_ptr<CCorrectTime> m_pCorrectTime;

    std::unique_ptr<Internal> internal_;
};
