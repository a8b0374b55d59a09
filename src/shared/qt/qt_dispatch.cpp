// QtDispatch: queued calls onto a Qt object's thread.
#include "shared_qt/qt_dispatch.h"

#include <QMetaObject>

namespace sharedqt {

void QtDispatch::post(std::function<void()> work) {
    QObject *context = context_.data();
    if (!context) return;
    // A queued call with a context object is dropped by Qt when the object
    // goes away before its thread runs it.
    QMetaObject::invokeMethod(context, std::move(work), Qt::QueuedConnection);
}

}  // namespace sharedqt
