// The recorder without a display: capture modes, frames kept or refused, the pool, saves and their file names.
#include <chrono>
#include <cstdio>
#include <ctime>
#include <cstring>
#include <set>

#include "recorder_fixture.h"

namespace {

using namespace fstest;

struct ModeCase {
    const char *name;
    int mode, n, m;
    int stepMs;                      // frames arrive every stepMs on the test clock
    std::vector<int> stored;         // indices of the frames that keep a buffer
    int endingFrame;                 // the frame whose arrival ends the run
};

const ModeCase kModes[] = {
    {"frames: M = 3", 0, -1, 3, 10, {1, 2, 3}, 4},
    {"ms: M = 250", 1, -1, 250, 100, {1, 2, 3}, 4},
    {"sampled frames: N = 2, M = 5", 2, 2, 5, 10, {2, 4}, 6},
    // The first frame only sets the time of the last stored one; the window
    // closes at M + 0.99 N = 1099 ms.
    {"sampled ms: N = 100, M = 1000", 3, 100, 1000, 100, {2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, 12},
    // No window beyond M when the period is not shorter than the run.
    {"sampled ms: N = 500, M = 300", 3, 500, 300, 100, {}, 5},
};

TEST_F(RecorderTest, CaptureModesStoreTheirFramesAndEndTheRunThemselves) {
    for (const ModeCase &c : kModes) {
        SCOPED_TRACE(c.name);
        CFrameStoring &r = make(4, 2, kMono8);
        start(c.mode, c.n, c.m);
        ASSERT_TRUE(r.IsRecording());
        uint8_t frame[8] = {};
        int offered = 0;
        while (r.IsRecording() && offered < 100) {
            clock_.setMs(int64_t(offered) * c.stepMs);
            frame[0] = uint8_t(++offered);
            r.SetImageData(frame, 4, 2, kMono8);
        }
        EXPECT_EQ(offered, c.endingFrame);
        const std::vector<CImgInfo> records = r.GetRecords();
        ASSERT_EQ(records.size(), size_t(c.endingFrame));
        std::vector<int> stored;
        for (const CImgInfo &rec : records) {
            if (!rec.buffer) continue;
            stored.push_back(rec.index);
            EXPECT_EQ(rec.buffer[0], uint8_t(rec.index)) << "the copy of frame " << rec.index;
        }
        EXPECT_EQ(stored, c.stored);
        EXPECT_EQ(records.back().buffer, nullptr);
        EXPECT_EQ(dialog().GetProgress(), 100);
        EXPECT_EQ(logCount("Recording time : "), 1);
        EXPECT_TRUE(logHas("Stop recording"));
        EXPECT_TRUE(dialog().IsControlEnabled(D::IDC_SAVE_FILE));
        // Later frames find no run.
        r.SetImageData(frame, 4, 2, kMono8);
        EXPECT_EQ(r.GetRecords().size(), size_t(c.endingFrame));
    }
}

TEST_F(RecorderTest, ARunKeepsTheSettingsItStartedWith) {
    CFrameStoring &r = make(4, 2, kMono8);
    start(0, -1, 3);
    // A field cleared during the run neither stops storing nor makes the run endless.
    dialog().SetControlText(D::IDC_FRAMES_RUN, "0");
    uint8_t frame[8] = {};
    for (int i = 0; i < 10; ++i) r.SetImageData(frame, 4, 2, kMono8);
    EXPECT_FALSE(r.IsRecording());
    EXPECT_EQ(r.GetRecords().size(), 4u);
}

TEST_F(RecorderTest, FramesOutsideARunOrWithoutADialogAreNotRecorded) {
    uint8_t frame[8] = {};
    {
        CFrameStoring bare(4, 2, kMono8);  // no dialog: nothing starts
        bare.Start();
        bare.SetImageData(frame, 4, 2, kMono8);
        EXPECT_FALSE(bare.IsRecording());
        EXPECT_TRUE(bare.GetRecords().empty());
    }
    CFrameStoring &r = make(4, 2, kMono8);
    r.SetImageData(frame, 4, 2, kMono8);  // before Start
    start(0, -1, 5);
    r.SetImageData(nullptr, 4, 2, kMono8);
    r.SetImageData(frame, 4, 2, kMono8);
    dialog().OnCommand(D::IDC_END_RECORDING);
    r.SetImageData(frame, 4, 2, kMono8);  // after End
    ASSERT_EQ(r.GetRecords().size(), 1u);
    EXPECT_NE(r.GetRecords()[0].buffer, nullptr);
    // The dialog goes away: the recorder neither captures nor saves.
    dialog().OnCommand(D::IDC_START_RECORDING);
    r.DestroyRecordSettingDlg();
    r.SetImageData(frame, 4, 2, kMono8);
    EXPECT_TRUE(r.GetRecords().empty());
}

TEST_F(RecorderTest, AFrameLargerThanItsBufferIsRefusedOnceLogged) {
    CFrameStoring &r = make(4, 2, kMono8);
    start(0, -1, 5);
    uint8_t frame[8] = {};
    r.SetImageData(frame, 7, 4, 2, kMono8);
    r.SetImageData(frame, 7, 4, 2, kMono8);
    r.SetImageData(frame, sizeof frame, 4, 2, kMono8);
    ASSERT_EQ(r.GetRecords().size(), 1u);
    EXPECT_EQ(r.GetRecords()[0].index, 1);
    EXPECT_EQ(logCount("is larger than its buffer"), 1);
}

TEST_F(RecorderTest, APoolSmallerThanOneFrameEndsTheRunWithOutOfMemory) {
    setenv("QUILLON_FRAMESTOR_POOL_MB", "0.5", 1);
    CFrameStoring &r = make(1024, 1024, kMono8);
    start(0, -1, 3);
    std::vector<uint8_t> frame(1024 * 1024);
    r.SetImageData(frame.data(), 1024, 1024, kMono8);
    EXPECT_FALSE(r.IsRecording());
    EXPECT_TRUE(r.GetRecords().empty());
    EXPECT_TRUE(logHas("Out of memory."));
    EXPECT_TRUE(logHas("Stop recording"));
    // The frames after it find the run ended.
    r.SetImageData(frame.data(), 1024, 1024, kMono8);
    EXPECT_EQ(logCount("Out of memory."), 1);
}

TEST_F(RecorderTest, SampledRunSavedAsBmpNamesFilesByArrival) {
    CFrameStoring &r = make(4, 2, kMono8);
    start(2, 2, 5);
    uint8_t frame[8] = {};
    while (r.IsRecording()) r.SetImageData(frame, 4, 2, kMono8);
    save("BMP");
    EXPECT_EQ(stemless(), (std::vector<std::string>{"stem_2.bmp", "stem_4.bmp"}));
    EXPECT_TRUE(logHas("Now Saving"));
    EXPECT_TRUE(logHas("Saving Done"));
    EXPECT_EQ(logCount("Saving time : "), 1);
    EXPECT_TRUE(dialog().IsWindowEnabled());
    EXPECT_EQ(dialog().GetProgress(), 7);  // one step per record after the first
}

std::string stemAt(std::time_t t) {
    std::tm local{};
    localtime_r(&t, &local);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d_%02d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

TEST_F(RecorderTest, SavesNeverOverwriteButAnotherFormatKeepsTheNames) {
    CFrameStoring &r = make(4, 2, kMono8);
    start(0, -1, 2);
    uint8_t frame[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    while (r.IsRecording()) r.SetImageData(frame, 4, 2, kMono8);
    // BMP files of an earlier save hold the stems of the coming seconds.
    const std::time_t now = std::time(nullptr);
    for (int s = 0; s < 30; ++s) std::ofstream(folder_ / (stemAt(now + s) + "_9.bmp")).put('x');
    save("RAW");
    save("BMP");
    int raw = 0, bmp = 0;
    for (const std::string &n : files()) {
        if (n.ends_with(".raw")) {
            ++raw;
            EXPECT_EQ(n.find('('), std::string::npos) << n << ": only files of its own extension count";
        } else if (!n.ends_with("_9.bmp")) {
            ++bmp;
            EXPECT_NE(n.find("(2)_"), std::string::npos) << n;
        }
    }
    EXPECT_EQ(raw, 2);
    EXPECT_EQ(bmp, 2);
    for (int s = 0; s < 30; ++s) EXPECT_EQ(std::filesystem::file_size(folder_ / (stemAt(now + s) + "_9.bmp")), 1u);
}

TEST_F(RecorderTest, SavesOfEmptyAndBufferlessRuns) {
    CFrameStoring &r = make(4, 2, kMono8);
    start(0, -1, 5);
    dialog().OnCommand(D::IDC_END_RECORDING);
    save("BMP");  // no records
    EXPECT_TRUE(files().empty());
    EXPECT_FALSE(logHas("Saving Done"));
    EXPECT_TRUE(dialog().IsWindowEnabled());

    start(2, 10, 3);  // frames 1 to 3 are not stored, the fourth ends the run
    uint8_t frame[8] = {};
    while (r.IsRecording()) r.SetImageData(frame, 4, 2, kMono8);
    save("AVI");
    EXPECT_TRUE(files().empty());
    EXPECT_TRUE(logHas("Saving Done"));
    EXPECT_TRUE(dialog().IsWindowEnabled());
}

TEST_F(RecorderTest, RefusedSaves) {
    CFrameStoring &r = make(4, 2, kMono8);
    start(0, -1, 1);
    uint8_t frame[8] = {};
    while (r.IsRecording()) r.SetImageData(frame, 4, 2, kMono8);
    // An AVI needs a frame period of 1000 / fps ms.
    save("AVI", 0);
    EXPECT_TRUE(logHas("Please enter a frame rate greater than zero."));
    EXPECT_FALSE(logHas("Now Saving"));
    // Text that names no format selects nothing: the save thread finds no saver.
    dialog().SetControlText(D::IDC_FORMAT, "PNG");
    dialog().OnCommand(D::IDC_SAVE_FILE);
    r.WaitSaveThread();
    EXPECT_TRUE(logHas("Now Saving"));
    EXPECT_TRUE(files().empty());
    EXPECT_TRUE(dialog().IsWindowEnabled());
    // A folder that does not exist.
    dialog().OnFolderChosen((folder_ / "missing").string());
    dialog().OnCommand(D::IDC_SAVE_FILE);
    EXPECT_EQ(dialog().GetLastMessage(), (folder_ / "missing").string() + " is not a valid path");
}

TEST_F(RecorderTest, TheDialogIsDisabledWhileASaveRuns) {
    CFrameStoring &r = make(4, 2, kMono8);
    start(0, -1, 2);
    uint8_t frame[8] = {};
    while (r.IsRecording()) r.SetImageData(frame, 4, 2, kMono8);
    clock_.gate();  // the save thread waits in its first clock reading
    dialog().OnFolderChosen(folder_.string());
    dialog().OnCommand(D::IDC_SAVE_FILE);
    EXPECT_TRUE(r.IsSaving());
    EXPECT_FALSE(dialog().IsWindowEnabled());
    // Neither a new run nor a second save starts meanwhile.
    r.Start();
    EXPECT_FALSE(r.IsRecording());
    EXPECT_EQ(r.GetRecords().size(), 3u);
    clock_.open();
    r.WaitSaveThread();
    EXPECT_TRUE(dialog().IsWindowEnabled());
    EXPECT_EQ(files().size(), 2u);
}

TEST_F(RecorderTest, DeletingTheRecorderDuringASaveStopsAndJoinsIt) {
    CFrameStoring &r = make(64, 64, kMono8);
    start(0, -1, 40);
    std::vector<uint8_t> frame(64 * 64, 7);
    while (r.IsRecording()) r.SetImageData(frame.data(), 64, 64, kMono8);
    clock_.gate();
    dialog().OnFolderChosen(folder_.string());
    dialog().SelectFormat(0);  // AVI
    dialog().OnCommand(D::IDC_SAVE_FILE);
    ASSERT_TRUE(r.IsSaving());
    // The save thread is released while the destructor waits for it.
    std::thread opener([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        clock_.open();
    });
    recorder_.reset();
    opener.join();
    // Stopped before its first frame: the incomplete AVI is gone.
    EXPECT_TRUE(files().empty()) << ::testing::PrintToString(files());
}

}  // namespace
