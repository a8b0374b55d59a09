// ControlBinder: mirrors a dialog's ControlState into the widgets of its view and the user's edits back.
#pragma once

#include <map>
#include <mutex>
#include <set>

#include <QObject>
#include <QPointer>
#include <QWidget>

#include "shared_qt/control_state.h"

namespace sharedqt {

/// Binds widgets to control ids of one ControlState. State changes made on
/// any thread reach the widgets through a queued signal on the binder's
/// thread (several changes between two runs of the event loop cost one
/// refresh); what the user types, checks or selects is written into the state
/// at once, and clicks and selections are announced by activated().
///
/// Every bound widget carries its id in the property "controlId", which GUI
/// tests use to find it. Owner thread only, except for the state's listener.
class ControlBinder : public QObject {
    Q_OBJECT
public:
    /// The state must outlive the binder; the binder becomes its listener.
    explicit ControlBinder(ControlState &state, QObject *parent = nullptr);
    ~ControlBinder() override;

    /// Binds a widget (line edit, plain-text edit, label, button, check box,
    /// radio button, combo box, progress bar) or, for ControlState::kWindow,
    /// the window; applies the control's current state to it.
    void bind(int id, QWidget *widget);
    QWidget *widget(int id) const;

    /// Applies the whole state to the widgets now.
    void refreshAll();

signals:
    /// The user clicked a button or chose an item of a combo box.
    void activated(int id);
    /// Queued to this object's thread by the state's listener.
    void statePending();

private slots:
    void flush();

private:
    void apply(int id);
    void onStateChanged(int id);

    ControlState &state_;
    std::map<int, QPointer<QWidget>> widgets_;
    bool applying_ = false;  // set while state is written into widgets, so their signals are not fed back

    std::mutex pendingLock_;  // guards pending_
    std::set<int> pending_;
};

}  // namespace sharedqt
