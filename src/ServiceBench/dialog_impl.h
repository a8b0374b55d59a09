// What CDeviceMaintenanceDlg shares with its view: the pages, the dispatch onto its thread, the message boxes.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "servicebench/device_maintenance_dlg.h"
#include "shared_qt/ui_dispatch.h"

struct CDeviceMaintenanceDlg::Impl {
    /// In the order of the kinds: MCU, FPGA, Defect, FFC, LUT, XML, Script.
    std::array<std::unique_ptr<MaintenancePage>, 7> pages;

    void setDispatch(std::unique_ptr<sharedqt::UiDispatch> next) {
        std::lock_guard guard(dispatchLock);
        dispatch = std::move(next);
    }
    void post(std::function<void()> work) {
        std::lock_guard guard(dispatchLock);
        if (dispatch) dispatch->post(std::move(work));
    }

    std::mutex dispatchLock;  // guards dispatch
    std::unique_ptr<sharedqt::UiDispatch> dispatch = std::make_unique<sharedqt::InlineDispatch>();
    /// Shows a message box; the view sets it on the dialog's thread before the window opens.
    std::function<void(const MaintenanceMessage &)> messageHook;

    mutable std::mutex messageLock;  // guards messages
    std::vector<MaintenanceMessage> messages;
};
