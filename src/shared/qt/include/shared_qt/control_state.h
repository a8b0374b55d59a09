// ControlState: the controls of one dialog by id (text, enable state, check, value, list), kept by its plain logic.
#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace sharedqt {

/// What one control shows. Kinds use what they need: an edit or a label its
/// text, a button its text and check, a progress bar its range and value, a
/// combo box its items, the selected index and the text in its edit part.
struct ControlValue {
    std::string text;
    bool enabled = true;
    bool checked = false;
    int value = 0;
    int minimum = 0;
    int maximum = 100;
    std::vector<std::string> items;
    int current = -1;
};

/// The state of a dialog's controls, keyed by control id; the id kWindow
/// stands for the window itself (caption, whole-window enable). The dialog's
/// logic reads and writes it and tests read it without a display; a view
/// mirrors it into widgets (ControlBinder).
///
/// Thread-safe. The listener is called after each change on the changing
/// thread, with no lock held.
class ControlState {
public:
    static constexpr int kWindow = 0;

    using Listener = std::function<void(int id)>;

    /// Adds a control (or resets one) with its initial value.
    void define(int id, ControlValue value);
    bool has(int id) const;
    std::vector<int> ids() const;
    ControlValue get(int id) const;

    std::string text(int id) const { return get(id).text; }
    bool enabled(int id) const { return get(id).enabled; }
    bool checked(int id) const { return get(id).checked; }

    void setText(int id, std::string text);
    void setEnabled(int id, bool enabled);
    void setChecked(int id, bool checked);
    void setValue(int id, int value);
    void setRange(int id, int minimum, int maximum);
    void setCurrent(int id, int index);
    /// Changes several fields of one control at once (one notice).
    void update(int id, const std::function<void(ControlValue &)> &change);

    /// Replaces the listener (null: none). Returns once no call of the old
    /// listener runs any more; never call it from within the listener.
    void setListener(Listener listener);

private:
    void changed(int id);
    template <class F>
    void updateIf(int id, F change);

    mutable std::mutex lock_;  // guards controls_, listener_ and calling_
    std::condition_variable idle_;
    std::map<int, ControlValue> controls_;
    Listener listener_;
    int calling_ = 0;  // listener calls in progress
};

}  // namespace sharedqt
