// CDeviceMaintenanceDlg: the maintenance dialog's logic (tabs, busy flags, pages) without widgets.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "korto/gentl_types.h"
#include "servicebench/maintenance_page.h"
#include "shared/export.h"

namespace servicebench {
class MaintenancePort;
class MaintenanceClock;
}  // namespace servicebench

/// How a dialog reaches its camera. The port and clock must outlive the dialog; a null clock is the
/// steady clock.
struct MaintenanceSetup {
    servicebench::MaintenancePort *port = nullptr;
    servicebench::MaintenanceClock *clock = nullptr;
    unsigned sensorWidth = 0, sensorHeight = 0;
    int fullTabs = 1;
    /// 1 for the dialog of RunDeviceMaintenance, 0 for the windowless run of UpdateDevice.
    int modal = 1;
};

/// A message box that a page or the dialog showed.
struct MaintenanceMessage {
    std::string text;
    std::string caption;
};

/// The tabbed maintenance dialog. Its view (a thin Qt dialog, when there is one) mirrors the pages and
/// forwards the operator's input here; tests drive it without a display. The dialog's thread owns it; the
/// busy flags are atomic, as the workers clear them.
class QS_EXPORT CDeviceMaintenanceDlg {
public:
    explicit CDeviceMaintenanceDlg(const MaintenanceSetup &setup);
    /// Over GCReadPort and GCWritePort of the device handle (not owned).
    CDeviceMaintenanceDlg(DEV_HANDLE device, unsigned sensorWidth, unsigned sensorHeight, int fullTabs, int modal);
    ~CDeviceMaintenanceDlg();
    CDeviceMaintenanceDlg(const CDeviceMaintenanceDlg &) = delete;
    CDeviceMaintenanceDlg &operator=(const CDeviceMaintenanceDlg &) = delete;

    /// Tabs, pages and the first page.
    void OnInitDialog();
    /// The tabs in order: all seven with the full-tabs flag, otherwise only "XML".
    std::vector<std::string> Tabs() const;
    /// 1 to 7, or 0 when only the description page is offered.
    int CurrentTab() const { return currentTab_; }
    /// The page shown, or null.
    MaintenancePage *ShownPage() const { return shown_; }
    void ShowPage(int tab);
    /// The operator selected tab `index` (from 0); false when refused ("Cannot change Tab Control"), and the
    /// dialog's tab stays.
    bool OnTabSelected(int index);

    MaintenancePage &Page(MaintenancePage::Kind kind);
    /// The page behind a tab index (from 0) of Tabs().
    MaintenancePage &PageAtTab(int index);

    /// UpdateDevice's steps: start the page of that kind (0 FPGA, 1 MCU, 2 description, 3 script; 0 for any
    /// other), and wait for it with a logged time-out after which the worker is asked to stop and joined.
    int StartPageUpdate(int kind, const std::string &path, DeviceUpdateCallback callback);
    /// True when the transfer ended within `timeout`.
    bool WaitPageUpdate(int kind, std::chrono::milliseconds timeout);

    bool DownloadBusy() const { return downloadBusy_.load(); }
    bool UploadBusy() const { return uploadBusy_.load(); }
    void SetBusy(int flag, bool on);  // flag 0 download, 1 upload
    int FullTabs() const { return setup_.fullTabs; }
    int Modal() const { return setup_.modal; }
    unsigned SensorWidth() const { return setup_.sensorWidth; }
    unsigned SensorHeight() const { return setup_.sensorHeight; }
    servicebench::MaintenancePort *Port() const { return setup_.port; }
    servicebench::MaintenanceClock &Clock() const;

    /// Shows a message box (through the view, on the dialog's thread) and keeps it; any thread.
    void ShowMessage(const std::string &text, const std::string &caption);
    std::vector<MaintenanceMessage> Messages() const;

    struct Impl;
    Impl &impl() { return *impl_; }

private:
    MaintenanceSetup setup_;
    std::unique_ptr<servicebench::MaintenancePort> ownPort_;
    std::atomic<int> downloadBusy_{0};
    std::atomic<int> uploadBusy_{0};
    int currentTab_ = 0;
    MaintenancePage *shown_ = nullptr;
    std::unique_ptr<Impl> impl_;
};

namespace servicebench {

/// UpdateDevice over any port: `clock` (null: the steady clock) and the wait (nullopt: updateWait(kind)).
struct UpdateOptions {
    MaintenanceClock *clock = nullptr;
    std::optional<std::chrono::milliseconds> wait;
};
QS_EXPORT void updateDevice(int kind, MaintenancePort &port, const std::string &path, DeviceUpdateCallback callback,
                            const UpdateOptions &options = {});
/// How long UpdateDevice waits for a kind before it stops the transfer: longer than every busy poll the
/// transfer makes (two for a description file).
QS_EXPORT std::chrono::milliseconds updateWait(int kind);

}  // namespace servicebench
