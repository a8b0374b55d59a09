// A screenshot of the maintenance dialog as a person sees it, on the FPGA page with a file chosen.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include <QApplication>
#include <QDialog>
#include <QTabWidget>

#include "servicebench/device_maintenance_dlg.h"
#include "servicebench/maintenance_port.h"
#include "servicebench/maintenance_view.h"
#include "shared_qt/screenshot.h"

namespace {

/// The screenshot starts no transfer: a port that reaches nothing.
class NoPort final : public servicebench::MaintenancePort {
public:
    // Every read and write reports GC_ERR_NOT_AVAILABLE, so nothing the view does can reach a
    // device.
    GC_ERROR read(uint64_t, void *, size_t *) override { return GC_ERR_NOT_AVAILABLE; }
    GC_ERROR write(uint64_t, const void *, size_t *) override { return GC_ERR_NOT_AVAILABLE; }
};

}  // namespace

// Writes the view's image to the path in argv[1]. It returns 2 without that argument, 1 when the
// screenshot fails, and 0 on success.
int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s out.png\n", argv[0]);
        return 2;
    }
    QApplication app(argc, argv);
    NoPort port;
    MaintenanceSetup setup;
    setup.port = &port;
    CDeviceMaintenanceDlg dialog(setup);
    dialog.OnInitDialog();
    const auto firmware = std::filesystem::temp_directory_path() / "camera_v1.fpga";
    // A 150000-byte file in the temp directory is chosen on the FPGA page so the view shows a
    // selected file. It is deleted after the shot, on both outcomes.
    std::ofstream(firmware, std::ios::binary) << std::string(150000, 'f');
    dialog.Page(MaintenancePage::Kind::Fpga).OnBrowseChosen(firmware.string());
    std::unique_ptr<QDialog> view(servicebench::createMaintenanceView(dialog));
    // The second tab is selected. When all tabs are shown it is the FPGA tab.
    view->findChild<QTabWidget *>(QStringLiteral("MaintenanceTabs"))->setCurrentIndex(1);
    // The output's parent directories are created first so that saving does not fail on a missing
    // folder.
    std::filesystem::create_directories(std::filesystem::path(argv[1]).parent_path());
    // An empty string means the image was saved; any other text describes the failure.
    const QString failure = sharedqt::saveWindowScreenshot(view.get(), QString::fromLocal8Bit(argv[1]));
    std::filesystem::remove(firmware);
    if (!failure.isEmpty()) {
        std::fprintf(stderr, "screenshot: %s\n", failure.toLocal8Bit().constData());
        return 1;
    }
    std::printf("screenshot: %s\n", argv[1]);
    return 0;
}
