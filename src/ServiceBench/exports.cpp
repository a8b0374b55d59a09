// RunDeviceMaintenance and UpdateDevice, and UpdateDevice over any port.
#include <atomic>
#include <memory>

#include <QApplication>
#include <QDialog>
#include <QMessageBox>

#include "log_category.h"
#include "servicebench/device_maintenance_dlg.h"
#include "servicebench/maintenance_port.h"
#include "servicebench/maintenance_protocol.h"
#include "servicebench/maintenance_view.h"
#include "servicebench/service_bench.h"

namespace {

// Shown on every call of RunDeviceMaintenance, before the device handle is checked, so a null
// handle still sees it.
constexpr const char *kWarning =
    "# Warning!\n\n1. The DeviceMaintenance window may not work correctly if another GigE program is running on "
    "your system.\n\n2. Inappropriate camera file may cause your camera to malfunction. Make sure that the camera "
    "file is designated to your camera model.";

// One update at a time across the process: updateDevice sets this on entry and clears it on every
// exit.
std::atomic<bool> updateBusy{false};

}  // namespace

namespace servicebench {

// Kinds as StartPageUpdate takes them: 0 FPGA, 1 MCU, 2 description, 3 script; any other kind
// waits zero.
std::chrono::milliseconds updateWait(int kind) {
    using std::chrono::seconds;
    // Beyond every busy poll of the transfer, with room for its data: a description file makes two polls.
    switch (kind) {
        case 0:
        case 1: return kBusyPollLimit + seconds(120);
        // A description transfer makes two busy polls, so it waits 2 x kBusyPollLimit + 120 s.
        case 2: return 2 * kBusyPollLimit + seconds(120);
        case 3: return seconds(120);
        default: return seconds(0);
    }
}

void updateDevice(int kind, MaintenancePort &port, const std::string &path, DeviceUpdateCallback callback,
                  const UpdateOptions &options) {
    // exchange returns the old value: true means another update is running, and this call returns
    // without starting anything.
    if (updateBusy.exchange(true)) return;
    // The destructor clears the flag on every way out, including an exception from the dialog.
    struct Release {
        ~Release() { updateBusy = false; }
    } release;
    {
        // The windowless setup leaves the sensor size at 0 and runs non-modal.
        MaintenanceSetup setup;
        setup.port = &port;
        setup.clock = options.clock;
        setup.fullTabs = 1;
        setup.modal = 0;
        // The block ends before release does, so the dialog is destroyed before the flag clears
        // and no second update can start during its teardown.
        CDeviceMaintenanceDlg dialog(setup);
        dialog.OnInitDialog();
        // The wait runs only when the start succeeded; its result is dropped, because on a
        // time-out the worker has already been asked to stop and joined.
        if (dialog.StartPageUpdate(kind, path, callback))
            (void)dialog.WaitPageUpdate(kind, options.wait.value_or(updateWait(kind)));
    }
}

}  // namespace servicebench

// A null device returns at once; a null path becomes an empty one; exceptions are logged rather
// than passed across the C boundary.
QS_EXTERN_C void UpdateDevice(int kind, DEV_HANDLE device, const char *path, DeviceUpdateCallback callback) {
    try {
        if (!device) return;
        servicebench::GenTLPort port(device);
        servicebench::updateDevice(kind, port, path ? path : "", callback);
    } catch (const std::exception &e) {
        LOG(ServiceBench, Error) << "UpdateDevice: " << e.what();
    }
}

// Returns 1 after the dialog closes, 0 for a null device or a caught exception.
QS_EXTERN_C int RunDeviceMaintenance(DEV_HANDLE device, unsigned sensorWidth, unsigned sensorHeight, int fullTabs) {
    try {
        // A caller without a Qt application of its own gets one for the dialog's lifetime.
        std::unique_ptr<QApplication> ownApp;
        // QApplication keeps references to argc and argv for its lifetime, hence the statics;
        // ownApp is declared first so it is destroyed after the dialog.
        if (!QApplication::instance()) {
            static int argc = 1;
            static char name[] = "ServiceBench";
            static char *argv[] = {name, nullptr};
            ownApp = std::make_unique<QApplication>(argc, argv);
        }
        QMessageBox::warning(nullptr, QStringLiteral("ServiceBench"), QString::fromUtf8(kWarning));
        if (!device) return 0;
        CDeviceMaintenanceDlg dialog(device, sensorWidth, sensorHeight, fullTabs, 1);
        dialog.OnInitDialog();
        std::unique_ptr<QDialog> view(servicebench::createMaintenanceView(dialog));
        view->exec();
        // The view, which works on the dialog, is destroyed before the dialog it mirrors.
        view.reset();
        return 1;
    } catch (const std::exception &e) {
        LOG(ServiceBench, Error) << "RunDeviceMaintenance: " << e.what();
        return 0;
    }
}
