// MaintenancePage: what every page of the maintenance dialog shares: its controls, its transfer's worker
// thread, its progress handler and the end of a transfer.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "servicebench/service_bench.h"
#include "shared/export.h"

class CDeviceMaintenanceDlg;

namespace servicebench {
class MaintenanceProtocol;
}

/// One page's logic without widgets. The page owns the worker thread of its transfer: it starts it, asks it
/// to stop and joins it (at the latest in its destructor). The worker reports through the installed
/// DeviceUpdateCallback; the page's own handler (installed by OnStart) sets the page's controls, which are
/// thread-safe, and has the dialog show message boxes on its own thread. Everything but the handler belongs
/// to the dialog's thread.
class QS_EXPORT MaintenancePage {
public:
    enum class Kind { Mcu, Fpga, Defect, Ffc, Lut, Xml, Script };

    virtual ~MaintenancePage();
    MaintenancePage(const MaintenancePage &) = delete;
    MaintenancePage &operator=(const MaintenancePage &) = delete;

    Kind kind() const { return kind_; }
    /// The tab's text ("MCU", "FPGA", "Defect", "FFC", "LUT", "XML", "Script").
    const char *tabName() const;
    /// False for the pages that have no transfer in this library yet.
    virtual bool hasTransfer() const { return true; }

    // What the operator does.
    /// A file chosen in the browse dialog.
    virtual void OnBrowseChosen(const std::string &path);
    /// The Download (Run) button.
    virtual void OnStart() = 0;

    /// The entry of UpdateDevice: keeps the path and the callback and starts the worker; 0 when nothing
    /// started (an empty path). Looks at no busy flag.
    virtual int StartUpdate(const std::string &path, DeviceUpdateCallback callback);

    bool Running() const;
    /// Asks the worker to stop; it leaves the access mode on its way out.
    void RequestStop();
    /// Waits up to `timeout` for the worker to end and joins it; false when it still runs.
    bool WaitFor(std::chrono::milliseconds timeout);
    /// Joins the worker (any wait).
    void Join();

    /// One tick of the one-second animation timer: appends "||" to the animation text while the command
    /// phase runs (an empty text again after 14 characters).
    void AnimationTick();

    // What the page shows, by control id.
    std::string ControlText(int id) const;
    bool ControlEnabled(int id) const;
    int Progress() const;
    /// The control ids of the path, size, browse, start, progress bar, percent and animation controls
    /// (0 where the page has none).
    struct Ids {
        int path, size, browse, start, progressBar, percent, animation;
    };
    const Ids &ids() const { return ids_; }

    /// The handler that OnStart installs: progress, results and their message boxes.
    static void ProgressHandler(void *page, int code);

    struct Impl;
    Impl &impl() { return *impl_; }

protected:
    MaintenancePage(CDeviceMaintenanceDlg &dialog, Kind kind, Ids ids);

    /// The worker's body; `report` calls the installed callback (when there is one).
    virtual void transfer() = 0;
    /// What the page's own handler does with one code (on the worker's thread).
    virtual void onCode(int code) = 0;

    /// Starts the worker on transfer(); `busyFlag` is the dialog's flag that its end clears (-1: none).
    void startWorker(int busyFlag);
    /// A transfer started by the page's button: the page's own handler, the button disabled, the
    /// download-busy flag set, the worker on `path`.
    void startFromButton(const std::string &path);
    void report(int code);
    servicebench::MaintenanceProtocol protocol();
    /// The refusal when a transfer runs elsewhere in the dialog: true (and the message shown) when busy.
    bool refuseWhenBusy(const char *message);
    void showMessage(const std::string &text, const char *caption);
    void setAnimating(bool on);
    /// A pause of the worker that a stop request ends early; false when stopped.
    bool pause(std::chrono::milliseconds duration);
    bool stopRequested() const;
    /// Sets the progress bar and the percent text with `format` ("%d %%").
    void setProgress(int value, const char *format = "%d %%");

    CDeviceMaintenanceDlg &dialog_;
    std::string path_;
    DeviceUpdateCallback callback_ = nullptr;

private:
    Kind kind_;
    Ids ids_;
    std::unique_ptr<Impl> impl_;
};
