// CaptureSettings: the capture mode and the numbers it needs, as the dialog holds them at one moment.
#pragma once

#include "framestor/frame_stor_dlg.h"

/// Mode 0: M frames; 1: M ms; 2: every N-th frame of M; 3: a frame every N
/// ms for M ms. Numbers a mode does not use are -1.
struct CaptureSettings {
    int mode = -1;
    int n = -1;
    int m = -1;

    /// Every number the mode needs is positive.
    bool valid() const {
        switch (mode) {
        case 0:
        case 1: return m > 0;
        case 2:
        case 3: return n > 0 && m > 0;
        default: return false;
        }
    }

    static CaptureSettings from(const CFrameStorDlg &dialog) {
        CaptureSettings s;
        s.mode = dialog.GetCaptureMode();
        switch (s.mode) {
        case 0: s.m = dialog.GetFieldNumber(CFrameStorDlg::IDC_FRAMES_RUN); break;
        case 1: s.m = dialog.GetFieldNumber(CFrameStorDlg::IDC_MS_RUN); break;
        case 2:
            s.n = dialog.GetFieldNumber(CFrameStorDlg::IDC_FRAMES_PER);
            s.m = dialog.GetFieldNumber(CFrameStorDlg::IDC_FRAMES_RUN);
            break;
        default:
            s.n = dialog.GetFieldNumber(CFrameStorDlg::IDC_MS_PER);
            s.m = dialog.GetFieldNumber(CFrameStorDlg::IDC_MS_RUN);
            break;
        }
        return s;
    }
};

/// The refusal of settings that are not valid.
inline constexpr const char *kRefuseNumbersText = "Please enter a number greater than zero.";
