// What CFrameStorDlg shares with its view: the control table, the dispatch onto the dialog's thread, message boxes.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "framestor/frame_stor_dlg.h"
#include "shared_qt/control_state.h"
#include "shared_qt/ui_dispatch.h"

struct CFrameStorDlg::Impl {
    sharedqt::ControlState state;

    /// Replaces the dispatch (null: posted work is dropped from now on).
    void setDispatch(std::unique_ptr<sharedqt::UiDispatch> dispatch) {
        std::lock_guard guard(dispatchLock);
        this->dispatch = std::move(dispatch);
    }
    void post(std::function<void()> work) {
        // Held while posting, so that the dispatch (and the view it posts
        // to) is not replaced meanwhile; posting never calls back.
        std::lock_guard guard(dispatchLock);
        if (dispatch) dispatch->post(std::move(work));
    }

    std::mutex dispatchLock;  // guards dispatch
    std::unique_ptr<sharedqt::UiDispatch> dispatch = std::make_unique<sharedqt::InlineDispatch>();

    /// Shows a message box (the view's); set on the dialog's thread before the window opens.
    std::function<void(const std::string &text)> messageHook;
    mutable std::mutex messageLock;  // guards lastMessage
    std::string lastMessage;

    std::atomic<bool> window{false};
    std::atomic<bool> visible{false};
};
