// The real recording settings dialog, offscreen: every control under its id, and QTest input that runs a
// recording whose end arrives from a grab thread through the dialog's event queue.
#include <thread>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>

#include "gui_test/gui_test.h"
#include "recorder_fixture.h"

namespace {

using namespace fstest;

// Returns the visible text of buttons, line edits, labels and combo boxes. Any other widget gives
// a null QString, so rows for those kinds must leave text null.
QString controlText(QWidget *w) {
    if (auto *b = qobject_cast<QAbstractButton *>(w)) return b->text();
    if (auto *e = qobject_cast<QLineEdit *>(w)) return e->text();
    if (auto *l = qobject_cast<QLabel *>(w)) return l->text();
    if (auto *c = qobject_cast<QComboBox *>(w)) return c->currentText();
    return {};
}

class DialogView : public RecorderTest {
protected:
    // Uses EXPECT rather than ASSERT, so a missing or hidden window returns null or a hidden view.
    // Each test then asserts non-null before using it.
    QWidget *open() {
        make(4, 2, kMono8);
        QWidget *view = guitest::topLevel(QStringLiteral("FrameStoring"));
        EXPECT_NE(view, nullptr);
        EXPECT_TRUE(view && view->isVisible());
        return view;
    }
};

TEST_F(DialogView, ShowsEveryControlUnderItsId) {
    QWidget *view = open();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->windowTitle(), QStringLiteral("FrameStoring"));
    const QString home = QString::fromStdString(dialog().GetPath());
    struct Row {
        int id;
        const char *kind;
        // A null QString ({}) skips the text check, while an empty string "" is still compared and
        // must match exactly.
        QString text;  // null: not compared (memory figures change)
        bool enabled;
    } rows[] = {
        {D::IDC_PATH, "QLineEdit", home, true},
        {D::IDC_BROWSE, "QPushButton", "...", true},
        {D::IDC_SAVE_FILE, "QPushButton", "Save File", false},
        {D::IDC_MEMORY_LOAD, "QLabel", {}, true},
        {D::IDC_TOTAL_PHYSICAL, "QLabel", {}, true},
        {D::IDC_FREE_PHYSICAL, "QLabel", {}, true},
        {D::IDC_FREE_EXTENDED, "QLabel", "0 KB", false},
        {D::IDC_TOTAL_PAGE_FILE, "QLabel", {}, false},
        {D::IDC_FREE_PAGE_FILE, "QLabel", {}, false},
        {D::IDC_TOTAL_VIRTUAL, "QLabel", {}, false},
        {D::IDC_FREE_VIRTUAL, "QLabel", {}, false},
        {D::IDC_START_RECORDING, "QPushButton", "Start Recording", true},
        {D::IDC_LOG, "QPlainTextEdit", {}, true},
        {D::IDC_EXIT, "QPushButton", "Exit", true},
        {D::IDC_END_RECORDING, "QPushButton", "End Recording", false},
        {D::IDC_FORMAT, "QComboBox", "BMP", true},
        {D::IDC_FPS, "QLineEdit", "10", false},
        {D::IDC_PROGRESS, "QProgressBar", {}, true},
        {D::IDC_SAMPLING, "QCheckBox", "Sampling", true},
        {D::IDC_ROW_FRAMES, "QRadioButton", "1 frame per", true},
        {D::IDC_ROW_MS, "QRadioButton", "1 frame per", true},
        {D::IDC_FRAMES_PER, "QLineEdit", "", false},
        {D::IDC_FRAMES_RUN, "QLineEdit", "", true},
        {D::IDC_MS_PER, "QLineEdit", "", false},
        {D::IDC_MS_RUN, "QLineEdit", "", false},
    };
    // className must equal the kind exactly, so a subclass of the named widget fails the row.
    for (const Row &r : rows) {
        SCOPED_TRACE(r.id);
        QWidget *w = guitest::control(view, r.id);
        ASSERT_NE(w, nullptr);
        EXPECT_STREQ(w->metaObject()->className(), r.kind);
        if (!r.text.isNull()) {
            EXPECT_EQ(controlText(w).toStdString(), r.text.toStdString());
        }
        EXPECT_EQ(w->isEnabled(), r.enabled);
    }
    // Memory figures change between runs, so only their unit suffixes are checked.
    EXPECT_TRUE(guitest::control<QLabel>(view, D::IDC_MEMORY_LOAD)->text().endsWith(" %"));
    EXPECT_TRUE(guitest::control<QLabel>(view, D::IDC_TOTAL_PHYSICAL)->text().endsWith(" KB"));
    EXPECT_TRUE(guitest::control<QRadioButton>(view, D::IDC_ROW_FRAMES)->isChecked());
    EXPECT_FALSE(guitest::control<QCheckBox>(view, D::IDC_SAMPLING)->isChecked());
    EXPECT_TRUE(guitest::control<QLineEdit>(view, D::IDC_PATH)->isReadOnly());
    EXPECT_TRUE(guitest::control<QPlainTextEdit>(view, D::IDC_LOG)->isReadOnly());
    EXPECT_EQ(guitest::control<QComboBox>(view, D::IDC_FORMAT)->count(), 5);
    EXPECT_EQ(guitest::control<QProgressBar>(view, D::IDC_PROGRESS)->maximum(), 100);
    EXPECT_TRUE(guitest::control<QPlainTextEdit>(view, D::IDC_LOG)->toPlainText().contains("Recording Dialog start."));
    // The captions without ids.
    QStringList captions;
    // Labels and group box titles are gathered together, since captions may be either.
    for (QLabel *l : view->findChildren<QLabel *>()) captions << l->text();
    for (QGroupBox *g : view->findChildren<QGroupBox *>()) captions << g->title();
    for (const char *caption : {"Save", "Memory", "Capture Option", "Path : ", "Format : ", "FPS : ", "Usage :",
                                "Total of physical :", "Free of physical :", "Free of extended :",
                                "Total of page file :", "Free of page file :", "Total of virtual :",
                                "Free of virtual :", "a run of", "Frames", "ms"})
        EXPECT_TRUE(captions.contains(QString::fromLatin1(caption))) << caption;
}

TEST_F(DialogView, ARecordingDrivenByInputEndsFromTheGrabThread) {
    QWidget *view = open();
    ASSERT_NE(view, nullptr);
    auto *start = guitest::control<QPushButton>(view, D::IDC_START_RECORDING);
    auto *end = guitest::control<QPushButton>(view, D::IDC_END_RECORDING);
    auto *saveFile = guitest::control<QPushButton>(view, D::IDC_SAVE_FILE);
    auto *log = guitest::control<QPlainTextEdit>(view, D::IDC_LOG);
    // Refused while the run length is empty.
    QTest::mouseClick(start, Qt::LeftButton);
    // Polls because the log line may appear only after the event loop has run.
    ASSERT_TRUE(guitest::waitFor([&] { return log->toPlainText().contains("Please enter a number greater than zero."); }));
    EXPECT_FALSE(recorder_->IsRecording());

    // Types a run length of 3, which makes the recording start at once on the next click.
    QTest::keyClicks(guitest::control<QLineEdit>(view, D::IDC_FRAMES_RUN), "3");
    QTest::mouseClick(start, Qt::LeftButton);
    ASSERT_TRUE(recorder_->IsRecording());
    ASSERT_TRUE(guitest::waitFor([&] { return end->isEnabled() && !start->isEnabled(); }));

    // Four frames are sent from another thread into a run of 3. As in the other tests, a run of N
    // ends holding N + 1 records, so 4 are expected below.
    std::thread grab([this] {
        uint8_t frame[8] = {};
        for (int i = 0; i < 4; ++i) recorder_->SetImageData(frame, 4, 2, kMono8);
    });
    grab.join();
    // "End Recording" waits in the dialog's queue until the event loop runs it.
    EXPECT_FALSE(start->isEnabled());
    ASSERT_TRUE(guitest::waitFor([&] { return start->isEnabled() && saveFile->isEnabled() && !end->isEnabled(); }));
    EXPECT_TRUE(log->toPlainText().contains("Recording time : "));
    EXPECT_TRUE(log->toPlainText().contains("Stop recording"));
    // The progress bar reaches its maximum of 100 when the run ends.
    EXPECT_EQ(guitest::control<QProgressBar>(view, D::IDC_PROGRESS)->value(), 100);
    EXPECT_EQ(recorder_->GetRecords().size(), 4u);

    // Sampling with the ms row.
    // Check boxes and radio buttons take clicks on their indicator and text only.
    auto clickIndicator = [](QWidget *w) { QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(6, w->height() / 2)); };
    clickIndicator(guitest::control(view, D::IDC_SAMPLING));
    clickIndicator(guitest::control(view, D::IDC_ROW_MS));
    // Sampling plus the ms row gives mode 2 + 1 = 3, which enables both ms fields and disables the
    // frame run.
    EXPECT_EQ(dialog().GetCaptureMode(), 3);
    ASSERT_TRUE(guitest::waitFor([&] {
        return guitest::control(view, D::IDC_MS_PER)->isEnabled() && guitest::control(view, D::IDC_MS_RUN)->isEnabled() &&
               !guitest::control(view, D::IDC_FRAMES_RUN)->isEnabled();
    }));

    // AVI enables the frame rate.
    auto *format = guitest::control<QComboBox>(view, D::IDC_FORMAT);
    format->setFocus();
    // BMP sits at index 1, so one step up selects index 0, which is AVI.
    QTest::keyClick(format, Qt::Key_Up);
    EXPECT_EQ(format->currentText(), QStringLiteral("AVI"));
    ASSERT_TRUE(guitest::waitFor([&] { return guitest::control(view, D::IDC_FPS)->isEnabled(); }));

    // A folder that does not exist: a message box.
    dialog().OnFolderChosen("/nonexistent/qs-framestor");
    QTest::mouseClick(saveFile, Qt::LeftButton);
    QMessageBox *box = nullptr;
    ASSERT_TRUE(guitest::waitFor([&] {
        // Polls until the box, a child of the view, is shown. It is closed before Exit is clicked.
        box = view->findChild<QMessageBox *>();
        return box && box->isVisible();
    }));
    EXPECT_EQ(box->text(), QStringLiteral("/nonexistent/qs-framestor is not a valid path"));
    box->close();

    // Exit hides the window; the recorder keeps its frames.
    QTest::mouseClick(guitest::control<QPushButton>(view, D::IDC_EXIT), Qt::LeftButton);
    EXPECT_FALSE(view->isVisible());
    EXPECT_EQ(recorder_->GetRecords().size(), 4u);
}

}  // namespace
