// QtDispatch: UiDispatch onto the thread of a Qt object, through its event queue.
#pragma once

#include <QObject>
#include <QPointer>

#include "shared_qt/ui_dispatch.h"

namespace sharedqt {

/// Queues work to the thread of the context object (a dialog view). Work
/// posted after the context is destroyed is dropped. Thread-safe.
class QtDispatch final : public UiDispatch {
public:
    explicit QtDispatch(QObject *context) : context_(context) {}
    void post(std::function<void()> work) override;

private:
    QPointer<QObject> context_;
};

}  // namespace sharedqt
