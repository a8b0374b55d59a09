// CFrameStorDlg: the recording settings dialog's logic (fields, buttons, log, progress, memory figures) without widgets.
#pragma once

#include <memory>
#include <string>

#include "shared/export.h"

class CFrameStoring;

/// What the recording settings dialog reads, validates, enables and writes.
/// It stands for the dialog window: its view (a thin Qt dialog, when there is
/// a Qt application) mirrors it and forwards the user's input here, and
/// tests drive it directly without a display.
///
/// Threads: the controls' state is guarded, so the recorder's grab and save
/// threads may append log lines, set the progress bar and enable the window
/// from any thread; the "End Recording" action from another thread is posted
/// to the dialog's thread (PostEndRecording). Everything else belongs to the
/// dialog's thread.
class QS_EXPORT CFrameStorDlg {
public:
    enum ControlId : int {
        kWindow = 0,
        IDC_PATH = 2000,
        IDC_BROWSE = 2001,
        IDC_SAVE_FILE = 2002,
        IDC_MEMORY_LOAD = 2003,
        IDC_TOTAL_PHYSICAL = 2004,
        IDC_FREE_PHYSICAL = 2005,
        IDC_FREE_EXTENDED = 2006,
        IDC_TOTAL_PAGE_FILE = 2007,
        IDC_FREE_PAGE_FILE = 2008,
        IDC_TOTAL_VIRTUAL = 2009,
        IDC_FREE_VIRTUAL = 2010,
        IDC_START_RECORDING = 2021,
        IDC_LOG = 2022,
        IDC_EXIT = 2023,
        IDC_END_RECORDING = 2024,
        IDC_FORMAT = 2025,
        IDC_FPS = 2026,
        IDC_PROGRESS = 2027,
        IDC_SAMPLING = 2028,
        IDC_ROW_FRAMES = 2029,
        IDC_ROW_MS = 2030,
        IDC_FRAMES_PER = 2031,
        IDC_FRAMES_RUN = 2032,
        IDC_MS_PER = 2033,
        IDC_MS_RUN = 2034,
    };
    static constexpr int kMemoryTimerMs = 5000;

    /// recorder: the owner, not owned; may be null (nothing starts or saves).
    explicit CFrameStorDlg(CFrameStoring *recorder);
    ~CFrameStorDlg();
    CFrameStorDlg(const CFrameStorDlg &) = delete;
    CFrameStorDlg &operator=(const CFrameStorDlg &) = delete;

    /// The window comes into being: initial fields, "Recording Dialog start.",
    /// memory figures, capture mode and format rule, button states.
    void OnInitDialog();
    /// The window goes away; from here on the recorder neither captures nor saves.
    void OnDestroy();
    bool HasWindow() const;
    /// Shown after OnInitDialog, hidden by Exit (the window stays).
    bool IsVisible() const;

    // What the user does (the view forwards its widgets' events).
    /// A click of a button, the check box or a radio button, or a new
    /// selection of the format box, by control id.
    void OnCommand(int id);
    /// Text typed into an edit field (or the format box's edit part).
    void SetControlText(int id, const std::string &text);
    /// Checks or clears the Sampling box or chooses a row (radio button) and
    /// runs its command, as a click does.
    void Click(int id, bool checked);
    /// Selects an item of the format box by index (-1: none) and runs the format rule.
    void SelectFormat(int index);
    /// A folder chosen in the folder browser (a cancelled browser changes nothing).
    void OnFolderChosen(const std::string &path);
    /// Timer tick: memory figures.
    void RefreshMemory();

    // What the dialog shows.
    std::string GetControlText(int id) const;
    bool IsControlEnabled(int id) const;
    bool IsControlChecked(int id) const;
    bool IsWindowEnabled() const;
    int GetProgress() const;
    int GetProgressMaximum() const;
    std::string GetLogText() const;
    /// A number field's value as the dialog reads it: leading blanks, a sign
    /// and digits; anything else ends it (an empty or text field gives 0).
    int GetFieldNumber(int id) const;
    /// The capture mode 0 to 3 from the Sampling box and the chosen row.
    int GetCaptureMode() const;
    /// The text of the last message box.
    std::string GetLastMessage() const;
    /// The folder path of the save (initially the user's home folder).
    std::string GetPath() const;

    // What the recorder uses; any thread.
    void AppendLog(const std::string &line);
    void SetProgressRange(int minimum, int maximum, int step);
    void SetProgress(int value);
    void EnableWindow(bool enabled);
    /// The "End Recording" action; the dialog's thread.
    void EndRecording();
    /// Runs the "End Recording" action on the dialog's thread, unless the
    /// dialog no longer shows a running run by then.
    void PostEndRecording();

    /// Internals shared with the view.
    struct Impl;
    Impl &impl() { return *impl_; }

private:
    void updateCaptureMode();
    void applyFormatRule();
    void onStartRecording();
    void onSaveFile();
    /// The buttons of a running run, or of one that has ended.
    void showRun(bool running);
    void showMessage(const std::string &text);

    CFrameStoring *recorder_;
    std::unique_ptr<Impl> impl_;
};
