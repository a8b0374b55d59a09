// What CFrameStoring keeps beyond the Part's members: its lock, clock, capture settings, save state and view.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "capture_settings.h"
#include "framestor/frame_storing.h"

class FrameStorDlgView;


struct CFrameStoring::Internal {
    Internal();
    ~Internal();

    /// Guards the record list, counters, times, flags other than the atomics,
    /// the pool, the elapsed-time object, the settings, the frame geometry,
    /// the save's folder, format and fps, and the dialog pointer.
    mutable std::mutex lock;
    FrameClock clock;
    CaptureSettings settings;     // of the current run, taken at Start
    bool runOpen = false;         // from Start until End
    bool refusalLogged = false;   // a frame larger than its buffer was logged in this run
    std::atomic<bool> saving{false};
    std::atomic<bool> stopSave{false};
    std::unique_ptr<FrameStorDlgView> view;  // dialog thread only
};
