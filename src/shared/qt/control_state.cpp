// ControlState: a dialog's control table, changed from any thread and announced to one listener.
#include "shared_qt/control_state.h"

#include <utility>

namespace sharedqt {

void ControlState::define(int id, ControlValue value) {
    {
        std::lock_guard guard(lock_);
        controls_[id] = std::move(value);
    }
    changed(id);
}

bool ControlState::has(int id) const {
    std::lock_guard guard(lock_);
    return controls_.count(id) != 0;
}

std::vector<int> ControlState::ids() const {
    std::lock_guard guard(lock_);
    std::vector<int> out;
    for (const auto &entry : controls_) out.push_back(entry.first);
    return out;
}

ControlValue ControlState::get(int id) const {
    std::lock_guard guard(lock_);
    auto it = controls_.find(id);
    return it == controls_.end() ? ControlValue{} : it->second;
}

void ControlState::update(int id, const std::function<void(ControlValue &)> &change) {
    {
        std::lock_guard guard(lock_);
        auto it = controls_.find(id);
        if (it == controls_.end()) return;
        change(it->second);
    }
    changed(id);
}

void ControlState::setText(int id, std::string text) {
    update(id, [&](ControlValue &v) { v.text = std::move(text); });
}
// The setters of single fields announce only real changes: a grab thread
// sets the progress for every frame, mostly to the value it already has.
template <class F>
void ControlState::updateIf(int id, F change) {
    bool differs = false;
    {
        std::lock_guard guard(lock_);
        auto it = controls_.find(id);
        if (it == controls_.end()) return;
        differs = change(it->second);
    }
    if (differs) changed(id);
}

void ControlState::setEnabled(int id, bool enabled) {
    updateIf(id, [&](ControlValue &v) { return std::exchange(v.enabled, enabled) != enabled; });
}
void ControlState::setChecked(int id, bool checked) {
    updateIf(id, [&](ControlValue &v) { return std::exchange(v.checked, checked) != checked; });
}
void ControlState::setValue(int id, int value) {
    updateIf(id, [&](ControlValue &v) { return std::exchange(v.value, value) != value; });
}
void ControlState::setRange(int id, int minimum, int maximum) {
    updateIf(id, [&](ControlValue &v) {
        const bool differs = v.minimum != minimum || v.maximum != maximum;
        v.minimum = minimum;
        v.maximum = maximum;
        return differs;
    });
}
void ControlState::setCurrent(int id, int index) {
    update(id, [&](ControlValue &v) {
        v.current = index;
        v.text = index >= 0 && size_t(index) < v.items.size() ? v.items[size_t(index)] : std::string();
    });
}

void ControlState::setListener(Listener listener) {
    std::unique_lock guard(lock_);
    listener_ = std::move(listener);
    // A listener being replaced may still run on another thread; its owner
    // may go away once this returns, so wait for those calls to end.
    idle_.wait(guard, [this] { return calling_ == 0; });
}

void ControlState::changed(int id) {
    Listener listener;
    {
        std::lock_guard guard(lock_);
        if (!listener_) return;
        listener = listener_;
        ++calling_;
    }
    listener(id);
    std::lock_guard guard(lock_);
    if (--calling_ == 0) idle_.notify_all();
}

}  // namespace sharedqt
