// The real maintenance dialog, offscreen: its tabs by name and a tab clicked during a transfer, driven with
// QTest events; the transfer's end reaching the window through its event queue.
#include <QDialog>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>

#include "bench_fixture.h"
#include "gui_test/gui_test.h"
#include "servicebench/device_maintenance_dlg.h"
#include "servicebench/maintenance_view.h"

namespace {

using namespace sbtest;
using Kind = MaintenancePage::Kind;

// Each test builds the logic dialog and its Qt view over the DirectCamera's port and clock. The
// view always goes first, both when reopening and at tear-down.
class DialogView : public ::testing::Test, protected DirectCamera {
protected:
    // With fullTabs 1 the view shows all seven tabs. With 0 it shows only XML, as TabsByName
    // expects.
    QDialog *open(int fullTabs) {
        view_.reset();  // the window goes before the logic it shows
        logic_.reset();
        MaintenanceSetup s;
        s.port = &port_;
        s.clock = &clock_;
        s.fullTabs = fullTabs;
        logic_ = std::make_unique<CDeviceMaintenanceDlg>(s);
        logic_->OnInitDialog();
        view_.reset(servicebench::createMaintenanceView(*logic_));
        view_->show();
        return view_.get();
    }
    QTabWidget *tabs() { return view_->findChild<QTabWidget *>(QStringLiteral("MaintenanceTabs")); }
    // Returns the visible top-level message box whose text matches exactly, or null if there is
    // none yet.
    static QMessageBox *messageBox(const QString &text) {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible() && box->text() == text) return box;
        return nullptr;
    }
    void clickTab(int index) {
        QTabBar *bar = tabs()->tabBar();
        // A real mouse click at the centre of the tab's rectangle, so the view's own refusal logic
        // runs.
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
    }
    void TearDown() override {
        // A held port is released before the view and logic are destroyed, so a transfer waiting
        // on the port is not left stalled.
        port_.hold(false);
        view_.reset();
        logic_.reset();
    }

    Scratch scratch_;
    std::unique_ptr<CDeviceMaintenanceDlg> logic_;
    std::unique_ptr<QDialog> view_;
};

TEST_F(DialogView, TabsByName) {
    struct Case {
        int fullTabs;
        QStringList names;
    } cases[] = {{1, {"MCU", "FPGA", "Defect", "FFC", "LUT", "XML", "Script"}}, {0, {"XML"}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fullTabs);
        open(c.fullTabs);
        ASSERT_NE(tabs(), nullptr);
        QStringList names;
        for (int i = 0; i < tabs()->count(); ++i) names << tabs()->tabText(i);
        EXPECT_EQ(names, c.names);
        EXPECT_EQ(tabs()->currentIndex(), 0);
        EXPECT_EQ(view_->windowTitle(), QStringLiteral("Device Maintenance"));
    }
}

TEST_F(DialogView, ATabClickedDuringATransferIsRefused) {
    open(1);
    MaintenancePage &script = logic_->Page(Kind::Script);
    script.OnBrowseChosen(scratch_.writeText("s.isc", "10200000 1\n10200004 2\n"));
    // Index 6 is the Script tab in the full layout.
    clickTab(6);
    ASSERT_EQ(tabs()->currentIndex(), 6);
    auto *run = guitest::control<QPushButton>(view_.get(), 9001);
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(run->text(), QStringLiteral("Run"));
    // With the port held, the transfer stalls at its first access. waitHeld confirms it got there,
    // so the page is busy while the tab click below happens.
    port_.hold(true);
    QTest::mouseClick(run, Qt::LeftButton);
    ASSERT_TRUE(port_.waitHeld());
    EXPECT_TRUE(guitest::waitFor([&] { return !run->isEnabled(); }));

    // Clicking the FPGA tab mid-transfer brings up a refusal box. The view stays on index 6, and
    // the logic's CurrentTab, counted from 1, stays at 7.
    clickTab(1);
    EXPECT_TRUE(guitest::waitFor([] { return messageBox(QStringLiteral("Cannot change Tab Control")) != nullptr; }));
    EXPECT_EQ(tabs()->currentIndex(), 6);
    EXPECT_EQ(logic_->CurrentTab(), 7);
    messageBox(QStringLiteral("Cannot change Tab Control"))->close();

    // Once released, the transfer ends and its completion reaches the window through the event
    // queue: a completion box appears, Run is enabled again and the progress bar returns to 0.
    port_.hold(false);
    EXPECT_TRUE(guitest::waitFor([] { return messageBox(QStringLiteral("Download Complete")) != nullptr; }));
    EXPECT_TRUE(guitest::waitFor([&] { return run->isEnabled(); }));
    auto *bar = guitest::control<QProgressBar>(view_.get(), 9004);
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(guitest::waitFor([&] { return bar->value() == 0; }));
    messageBox(QStringLiteral("Download Complete"))->close();
    // With the transfer over, the same click is accepted. View index 1 matches logic tab 2.
    clickTab(1);
    EXPECT_EQ(tabs()->currentIndex(), 1);
    EXPECT_EQ(logic_->CurrentTab(), 2);
}

}  // namespace
