// MaintenancePage: the controls, worker thread and end of a transfer that every page shares.
#include "servicebench/maintenance_page.h"

#include <cstdio>
#include <filesystem>

#include "log_category.h"
#include "page_impl.h"
#include "servicebench/device_maintenance_dlg.h"
#include "servicebench/maintenance_protocol.h"

namespace {

constexpr const char *kTabNames[] = {"MCU", "FPGA", "Defect", "FFC", "LUT", "XML", "Script"};

}  // namespace

MaintenancePage::MaintenancePage(CDeviceMaintenanceDlg &dialog, Kind kind, Ids ids)
    : dialog_(dialog), kind_(kind), ids_(ids), impl_(std::make_unique<Impl>()) {
    auto &s = impl_->state;
    if (ids.path) s.define(ids.path, {});
    if (ids.size) s.define(ids.size, {});
    if (ids.browse) s.define(ids.browse, textControl("..."));
    if (ids.progressBar) s.define(ids.progressBar, sharedqt::ControlValue{});
    if (ids.percent) s.define(ids.percent, textControl("0 %"));
    if (ids.animation) s.define(ids.animation, textControl("|"));
}

MaintenancePage::~MaintenancePage() {
    // The dialog stops and joins every worker before it deletes its pages (a worker runs the derived
    // page's transfer); this is the last guard.
    RequestStop();
    Join();
}

const char *MaintenancePage::tabName() const {
    return kTabNames[static_cast<int>(kind_)];
}

void MaintenancePage::OnBrowseChosen(const std::string &path) {
    std::error_code ec;
    const auto length = std::filesystem::file_size(path, ec);
    setProgress(0, kind_ == Kind::Script ? "%d Command" : "%d %%");
    // The transfer takes its path from the edit when it starts, so a browse during a transfer changes
    // nothing that the worker reads.
    impl_->state.setText(ids_.path, path);
    char text[32];
    // The firmware pages show the file's length, the description page the length with its two zero
    // bytes, the script page the length and one.
    const uint64_t extra = kind_ == Kind::Xml ? 2 : (kind_ == Kind::Mcu || kind_ == Kind::Fpga) ? 0 : 1;
    std::snprintf(text, sizeof text, "%llX", static_cast<unsigned long long>(ec ? 0 : length + extra));
    impl_->state.setText(ids_.size, text);
}

bool MaintenancePage::Running() const {
    std::lock_guard guard(impl_->endLock);
    return !impl_->ended;
}

void MaintenancePage::RequestStop() {
    impl_->worker.request_stop();
}

bool MaintenancePage::WaitFor(std::chrono::milliseconds timeout) {
    {
        std::unique_lock lock(impl_->endLock);
        if (!impl_->endWake.wait_for(lock, timeout, [this] { return impl_->ended; })) return false;
    }
    Join();
    return true;
}

void MaintenancePage::Join() {
    if (impl_->worker.joinable()) impl_->worker.join();
}

void MaintenancePage::AnimationTick() {
    if (!impl_->animating || !ids_.animation) return;
    impl_->state.update(ids_.animation, [](sharedqt::ControlValue &v) {
        if (v.text.size() > 14) v.text.clear();
        else v.text += "||";
    });
}

std::string MaintenancePage::ControlText(int id) const {
    return impl_->state.has(id) ? impl_->state.text(id) : std::string();
}
bool MaintenancePage::ControlEnabled(int id) const {
    return impl_->state.has(id) && impl_->state.enabled(id);
}
int MaintenancePage::Progress() const {
    return ids_.progressBar ? impl_->state.get(ids_.progressBar).value : 0;
}

void MaintenancePage::ProgressHandler(void *page, int code) {
    if (!page) return;
    static_cast<MaintenancePage *>(page)->onCode(code);
}

void MaintenancePage::startWorker(int busyFlag) {
    // A finished transfer's thread is joined before the next one starts.
    Join();
    {
        std::lock_guard guard(impl_->endLock);
        impl_->ended = false;
    }
    impl_->worker = std::jthread([this, busyFlag](std::stop_token stop) {
        impl_->stop = stop;
        transfer();
        // The end: progress back to 0, the button again, the busy flag cleared. The controls reach the view
        // through its queued refresh.
        setAnimating(false);
        setProgress(0, kind_ == Kind::Script ? "%d Command" : "%d %%");
        if (ids_.start) impl_->state.setEnabled(ids_.start, true);
        if (busyFlag >= 0) dialog_.SetBusy(busyFlag, false);
        std::lock_guard guard(impl_->endLock);
        impl_->ended = true;
        impl_->endWake.notify_all();
    });
}

void MaintenancePage::startFromButton(const std::string &path) {
    path_ = path;
    callback_ = &MaintenancePage::ProgressHandler;
    if (ids_.start) impl_->state.setEnabled(ids_.start, false);
    dialog_.SetBusy(0, true);
    startWorker(0);
}

int MaintenancePage::StartUpdate(const std::string &path, DeviceUpdateCallback callback) {
    if (path.empty() || !hasTransfer()) return 0;
    path_ = path;
    callback_ = callback;
    startWorker(-1);
    return 1;
}

void MaintenancePage::report(int code) {
    if (callback_) callback_(this, code);
}

servicebench::MaintenanceProtocol MaintenancePage::protocol() {
    return servicebench::MaintenanceProtocol(*dialog_.Port(), dialog_.Clock(), impl_->stop);
}

bool MaintenancePage::refuseWhenBusy(const char *message) {
    if (!dialog_.DownloadBusy() && !dialog_.UploadBusy()) return false;
    showMessage(message, "Information");
    return true;
}

void MaintenancePage::showMessage(const std::string &text, const char *caption) {
    dialog_.ShowMessage(text, caption);
}

bool MaintenancePage::pause(std::chrono::milliseconds duration) {
    return dialog_.Clock().sleepFor(duration, impl_->stop);
}

bool MaintenancePage::stopRequested() const {
    return impl_->stop.stop_requested();
}

void MaintenancePage::setAnimating(bool on) {
    impl_->animating = on;
}

void MaintenancePage::setProgress(int value, const char *format) {
    if (ids_.progressBar) impl_->state.setValue(ids_.progressBar, value);
    if (ids_.percent) {
        char text[32];
        std::snprintf(text, sizeof text, format, value);
        impl_->state.setText(ids_.percent, text);
    }
}
