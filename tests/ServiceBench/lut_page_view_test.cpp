// The real LUT page, offscreen: the Knee type chosen, a control point clicked onto the curve control,
// dragged, refused left of itself, and applied, all seen in the page's points and table.
#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QTimer>
#include <QComboBox>
#include <QDialog>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>

#include "bench_fixture.h"
#include "gui_test/gui_test.h"
#include "servicebench/device_maintenance_dlg.h"
#include "servicebench/lut_page.h"
#include "servicebench/maintenance_view.h"

namespace {

using namespace sbtest;
using servicebench::CurvePoint;

class LutPageView : public ::testing::Test, protected DirectCamera {
protected:
    void SetUp() override {
        MaintenanceSetup s;
        s.port = &port_;
        s.clock = &clock_;
        s.sensorWidth = 16;
        s.sensorHeight = 8;
        logic_ = std::make_unique<CDeviceMaintenanceDlg>(s);
        logic_->OnInitDialog();
        view_.reset(servicebench::createMaintenanceView(*logic_));
        view_->resize(700, 520);
        view_->show();
        auto *tabs = view_->findChild<QTabWidget *>(QStringLiteral("MaintenanceTabs"));
        QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(4).center());
        ASSERT_EQ(tabs->currentIndex(), 4);
        graph_ = view_->findChild<QWidget *>(QStringLiteral("LutGraph"));
        ASSERT_NE(graph_, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view_.get()));
    }
    void TearDown() override {
        view_.reset();
        logic_.reset();
    }
    CLutDlg &page() { return static_cast<CLutDlg &>(logic_->Page(MaintenancePage::Kind::Lut)); }
    // Turns a curve coordinate into widget pixels through the page's graph, so clicks land where a
    // given curve value is drawn.
    QPoint at(int x, int y) {
        graph_->repaint();  // the layout comes from the last paint
        const CurvePoint s = page().graph().toScreen({x, y});
        return {s.x, s.y};
    }
    // The move carries the left button as held and is sent straight to the curve control, so the
    // control handles it as part of a drag.
    void move(QPoint to) {
        QMouseEvent e(QEvent::MouseMove, QPointF(to), graph_->mapToGlobal(QPointF(to)), Qt::NoButton, Qt::LeftButton,
                      Qt::NoModifier);
        QApplication::sendEvent(graph_, &e);
    }
    static bool messageShown(const QString &text) {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible() && box->text() == text) return true;
        return false;
    }

    Scratch scratch_;
    std::unique_ptr<CDeviceMaintenanceDlg> logic_;
    std::unique_ptr<QDialog> view_;
    QWidget *graph_ = nullptr;
};

TEST_F(LutPageView, PointsClickedDraggedAndApplied) {
    page().CheckModel();
    auto *type = guitest::control<QComboBox>(view_.get(), CLutDlg::kTypeCombo);
    ASSERT_NE(type, nullptr);
    ASSERT_EQ(type->count(), 2);
    // With focus on the combo, one Down key press selects the second entry, Knee.
    type->setFocus();
    QTest::keyClick(type, Qt::Key_Down);
    ASSERT_EQ(page().type(), servicebench::LutType::Knee);
    auto *point = guitest::control<QPushButton>(view_.get(), CLutDlg::kPoint);
    ASSERT_NE(point, nullptr);
    ASSERT_TRUE(guitest::waitFor([&] { return point->isEnabled(); }));
    EXPECT_FALSE(guitest::control<QPushButton>(view_.get(), CLutDlg::kApply)->isEnabled());

    // Pressing Point enters placing mode and the button turns into "Apply". Clicks on the curve
    // then add points.
    QTest::mouseClick(point, Qt::LeftButton);
    EXPECT_TRUE(guitest::waitFor([&] { return point->text() == QStringLiteral("Apply"); }));
    QTest::mouseClick(graph_, Qt::LeftButton, {}, at(8192, 2048));
    ASSERT_EQ(page().graph().points().size(), 1u);
    const CurvePoint placed = page().graph().points()[0];
    // Positions are checked within 100 units, because a click is rounded to a whole pixel before
    // being mapped back.
    EXPECT_NEAR(placed.x, 8192, 100);
    EXPECT_NEAR(placed.y, 2048, 100);

    // Drag it up and right.
    QTest::mousePress(graph_, Qt::LeftButton, {}, at(placed.x, placed.y));
    move(at(10000, 3000));
    QTest::mouseRelease(graph_, Qt::LeftButton, {}, at(10000, 3000));
    const CurvePoint dragged = page().graph().points()[0];
    EXPECT_NEAR(dragged.x, 10000, 100);
    EXPECT_NEAR(dragged.y, 3000, 100);

    // Left of the last point: refused with a message box, the points unchanged.
    QTest::mouseClick(graph_, Qt::LeftButton, {}, at(4000, 500));
    // A click left of the last point is refused with a message box, and the point list does not
    // grow.
    EXPECT_TRUE(guitest::waitFor([] { return messageShown(QStringLiteral("Invalid X coordinate.")); }));
    EXPECT_EQ(page().graph().points().size(), 1u);

    // The point dialog: a second row ticked and filled becomes a second point.
    bool edited = false;
    // The point dialog runs its own modal loop, so a zero-delay timer fills it from inside that
    // loop. The timer ticks the second row, types x and y, and presses OK. If a control is missing
    // it rejects the dialog, edited stays false and the checks after it fail.
    QTimer::singleShot(0, [&] {
        auto *dlg = qobject_cast<QDialog *>(guitest::topLevel(QStringLiteral("LutConfig")));
        if (!dlg) return;
        auto *check = dlg->findChild<QCheckBox *>(QStringLiteral("4007"));
        auto *x = dlg->findChild<QLineEdit *>(QStringLiteral("4005"));
        auto *y = dlg->findChild<QLineEdit *>(QStringLiteral("4006"));
        if (!check || !x || !y) return dlg->reject();
        QTest::mouseClick(check, Qt::LeftButton);
        QTest::keyClicks(x, QStringLiteral("14000"));
        QTest::keyClicks(y, QStringLiteral("3900"));
        edited = x->isEnabled();
        QTest::mouseClick(dlg->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
    });
    QTest::mouseClick(guitest::control<QPushButton>(view_.get(), CLutDlg::kConfig), Qt::LeftButton);
    EXPECT_TRUE(edited);
    ASSERT_EQ(page().graph().points().size(), 2u);
    EXPECT_EQ(page().graph().points()[1], (CurvePoint{14000, 3900}));
    // The list goes back to the dragged point alone before applying, so the table can be checked
    // against that one point.
    page().graph().SetPoints({dragged});

    // The second Point click applies the curve. The table runs from 0 at index 0 through the
    // dragged point to 4095 at 16383, and the points are cleared.
    QTest::mouseClick(point, Qt::LeftButton);
    EXPECT_TRUE(guitest::waitFor([&] { return point->text() == QStringLiteral("Point"); }));
    const auto &table = page().table();
    EXPECT_EQ(table[0], 0);
    EXPECT_EQ(table[size_t(dragged.x)], dragged.y);
    EXPECT_EQ(table[16383], 4095);
    EXPECT_TRUE(page().graph().points().empty());
}

// At 40 x 20 the plot still reports 32 x 32, so the grid step stays at least one pixel. The
// grabbed image is the widget size scaled by the device pixel ratio.
TEST_F(LutPageView, ATinyCurveControlStillPaints) {
    // Narrower and lower than 32 pixels of plot: the grid keeps a step of at least one pixel.
    graph_->setMinimumSize(0, 0);
    graph_->setFixedSize(40, 20);
    graph_->repaint();
    EXPECT_EQ(page().graph().plotWidth(), 32);
    EXPECT_EQ(page().graph().plotHeight(), 32);
    const QImage shot = graph_->grab().toImage();
    EXPECT_EQ(shot.size(), QSize(40, 20) * graph_->devicePixelRatioF());
}

}  // namespace
