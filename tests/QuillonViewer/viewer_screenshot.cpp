// The real viewer window on an X server of its own: the Output pane with its start lines, an "Error" line
// posted from a worker thread switching it to the ERROR tab, and a screenshot of what a person sees.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <QAbstractItemModel>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include "gui_test/xvfb_server.h"
#include "kestrana_gige_viewer_app.h"
#include "main_frame.h"
#include "output_list.h"
#include "output_view_bar.h"
#include "shared_qt/screenshot.h"
#include "temp_folder.h"

namespace {
// Prints the reason and returns 1, the exit status for a failed run.
int fail(const char *what) {
    std::fprintf(stderr, "viewer screenshot: %s\n", what);
    return 1;
}
}  // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s out.png\n", argv[0]);
        return 2;
    }
    // A missing X server returns 77, the usual skip status for test runners.
    guitest::XvfbServer xvfb;
    if (!xvfb.running()) {
        std::printf("skipped: %s\n", xvfb.failure().c_str());
        return 77;
    }
    xvfb.exportDisplay();
    // xcb makes Qt draw on this X server instead of offscreen.
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    platform::test::TempFolder folder;
    const std::string runtime = (folder / "xdg").string();
    std::filesystem::create_directories(runtime);
    // The runtime folder must belong to the owner only.
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    setenv("QUILLON_KEYSTORE_DIR", (folder / "keys").c_str(), 1);

    CKestranaGigEViewerApp app(argc, argv, {folder.path(), false});
    if (!app.InitInstance()) return fail("start-up stopped");
    CMainFrame *frame = app.mainFrame();
    frame->resize(1000, 700);
    int beeps = 0;
    frame->setBeep([&] { ++beeps; });
    if (!QTest::qWaitForWindowExposed(frame, 5000)) return fail("window not exposed");

    COutputViewBar *bar = frame->outputBar();
    QTabWidget *tabs = bar->tabs();
    if (!bar->isVisible()) return fail("the Output pane is not shown");
    // Two start lines on INFO are expected before anything else.
    if (bar->list(viewer::OutputTab::Info)->outputModel().rowCount() != 2) return fail("not two start lines");
    if (tabs->currentIndex() != 0) return fail("INFO is not the first tab");

    // The person looks at the ERROR tab and back, with the mouse.
    QTabBar *tabBar = tabs->tabBar();
    QTest::mouseClick(tabBar, Qt::LeftButton, {}, tabBar->tabRect(1).center());
    if (tabs->currentIndex() != 1) return fail("a click did not open the ERROR tab");
    QTest::mouseClick(tabBar, Qt::LeftButton, {}, tabBar->tabRect(0).center());
    if (tabs->currentIndex() != 0) return fail("a click did not open the INFO tab");

    // What a person sees first: the two start lines on the INFO tab.
    const std::filesystem::path errorShot = argv[1];
    // For example, "shots/view.png" gives "shots/view_info.png" for the INFO picture.
    const std::filesystem::path infoShot =
        errorShot.parent_path() / (errorShot.stem().string() + "_info" + errorShot.extension().string());
    std::filesystem::create_directories(errorShot.parent_path());
    QString failure = sharedqt::saveWindowScreenshot(frame, QString::fromStdString(infoShot.string()));
    if (!failure.isEmpty()) return fail(failure.toLocal8Bit().constData());

    // Both lines are posted from a thread other than the graphical one; frame is captured as a
    // pointer.
    std::thread worker([frame] {
        frame->outputSink().post("Info", "Discovering device...");
        frame->outputSink().post("Error", "GCReadPort returns error code [GC_ERR_TIMEOUT (-1011)].");
    });
    worker.join();
    // qWaitFor processes events for up to 5 s until the Error line has switched the tab.
    if (!QTest::qWaitFor([&] { return tabs->currentIndex() == 1; }, 5000))
        return fail("an Error line did not switch to the ERROR tab");
    if (beeps != 1) return fail("an Error line did not beep once");
    // Two start lines plus "Discovering device..." make three Info rows.
    if (bar->list(viewer::OutputTab::Info)->outputModel().rowCount() != 3) return fail("the Info line is missing");

    // The second picture, of the ERROR tab, goes to the path given on the command line.
    failure = sharedqt::saveWindowScreenshot(frame, QString::fromLocal8Bit(argv[1]));
    if (!failure.isEmpty()) return fail(failure.toLocal8Bit().constData());
    std::printf("screenshots: %s %s\n", infoShot.c_str(), argv[1]);
    app.ExitInstance();
    return 0;
}
