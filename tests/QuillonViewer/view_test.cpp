// The main frame and the Output pane driven offscreen with QTest: start lines, tab switch on "Error",
// lines from worker threads, selection by mouse and keys, copying, the context menu and the command menu.
#include <thread>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QMdiArea>
#include <QMenu>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

#include "app_commands.h"
#include "gui_test/gui_test.h"
#include "main_frame.h"
#include "output_list.h"
#include "output_view_bar.h"
#include "scripted_prompt.h"

namespace {

using viewer::OutputTab;

// The frame is built against the scripted prompt, beeps are counted, and the window is shown and
// exposed before any test runs. Positions such as visualRect depend on that layout.
struct Frame : ::testing::Test {
    // prompt is declared before frame, so it is constructed first and can be handed to the frame's
    // constructor.
    Frame() : frame(prompt) {
        frame.setBeep([this] { ++beeps; });
        frame.resize(900, 600);
        frame.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&frame));
    }
    COutputList *list(OutputTab tab) { return frame.outputBar()->list(tab); }
    // Column 1 holds the description; its cell centre is where the mouse tests click.
    QPoint rowPoint(COutputList *l, int row) { return l->visualRect(l->model()->index(row, 1)).center(); }
    // Reads the display text of one cell through the list's model.
    QString cell(OutputTab tab, int row, int column) {
        return list(tab)->model()->index(row, column).data().toString();
    }

    viewer::test::ScriptedPrompt prompt;
    CMainFrame frame;
    int beeps = 0;
};

TEST_F(Frame, StartLinesAndErrorTabSwitch) {
    QTabWidget *tabs = frame.outputBar()->tabs();
    ASSERT_EQ(tabs->count(), 2);
    EXPECT_EQ(tabs->tabText(0), "INFO");
    EXPECT_EQ(tabs->tabText(1), "ERROR");
    EXPECT_EQ(tabs->tabPosition(), QTabWidget::South);
    EXPECT_EQ(tabs->currentIndex(), 0);
    ASSERT_EQ(list(OutputTab::Info)->model()->rowCount(), 2);
    EXPECT_EQ(cell(OutputTab::Info, 0, 1), "The program has started successfully.");
    EXPECT_EQ(cell(OutputTab::Info, 1, 1), "Enjoy using it!");
    // The second start line carries number 001 followed by a space.
    EXPECT_TRUE(cell(OutputTab::Info, 1, 0).startsWith("[001] "));
    EXPECT_EQ(list(OutputTab::Info)->model()->headerData(0, Qt::Horizontal).toString(), "Index");

    frame.AddOutputMessage("error", "lower case");
    EXPECT_EQ(tabs->currentIndex(), 0);
    EXPECT_EQ(beeps, 0);
    // Only the exact "Error" switches to the ERROR tab and beeps once.
    frame.AddOutputMessage("Error", "failed");
    EXPECT_EQ(tabs->currentIndex(), 1);
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(cell(OutputTab::Error, 0, 1), "failed");
    EXPECT_EQ(cell(OutputTab::Info, 2, 1), "lower case");
    // Alternating row colours.
    EXPECT_EQ(list(OutputTab::Info)->model()->index(0, 0).data(Qt::BackgroundRole).value<QBrush>().color(),
              QColor(219, 229, 241));
    // Row 1 shows the second colour, so rows alternate; the colour is compared in different
    // columns of the two rows.
    EXPECT_EQ(list(OutputTab::Info)->model()->index(1, 1).data(Qt::BackgroundRole).value<QBrush>().color(),
              QColor(184, 204, 228));
}

// A worker posts 300 Info lines and then one Error line. waitFor processes events until the Error
// row is shown.
TEST_F(Frame, WorkerThreadLinesArriveOnTheGraphicalThread) {
    std::thread worker([this] {
        for (int i = 0; i < 300; ++i) frame.outputSink().post("Info", "line " + std::to_string(i));
        frame.outputSink().post("Error", "worker failed");
    });
    worker.join();
    ASSERT_TRUE(guitest::waitFor([&] { return list(OutputTab::Error)->model()->rowCount() == 1; }));
    EXPECT_EQ(list(OutputTab::Info)->model()->rowCount(), 200);
    EXPECT_EQ(cell(OutputTab::Info, 199, 1), "line 299");
    EXPECT_EQ(frame.outputBar()->tabs()->currentIndex(), 1);
}

// With "third" added, the Info list holds three rows. A left click selects row 0, a right click on
// row 2 leaves the selection alone, and Ctrl+A then selects all three.
TEST_F(Frame, MouseAndKeysSelectRightClickDoesNot) {
    COutputList *l = list(OutputTab::Info);
    frame.AddOutputMessage("Info", "third");
    QTest::mouseClick(l->viewport(), Qt::LeftButton, {}, rowPoint(l, 0));
    EXPECT_EQ(l->selectedRows(), (std::vector<size_t>{0}));
    QTest::mouseClick(l->viewport(), Qt::RightButton, {}, rowPoint(l, 2));
    EXPECT_EQ(l->selectedRows(), (std::vector<size_t>{0}));

    QTest::keyClick(l, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(l->selectedRows(), (std::vector<size_t>{0, 1, 2}));
    // Clearing first means the text read afterwards can only come from this Ctrl+C.
    QApplication::clipboard()->clear();
    QTest::keyClick(l, Qt::Key_C, Qt::ControlModifier);
    const QString copied = QApplication::clipboard()->text();
    EXPECT_EQ(copied, QString::fromStdString(frame.outputBar()->pane().copyText(OutputTab::Info, {0, 1, 2})));
    // Per this expectation, each copied row ends its description with a space and a CRLF.
    EXPECT_TRUE(copied.endsWith(" third \r\n")) << copied.toStdString();
}

// The menu has the same four entries with or without a selection. Only "&Save" at position 2
// depends on one; "&Save all" is not checked here.
TEST_F(Frame, ContextMenuGreysSaveWithoutSelection) {
    COutputList *l = list(OutputTab::Info);
    for (bool selected : {false, true}) {
        SCOPED_TRACE(selected);
        l->clearSelection();
        if (selected) l->selectRow(1);
        // The caller owns the menu that createContextMenu returns.
        std::unique_ptr<QMenu> menu(l->createContextMenu());
        QStringList texts;
        QList<bool> enabled;
        for (QAction *a : menu->actions()) {
            texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
            enabled << a->isEnabled();
        }
        EXPECT_EQ(texts, (QStringList{"&Clear", "-", "&Save", "&Save all"}));
        EXPECT_EQ(enabled[2], selected);
    }
    // Clear from the menu asks first; on Yes the selected row goes.
    l->clearSelection();
    l->selectRow(0);
    prompt.answers = {true};
    std::unique_ptr<QMenu> menu(l->createContextMenu());
    // Position 0 is "&Clear". With row 0 selected and Yes queued, only the first start line is
    // removed.
    menu->actions()[0]->trigger();
    ASSERT_EQ(l->model()->rowCount(), 1);
    EXPECT_EQ(cell(OutputTab::Info, 0, 1), "Enjoy using it!");
}

// The checked state comes from the setCheckedTest callback and each trigger emits
// commandTriggered. The handler flips the flag, so the action is expected to read unchecked after
// its trigger.
TEST_F(Frame, CommandMenuEmitsAndShowsChecks) {
    bool corrupted = true;
    std::vector<int> seen;
    frame.setCheckedTest([&](int command) { return command == viewer::kCmdShowCorrupted && corrupted; });
    QObject::connect(&frame, &CMainFrame::commandTriggered, [&](int command) {
        seen.push_back(command);
        if (command == viewer::kCmdShowCorrupted) corrupted = !corrupted;
    });
    // Applies the callback's answers before the first isChecked.
    frame.updateCommandChecks();
    QAction *show = frame.commandAction(viewer::kCmdShowCorrupted);
    ASSERT_NE(show, nullptr);
    EXPECT_TRUE(show->isChecked());
    show->trigger();
    EXPECT_FALSE(show->isChecked());
    frame.commandAction(viewer::kCmdVSub)->trigger();
    // The commands are seen in trigger order.
    EXPECT_EQ(seen, (std::vector<int>{viewer::kCmdShowCorrupted, viewer::kCmdVSub}));
    ASSERT_NE(frame.mdiArea(), nullptr);
    EXPECT_EQ(frame.centralWidget(), static_cast<QWidget *>(frame.mdiArea()));
}

}  // namespace
