// A screenshot of the recording settings dialog as a person sees it, after a short recording.
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <QApplication>
#include <QLineEdit>

#include "framestor/frame_stor_dlg.h"
#include "framestor/frame_storing.h"
#include "shared_qt/screenshot.h"

// Exits with 2 when no output path is given, with 1 when the screenshot fails, and with 0 after
// printing the path written.
int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s out.png\n", argv[0]);
        return 2;
    }
    // Set before the recorder below is constructed.
    setenv("QUILLON_FRAMESTOR_POOL_MB", "16", 1);
    QApplication app(argc, argv);
    CFrameStoring recorder(640, 480, 0x01080001);
    recorder.CreateRecordSettingDlg(nullptr);
    CFrameStorDlg &dialog = *recorder.GetRecordSettingDlg();
    dialog.SetControlText(CFrameStorDlg::IDC_FRAMES_RUN, "5");
    dialog.OnCommand(CFrameStorDlg::IDC_START_RECORDING);
    std::vector<uint8_t> frame(640 * 480, 128);
    // Six identical mid-grey frames go into a run of 5. This matches the 6 records a 5-frame run
    // holds in the camera test, so the dialog is shown after the run.
    for (int i = 0; i < 6; ++i) recorder.SetImageData(frame.data(), frame.size(), 640, 480, 0x01080001);
    // Runs queued events so the dialog's view reflects the recording before it is captured.
    QApplication::processEvents();
    QWidget *view = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == QStringLiteral("FrameStoring")) view = w;
    // The output folder is created first, so a path in a new folder can be written.
    std::filesystem::create_directories(std::filesystem::path(argv[1]).parent_path());
    const QString failure = sharedqt::saveWindowScreenshot(view, QString::fromLocal8Bit(argv[1]));
    if (!failure.isEmpty()) {
        std::fprintf(stderr, "screenshot: %s\n", failure.toLocal8Bit().constData());
        return 1;
    }
    std::printf("screenshot: %s\n", argv[1]);
    return 0;
}
