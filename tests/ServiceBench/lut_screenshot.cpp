// A screenshot of the LUT page as a person uses it: a Knee table, two control points clicked onto the curve
// control and one dragged, with QTest mouse events, the points applied and a third placed.
#include <cstdio>
#include <cstring>
#include <filesystem>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QMouseEvent>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include "servicebench/device_maintenance_dlg.h"
#include "servicebench/lut_page.h"
#include "servicebench/maintenance_port.h"
#include "servicebench/maintenance_view.h"
#include "shared_qt/screenshot.h"

namespace {

/// A camera that only tells its model name: no transfer starts.
class ModelPort final : public servicebench::MaintenancePort {
public:
    // Only the model-name address answers; every other read fails with GC_ERR_NOT_AVAILABLE. The
    // whole buffer of *size bytes is zeroed before at most 13 bytes of the name are copied in, so
    // a buffer longer than 13 bytes ends in a zero byte and a shorter one gets a cut name.
    GC_ERROR read(uint64_t address, void *buffer, size_t *size) override {
        if (address != CLutDlg::kModelNameAddress) return GC_ERR_NOT_AVAILABLE;
        std::memset(buffer, 0, *size);
        std::memcpy(buffer, "QZ-Screenshot", std::min<size_t>(*size, 13));
        return GC_ERR_SUCCESS;
    }
    GC_ERROR write(uint64_t, const void *, size_t *) override { return GC_ERR_NOT_AVAILABLE; }
};

}  // namespace

int main(int argc, char **argv) {
    // Without an output path the program prints its usage and exits with 2, apart from the 1 it
    // returns for every later failure.
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s out.png\n", argv[0]);
        return 2;
    }
    QApplication app(argc, argv);
    ModelPort port;
    MaintenanceSetup setup;
    setup.port = &port;
    CDeviceMaintenanceDlg dialog(setup);
    dialog.OnInitDialog();
    auto &lut = static_cast<CLutDlg &>(dialog.Page(MaintenancePage::Kind::Lut));
    std::unique_ptr<QDialog> view(servicebench::createMaintenanceView(dialog));
    view->resize(720, 520);
    view->findChild<QTabWidget *>(QStringLiteral("MaintenanceTabs"))->setCurrentIndex(4);
    view->show();
    // The clicks below need a mapped window, so the run ends with 1 if it is never exposed.
    if (!QTest::qWaitForWindowExposed(view.get())) return 1;
    // CheckModel runs only once the window is shown; the only thing ModelPort can answer it is the
    // model name.
    lut.CheckModel();
    QWidget *graph = view->findChild<QWidget *>(QStringLiteral("LutGraph"));
    QComboBox *type = nullptr;
    QPushButton *point = nullptr;
    // The combo and the button are found by their integer controlId property. A widget with a
    // matching id but another class makes qobject_cast return null, which the check below rejects
    // unless a later widget matches.
    for (QWidget *w : view->findChildren<QWidget *>()) {
        const int id = w->property("controlId").toInt();
        if (id == CLutDlg::kTypeCombo) type = qobject_cast<QComboBox *>(w);
        if (id == CLutDlg::kPoint) point = qobject_cast<QPushButton *>(w);
    }
    if (!graph || !type || !point) return 1;
    type->setFocus();
    // The Down key changes the combo through its own key handling, as a click sequence would,
    // rather than by setting an index.
    QTest::keyClick(type, Qt::Key_Down);
    // The controls follow the page's state through the event queue.
    auto settle = [] { QTest::qWait(50); };
    settle();
    // Maps a point in curve units to a widget pixel through the graph control's own toScreen.
    // Pending events run and the graph is repainted first, so the mapping is taken after the
    // control has drawn what the previous clicks did.
    auto at = [&](int x, int y) {
        settle();
        graph->repaint();
        const auto s = lut.graph().toScreen({x, y});
        return QPoint(s.x, s.y);
    };
    QTest::mouseClick(point, Qt::LeftButton);
    settle();
    // These two clicks place the two control points at curve coordinates (3000, 2600) and (9000,
    // 3000).
    QTest::mouseClick(graph, Qt::LeftButton, {}, at(3000, 2600));
    QTest::mouseClick(graph, Qt::LeftButton, {}, at(9000, 3000));
    // The drag presses on the second point, moves it to (10500, 3500) and releases there; the move
    // event is built by hand so that it carries LeftButton as a held button.
    QTest::mousePress(graph, Qt::LeftButton, {}, at(9000, 3000));
    QMouseEvent drag(QEvent::MouseMove, QPointF(at(10500, 3500)), graph->mapToGlobal(QPointF(at(10500, 3500))),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(graph, &drag);
    QTest::mouseRelease(graph, Qt::LeftButton, {}, at(10500, 3500));
    settle();
    QTest::mouseClick(point, Qt::LeftButton);  // "Apply": the Knee curve through both points
    settle();
    // The button is pressed once more after the apply, and then the third point at (13000, 3900)
    // is clicked onto the curve.
    QTest::mouseClick(point, Qt::LeftButton);
    settle();
    QTest::mouseClick(graph, Qt::LeftButton, {}, at(13000, 3900));
    // Both effects must be visible: the applied table at entry 3000 must be at least 2500, and
    // only the point placed after the apply may remain. Otherwise the events never reached the
    // control, and the screenshot would show a page they did not change.
    if (lut.table()[3000] < 2500 || lut.graph().points().size() != 1) {
        std::fprintf(stderr, "screenshot: the clicks did not reach the curve control\n");
        return 1;
    }
    // The output's parent directories are created first, so the path may lead into a directory
    // that does not exist yet.
    std::filesystem::create_directories(std::filesystem::path(argv[1]).parent_path());
    // saveWindowScreenshot reports a failure as a non-empty message.
    const QString failure = sharedqt::saveWindowScreenshot(view.get(), QString::fromLocal8Bit(argv[1]));
    if (!failure.isEmpty()) {
        std::fprintf(stderr, "screenshot: %s\n", failure.toLocal8Bit().constData());
        return 1;
    }
    std::printf("screenshot: %s\n", argv[1]);
    return 0;
}
