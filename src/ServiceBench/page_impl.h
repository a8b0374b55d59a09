// What a maintenance page keeps beside its public face: its controls and its worker thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <thread>

#include "servicebench/maintenance_page.h"
#include "shared_qt/control_state.h"

/// A control that shows a text.
inline sharedqt::ControlValue textControl(std::string text) {
    sharedqt::ControlValue v;
    v.text = std::move(text);
    return v;
}

struct MaintenancePage::Impl {
    sharedqt::ControlState state;
    std::atomic<bool> animating{false};

    std::mutex endLock;  // guards ended
    std::condition_variable endWake;
    bool ended = true;
    std::stop_token stop;  // the running worker's; written and read by the worker only
    std::jthread worker;   // last: joined before the rest goes
};
