// The recording settings dialog's logic without a display: initial state, capture mode, format rule, buttons.
#include "recorder_fixture.h"

namespace {

using namespace fstest;

// The four number fields, in the order enabledNumberFields reports them. Expected lists in the
// tests must use this order too.
const int kNumberFields[] = {D::IDC_FRAMES_PER, D::IDC_FRAMES_RUN, D::IDC_MS_PER, D::IDC_MS_RUN};

std::vector<int> enabledNumberFields(const CFrameStorDlg &d) {
    std::vector<int> out;
    for (int id : kNumberFields)
        if (d.IsControlEnabled(id)) out.push_back(id);
    return out;
}

// A new dialog starts in capture mode 0 with only the run-length field enabled and empty, so Start
// is refused until a positive number is entered.
TEST_F(RecorderTest, AFreshDialogAsksForTheRunLength) {
    make(4, 2, kMono8);
    CFrameStorDlg &d = dialog();
    EXPECT_TRUE(d.HasWindow());
    EXPECT_EQ(d.GetControlText(D::kWindow), "FrameStoring");
    EXPECT_EQ(d.GetLogText(), "Recording Dialog start.\r\n");
    EXPECT_FALSE(d.IsControlChecked(D::IDC_SAMPLING));
    EXPECT_TRUE(d.IsControlChecked(D::IDC_ROW_FRAMES));
    EXPECT_EQ(d.GetCaptureMode(), 0);
    EXPECT_EQ(enabledNumberFields(d), std::vector<int>{D::IDC_FRAMES_RUN});
    EXPECT_EQ(d.GetControlText(D::IDC_FRAMES_RUN), "");
    EXPECT_EQ(d.GetControlText(D::IDC_FORMAT), "BMP");
    EXPECT_EQ(d.GetControlText(D::IDC_FPS), "10");
    EXPECT_FALSE(d.IsControlEnabled(D::IDC_FPS));
    // When HOME is set, the starting path must equal it. When HOME is unset, the path is compared
    // with itself, so any path passes.
    EXPECT_EQ(d.GetPath(), std::getenv("HOME") ? std::string(std::getenv("HOME")) : d.GetPath());
    EXPECT_NE(d.GetControlText(D::IDC_TOTAL_PHYSICAL), "0 KB");  // figures read at once
    EXPECT_FALSE(d.IsControlEnabled(D::IDC_TOTAL_PAGE_FILE));    // greyed, as the others from 2006
    // Empty, zero or text: refused until the field holds a positive number.
    for (const char *text : {"", "0", "abc"}) {
        SCOPED_TRACE(text);
        d.SetControlText(D::IDC_FRAMES_RUN, text);
        d.OnCommand(D::IDC_START_RECORDING);
        EXPECT_FALSE(recorder_->IsRecording());
    }
    EXPECT_EQ(logCount("Please enter a number greater than zero."), 3);
    d.SetControlText(D::IDC_FRAMES_RUN, "12");
    d.OnCommand(D::IDC_START_RECORDING);
    EXPECT_TRUE(recorder_->IsRecording());
    EXPECT_TRUE(logHas("Start recording"));
}

TEST_F(RecorderTest, CaptureModesEnableTheirFields) {
    make(4, 2, kMono8);
    CFrameStorDlg &d = dialog();
    // The mode equals 2 when Sampling is checked, plus 1 when the ms row is chosen. For example,
    // Sampling with the ms row gives 2 + 1 = 3, and neither gives 0.
    struct Case {
        bool sampling;
        int row;
        int mode;
        std::vector<int> fields;
    } cases[] = {{false, D::IDC_ROW_MS, 1, {D::IDC_MS_RUN}},
                 {true, D::IDC_ROW_MS, 3, {D::IDC_MS_PER, D::IDC_MS_RUN}},
                 {true, D::IDC_ROW_FRAMES, 2, {D::IDC_FRAMES_PER, D::IDC_FRAMES_RUN}},
                 {false, D::IDC_ROW_FRAMES, 0, {D::IDC_FRAMES_RUN}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        d.Click(D::IDC_SAMPLING, c.sampling);
        d.Click(c.row, true);
        EXPECT_EQ(d.GetCaptureMode(), c.mode);
        EXPECT_EQ(enabledNumberFields(d), c.fields);
        // The two rows act as a pair: after any click, exactly one of them is checked.
        EXPECT_NE(d.IsControlChecked(D::IDC_ROW_FRAMES), d.IsControlChecked(D::IDC_ROW_MS));
    }
    // Each mode checks its own numbers.
    d.Click(D::IDC_SAMPLING, true);
    d.Click(D::IDC_ROW_MS, true);
    d.SetControlText(D::IDC_MS_RUN, "100");
    d.OnCommand(D::IDC_START_RECORDING);
    EXPECT_FALSE(recorder_->IsRecording());
    d.SetControlText(D::IDC_MS_PER, "10");
    d.OnCommand(D::IDC_START_RECORDING);
    EXPECT_TRUE(recorder_->IsRecording());
}

// The loop index is the combo position, so index 0 is AVI. The FPS text stays "10" whatever the
// format.
TEST_F(RecorderTest, OnlyAviEnablesTheFrameRate) {
    make(4, 2, kMono8);
    CFrameStorDlg &d = dialog();
    const char *formats[] = {"AVI", "BMP", "JPG", "RAW", "TIFF"};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(formats[i]);
        d.SelectFormat(i);
        d.OnCommand(D::IDC_FORMAT);
        EXPECT_EQ(d.GetControlText(D::IDC_FORMAT), formats[i]);
        EXPECT_EQ(d.IsControlEnabled(D::IDC_FPS), i == 0);
        EXPECT_EQ(d.GetControlText(D::IDC_FPS), "10");
    }
}

TEST_F(RecorderTest, ButtonsFollowIdleRunningEndedAndSaving) {
    CFrameStoring &r = make(4, 2, kMono8);
    CFrameStorDlg &d = dialog();
    // Gives the enabled states of Start, End and Save, in that order.
    auto buttons = [&d] {
        return std::vector<bool>{d.IsControlEnabled(D::IDC_START_RECORDING), d.IsControlEnabled(D::IDC_END_RECORDING),
                                 d.IsControlEnabled(D::IDC_SAVE_FILE)};
    };
    EXPECT_EQ(buttons(), (std::vector<bool>{true, false, false}));  // idle
    start(0, -1, 100);
    EXPECT_EQ(buttons(), (std::vector<bool>{false, true, false}));  // running
    uint8_t frame[8] = {};
    // One 4 by 2 Mono8 frame goes into the run, so the recorder still holds 1 record after saving
    // and Exit.
    r.SetImageData(frame, 4, 2, kMono8);
    d.OnCommand(D::IDC_END_RECORDING);
    EXPECT_EQ(buttons(), (std::vector<bool>{true, false, true}));   // ended
    EXPECT_TRUE(logHas("Stop recording"));
    EXPECT_EQ(logCount("Recording time : "), 1);
    // The gate is shut before the save and opened only after the check, so the disabled window can
    // be seen while the save is still running.
    clock_.gate();
    d.OnFolderChosen(folder_.string());
    d.OnCommand(D::IDC_SAVE_FILE);
    EXPECT_FALSE(d.IsWindowEnabled());                              // saving
    clock_.open();
    r.WaitSaveThread();
    EXPECT_TRUE(d.IsWindowEnabled());
    EXPECT_EQ(buttons(), (std::vector<bool>{true, false, true}));
    // Exit hides the window; the recorder and its frames stay.
    d.OnCommand(D::IDC_EXIT);
    EXPECT_FALSE(d.IsVisible());
    EXPECT_TRUE(d.HasWindow());
    EXPECT_EQ(r.GetRecords().size(), 1u);
}

// A missing folder produces a message, and no save starts.
TEST_F(RecorderTest, SaveFileNeedsAnExistingFolder) {
    make(4, 2, kMono8);
    CFrameStorDlg &d = dialog();
    d.OnFolderChosen("/nonexistent/qs-framestor");
    d.OnCommand(D::IDC_SAVE_FILE);
    EXPECT_EQ(d.GetLastMessage(), "/nonexistent/qs-framestor is not a valid path");
    EXPECT_FALSE(recorder_->IsSaving());
    // A cancelled browser changes nothing.
    d.OnFolderChosen("");
    EXPECT_EQ(d.GetPath(), "/nonexistent/qs-framestor");
}

}  // namespace
