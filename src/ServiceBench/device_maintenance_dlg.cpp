// CDeviceMaintenanceDlg: tabs, pages, busy flags and the windowless run of UpdateDevice.
#include "servicebench/device_maintenance_dlg.h"

#include "description_page.h"
#include "dialog_impl.h"
#include "firmware_page.h"
#include "log_category.h"
#include "operator_record.h"
#include "placeholder_page.h"
#include "script_page.h"
#include "servicebench/maintenance_clock.h"
#include "servicebench/maintenance_port.h"

using Kind = MaintenancePage::Kind;

// The caller's setup is used as given, including its port, which this dialog does not own.
CDeviceMaintenanceDlg::CDeviceMaintenanceDlg(const MaintenanceSetup &setup)
    : setup_(setup), impl_(std::make_unique<Impl>()) {}

// A null device leaves the port null, and StartPageUpdate then refuses every update.
CDeviceMaintenanceDlg::CDeviceMaintenanceDlg(DEV_HANDLE device, unsigned sensorWidth, unsigned sensorHeight,
                                             int fullTabs, int modal)
    : impl_(std::make_unique<Impl>()) {
    if (device) ownPort_ = std::make_unique<servicebench::GenTLPort>(device);
    setup_.port = ownPort_.get();
    setup_.sensorWidth = sensorWidth;
    setup_.sensorHeight = sensorHeight;
    setup_.fullTabs = fullTabs;
    setup_.modal = modal;
}

// All stops are requested before any join, so one slow worker does not hold back the others' exit
// from their access modes.
CDeviceMaintenanceDlg::~CDeviceMaintenanceDlg() {
    // Every worker is asked to stop first, so that they leave their access modes side by side.
    for (auto &page : impl_->pages)
        if (page) page->RequestStop();
    for (auto &page : impl_->pages)
        if (page) page->Join();
    // Dispatch is cleared last, once no worker can post any more.
    impl_->setDispatch(nullptr);
}

// Page() indexes this array by the integer value of a Kind, so each slot must hold the page of
// that kind. ShowPage(1) opens the first tab.
void CDeviceMaintenanceDlg::OnInitDialog() {
    auto &p = impl_->pages;
    p[0] = std::make_unique<CFirmwareDlg>(*this, Kind::Mcu);
    p[1] = std::make_unique<CFirmwareDlg>(*this, Kind::Fpga);
    p[2] = std::make_unique<PlaceholderPage>(*this, Kind::Defect);
    p[3] = std::make_unique<PlaceholderPage>(*this, Kind::Ffc);
    p[4] = std::make_unique<PlaceholderPage>(*this, Kind::Lut);
    p[5] = std::make_unique<CXMLDlg>(*this);
    p[6] = std::make_unique<CScriptDlg>(*this);
    ShowPage(1);
}

std::vector<std::string> CDeviceMaintenanceDlg::Tabs() const {
    if (!setup_.fullTabs) return {"XML"};
    return {"MCU", "FPGA", "Defect", "FFC", "LUT", "XML", "Script"};
}

// Without full tabs, only the XML page exists for display, at tab 0.
void CDeviceMaintenanceDlg::ShowPage(int tab) {
    if (!setup_.fullTabs) {
        shown_ = impl_->pages[5].get();
        currentTab_ = 0;
        return;
    }
    // A number outside 1 to 7 shows nothing and is kept as it is.
    shown_ = tab >= 1 && tab <= 7 ? impl_->pages[tab - 1].get() : nullptr;
    currentTab_ = tab;
}

// Tab indexes are zero-based and pages one-based, so index 2 shows pages[2] (Defect). Switching is
// refused while a download or upload runs.
bool CDeviceMaintenanceDlg::OnTabSelected(int index) {
    if (DownloadBusy() || UploadBusy()) {
        ShowMessage("Cannot change Tab Control", "Information");
        return false;
    }
    ShowPage(index + 1);
    return true;
}

MaintenancePage &CDeviceMaintenanceDlg::Page(Kind kind) {
    return *impl_->pages[static_cast<int>(kind)];
}

// The index is zero-based; in the short layout every index gives the XML page.
MaintenancePage &CDeviceMaintenanceDlg::PageAtTab(int index) {
    return setup_.fullTabs ? *impl_->pages[index] : *impl_->pages[5];
}

namespace {

// The update numbering differs from tab order: 0 is FPGA and 1 is MCU. Callers only pass 0 to 3,
// so the default only ever serves 3.
MaintenancePage::Kind kindOfUpdate(int kind) {
    switch (kind) {
        case 0: return Kind::Fpga;
        case 1: return Kind::Mcu;
        case 2: return Kind::Xml;
        default: return Kind::Script;
    }
}

}  // namespace

// The result is 0, and nothing starts, for a kind outside 0 to 3 or when there is no port.
int CDeviceMaintenanceDlg::StartPageUpdate(int kind, const std::string &path, DeviceUpdateCallback callback) {
    if (kind < 0 || kind > 3 || !setup_.port) return 0;
    return Page(kindOfUpdate(kind)).StartUpdate(path, callback);
}

// The result is true when the update finished within the timeout or the kind has no page. It is
// false when the update had to be stopped.
bool CDeviceMaintenanceDlg::WaitPageUpdate(int kind, std::chrono::milliseconds timeout) {
    if (kind < 0 || kind > 3) return true;
    MaintenancePage &page = Page(kindOfUpdate(kind));
    if (page.WaitFor(timeout)) return true;
    // The transfer outlasted its wait: it is told to stop (between chunks and in the busy poll), leaves the
    // access mode on its way out and is joined; it is never cut off in the middle.
    recordForOperator("update of kind " + std::to_string(kind) + " still running after " +
                      std::to_string(timeout.count()) + " ms; stopping it");
    page.RequestStop();
    page.Join();
    return false;
}

// Flag 0 is the download flag, and any other value sets the upload flag.
void CDeviceMaintenanceDlg::SetBusy(int flag, bool on) {
    (flag == 0 ? downloadBusy_ : uploadBusy_).store(on ? 1 : 0);
}

// A clock given in the setup takes precedence; otherwise the shared steady clock is used.
servicebench::MaintenanceClock &CDeviceMaintenanceDlg::Clock() const {
    return setup_.clock ? *setup_.clock : servicebench::SteadyMaintenanceClock::instance();
}

// The message is stored under the lock and then posted, so Messages() sees it even when no hook is
// set.
void CDeviceMaintenanceDlg::ShowMessage(const std::string &text, const std::string &caption) {
    MaintenanceMessage message{text, caption};
    {
        std::lock_guard guard(impl_->messageLock);
        impl_->messages.push_back(message);
    }
    Impl *impl = impl_.get();
    impl_->post([impl, message] {
        if (impl->messageHook) impl->messageHook(message);
    });
}

// The caller receives a copy taken under the lock.
std::vector<MaintenanceMessage> CDeviceMaintenanceDlg::Messages() const {
    std::lock_guard guard(impl_->messageLock);
    return impl_->messages;
}
