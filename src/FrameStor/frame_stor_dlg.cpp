// CFrameStorDlg: initialisation, capture mode, format rule, start, end and save, memory figures, log and progress.
#include "frame_stor_dlg_impl.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <pwd.h>
#include <strings.h>
#include <unistd.h>

#include "capture_settings.h"
#include "framestor/frame_storing.h"
#include "memory_status.h"

namespace {

using sharedqt::ControlValue;

// Index 1, BMP, is the format OnInitDialog selects.
const char *const kFormats[] = {"AVI", "BMP", "JPG", "RAW", "TIFF"};  // as the sorted box shows them

std::string homeFolder() {
    // HOME is used when set and not empty, then the password entry's home directory, and "/" as a
    // last resort.
    if (const char *home = std::getenv("HOME"); home && *home) return home;
    if (const passwd *pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return "/";
}

// Leading blanks, a sign and digits, as the dialog's number fields are read;
// anything else ends the number (an empty or text field gives 0).
int toInt(const std::string &text) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    // Digits accumulate in long long, clamped to INT_MAX at each step, so long digit runs cannot
    // overflow. "  -42abc" gives -42, and a negative number is at least -INT_MAX.
    long long value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > INT_MAX) value = INT_MAX;
    }
    return int(negative ? -value : value);
}

ControlValue control(std::string text, bool enabled = true) {
    ControlValue v;
    v.text = std::move(text);
    v.enabled = enabled;
    return v;
}

std::string kiloBytes(uint64_t bytes) {
    // A right shift by 10 truncates, so 1536 bytes shows as "1 KB".
    return std::to_string(bytes >> 10) + " KB";
}

}  // namespace

CFrameStorDlg::CFrameStorDlg(CFrameStoring *recorder) : recorder_(recorder), impl_(std::make_unique<Impl>()) {
    sharedqt::ControlState &s = impl_->state;
    s.define(kWindow, control("FrameStoring"));
    s.define(IDC_PATH, control(homeFolder()));
    s.define(IDC_BROWSE, control("..."));
    ControlValue format;
    for (const char *f : kFormats) format.items.push_back(f);
    s.define(IDC_FORMAT, format);
    s.define(IDC_FPS, control(""));
    s.define(IDC_MEMORY_LOAD, control("0 %"));
    s.define(IDC_TOTAL_PHYSICAL, control("0 KB"));
    s.define(IDC_FREE_PHYSICAL, control("0 KB"));
    // Every id from IDC_FREE_EXTENDED to IDC_FREE_VIRTUAL starts disabled. RefreshMemory later
    // sets only their text.
    for (int id = IDC_FREE_EXTENDED; id <= IDC_FREE_VIRTUAL; ++id) s.define(id, control("0 KB", false));
    ControlValue sampling = control("Sampling");
    s.define(IDC_SAMPLING, sampling);
    ControlValue framesRow = control("1 frame per");
    // With the frames row checked and Sampling unchecked, the dialog starts in mode 0.
    framesRow.checked = true;
    s.define(IDC_ROW_FRAMES, framesRow);
    s.define(IDC_ROW_MS, control("1 frame per"));
    for (int id : {IDC_FRAMES_PER, IDC_FRAMES_RUN, IDC_MS_PER, IDC_MS_RUN}) s.define(id, control(""));
    s.define(IDC_LOG, control(""));
    s.define(IDC_START_RECORDING, control("Start Recording"));
    s.define(IDC_END_RECORDING, control("End Recording"));
    s.define(IDC_SAVE_FILE, control("Save File"));
    s.define(IDC_EXIT, control("Exit"));
    s.define(IDC_PROGRESS, ControlValue{});
}

CFrameStorDlg::~CFrameStorDlg() = default;

void CFrameStorDlg::OnInitDialog() {
    impl_->window = true;
    impl_->visible = true;
    AppendLog("Recording Dialog start.");
    RefreshMemory();
    // This runs after every control exists, so the field enables match mode 0 from the start.
    updateCaptureMode();
    SetControlText(IDC_FPS, "10");
    // Selecting BMP applies the format rule, which disables the FPS field even though it holds
    // "10".
    SelectFormat(1);
    sharedqt::ControlState &s = impl_->state;
    s.setEnabled(IDC_START_RECORDING, true);
    s.setEnabled(IDC_END_RECORDING, false);
    s.setEnabled(IDC_SAVE_FILE, false);
    SetProgressRange(0, 100, 1);
}

void CFrameStorDlg::OnDestroy() {
    impl_->window = false;
    impl_->visible = false;
    impl_->setDispatch(nullptr);
}

bool CFrameStorDlg::HasWindow() const { return impl_->window; }
bool CFrameStorDlg::IsVisible() const { return impl_->visible; }

void CFrameStorDlg::OnCommand(int id) {
    switch (id) {
    case IDC_START_RECORDING: onStartRecording(); break;
    case IDC_END_RECORDING: EndRecording(); break;
    case IDC_SAVE_FILE: onSaveFile(); break;
    // Exit only hides the dialog; a running recording is not ended.
    case IDC_EXIT: impl_->visible = false; break;
    case IDC_SAMPLING:
    case IDC_ROW_FRAMES:
    case IDC_ROW_MS: updateCaptureMode(); break;
    case IDC_FORMAT: applyFormatRule(); break;
    default: break;  // the browse button is the view's: it opens the folder browser
    }
}

void CFrameStorDlg::SetControlText(int id, const std::string &text) {
    if (id == IDC_FORMAT) {
        // Typed text that matches no item selects nothing.
        impl_->state.update(id, [&](ControlValue &v) {
            // Items are compared exactly, including case. The FPS rule is not applied here but
            // only when IDC_FORMAT is dispatched.
            v.text = text;
            v.current = -1;
            for (size_t i = 0; i < v.items.size(); ++i)
                if (v.items[i] == text) v.current = int(i);
        });
        return;
    }
    impl_->state.setText(id, text);
}

void CFrameStorDlg::Click(int id, bool checked) {
    sharedqt::ControlState &s = impl_->state;
    if (id == IDC_ROW_FRAMES || id == IDC_ROW_MS) {
        // The two rows are one radio group.
        s.setChecked(IDC_ROW_FRAMES, id == IDC_ROW_FRAMES);
        s.setChecked(IDC_ROW_MS, id == IDC_ROW_MS);
    } else {
        s.setChecked(id, checked);
    }
    // A click is then handled as a user command, so clicking IDC_START_RECORDING starts a run.
    OnCommand(id);
}

void CFrameStorDlg::SelectFormat(int index) {
    impl_->state.setCurrent(IDC_FORMAT, index);
    applyFormatRule();
}

void CFrameStorDlg::OnFolderChosen(const std::string &path) {
    // An empty path, as from a cancelled browser, leaves the field unchanged.
    if (!path.empty()) impl_->state.setText(IDC_PATH, path);
}

void CFrameStorDlg::RefreshMemory() {
    auto status = framestor::readMemoryStatus();
    if (!status) return;  // the labels keep what they show
    sharedqt::ControlState &s = impl_->state;
    s.setText(IDC_MEMORY_LOAD, std::to_string(status->loadPercent) + " %");
    s.setText(IDC_TOTAL_PHYSICAL, kiloBytes(status->totalPhysical));
    s.setText(IDC_FREE_PHYSICAL, kiloBytes(status->availablePhysical));
    s.setText(IDC_FREE_EXTENDED, kiloBytes(status->availableExtended));
    s.setText(IDC_TOTAL_PAGE_FILE, kiloBytes(status->totalPageFile));
    s.setText(IDC_FREE_PAGE_FILE, kiloBytes(status->availablePageFile));
    s.setText(IDC_TOTAL_VIRTUAL, kiloBytes(status->totalVirtual));
    s.setText(IDC_FREE_VIRTUAL, kiloBytes(status->availableVirtual));
}

std::string CFrameStorDlg::GetControlText(int id) const { return impl_->state.text(id); }
bool CFrameStorDlg::IsControlEnabled(int id) const { return impl_->state.enabled(id); }
bool CFrameStorDlg::IsControlChecked(int id) const { return impl_->state.checked(id); }
bool CFrameStorDlg::IsWindowEnabled() const { return impl_->state.enabled(kWindow); }
int CFrameStorDlg::GetProgress() const { return impl_->state.get(IDC_PROGRESS).value; }
int CFrameStorDlg::GetProgressMaximum() const { return impl_->state.get(IDC_PROGRESS).maximum; }
std::string CFrameStorDlg::GetLogText() const { return impl_->state.text(IDC_LOG); }
// Fields are parsed with toInt, so a text or empty field reads as 0 and fails
// CaptureSettings::valid.
int CFrameStorDlg::GetFieldNumber(int id) const { return toInt(impl_->state.text(id)); }
std::string CFrameStorDlg::GetPath() const { return impl_->state.text(IDC_PATH); }

std::string CFrameStorDlg::GetLastMessage() const {
    std::lock_guard guard(impl_->messageLock);
    return impl_->lastMessage;
}

int CFrameStorDlg::GetCaptureMode() const {
    const bool sampling = impl_->state.checked(IDC_SAMPLING);
    const bool framesRow = impl_->state.checked(IDC_ROW_FRAMES);
    // Sampling with the frames row is mode 2 and sampling with the ms row is mode 3. Without
    // sampling the frames row is 0 and the ms row is 1, matching CaptureSettings.
    if (sampling) return framesRow ? 2 : 3;
    return framesRow ? 0 : 1;
}

void CFrameStorDlg::updateCaptureMode() {
    sharedqt::ControlState &s = impl_->state;
    const int mode = GetCaptureMode();
    // Each mode enables exactly the fields that CaptureSettings::from reads for it.
    s.setEnabled(IDC_FRAMES_PER, mode == 2);
    s.setEnabled(IDC_FRAMES_RUN, mode == 0 || mode == 2);
    s.setEnabled(IDC_MS_PER, mode == 3);
    s.setEnabled(IDC_MS_RUN, mode == 1 || mode == 3);
}

void CFrameStorDlg::applyFormatRule() {
    // The comparison ignores case, so a typed "avi" also enables FPS. Every other format disables
    // it.
    impl_->state.setEnabled(IDC_FPS, strcasecmp(impl_->state.text(IDC_FORMAT).c_str(), "avi") == 0);
}

void CFrameStorDlg::onStartRecording() {
    if (!recorder_) return;
    // Settings are checked before the recorder is asked. For example, mode 2 with a frames-per
    // value of 0 is refused and logged.
    if (!CaptureSettings::from(*this).valid()) {
        AppendLog(kRefuseNumbersText);
        return;
    }
    recorder_->Start();
    if (!recorder_->IsRecording()) return;  // refused; the recorder logged why
    showRun(true);
    AppendLog("Start recording");
}

void CFrameStorDlg::EndRecording() {
    if (!recorder_) return;
    // The recorder is told to end, and the buttons are reset, whether or not a run is active.
    recorder_->End();
    showRun(false);
    AppendLog("Stop recording");
}

void CFrameStorDlg::showRun(bool running) {
    sharedqt::ControlState &s = impl_->state;
    s.setEnabled(IDC_START_RECORDING, !running);
    s.setEnabled(IDC_END_RECORDING, running);
    // Save is available only while no run is in progress.
    s.setEnabled(IDC_SAVE_FILE, !running);
}

void CFrameStorDlg::PostEndRecording() {
    // The work runs later through the dialog's post queue, and the check happens then rather than
    // now.
    impl_->post([this] {
        // The user may have ended the run meanwhile.
        if (impl_->state.enabled(IDC_END_RECORDING)) EndRecording();
    });
}

void CFrameStorDlg::onSaveFile() {
    const std::string path = GetPath();
    std::error_code error;
    // The error_code overload keeps a missing or unreadable path from throwing. Both that case and
    // an empty path show the message.
    if (path.empty() || !std::filesystem::exists(path, error)) {
        showMessage(path + " is not a valid path");
        return;
    }
    if (!recorder_) return;
    const ControlValue format = impl_->state.get(IDC_FORMAT);
    // Typed text that matched no item leaves current at -1, and SaveFile then gets an empty
    // format.
    const std::string chosen = format.current >= 0 && size_t(format.current) < format.items.size()
                                   ? format.items[size_t(format.current)]
                                   : std::string();
    // The frame rate is read even when the field is disabled for non-AVI formats.
    recorder_->SaveFile(path, chosen, toInt(impl_->state.text(IDC_FPS)));
}

void CFrameStorDlg::showMessage(const std::string &text) {
    {
        // lastMessage is guarded by messageLock, the same lock GetLastMessage takes. The hook runs
        // after the lock is released.
        std::lock_guard guard(impl_->messageLock);
        impl_->lastMessage = text;
    }
    if (impl_->messageHook) impl_->messageHook(text);
}

void CFrameStorDlg::AppendLog(const std::string &line) {
    // Each line ends in CRLF, and the log text only grows.
    impl_->state.update(IDC_LOG, [&](ControlValue &v) { v.text += line + "\r\n"; });
}

// The step argument is ignored; only the range is stored.
void CFrameStorDlg::SetProgressRange(int minimum, int maximum, int) { impl_->state.setRange(IDC_PROGRESS, minimum, maximum); }

void CFrameStorDlg::SetProgress(int value) { impl_->state.setValue(IDC_PROGRESS, value); }

void CFrameStorDlg::EnableWindow(bool enabled) { impl_->state.setEnabled(kWindow, enabled); }
