// Helpers of GUI tests: a dialog's controls by id, and waiting for queued updates to reach the widgets.
#pragma once

#include <functional>

#include <QApplication>
#include <QTest>
#include <QWidget>

namespace guitest {

/// The child widget of root bound to control id (property "controlId"), or null.
template <class W = QWidget>
W *control(QWidget *root, int id) {
    for (W *w : root->findChildren<W *>()) {
        const QVariant v = w->property("controlId");
        if (v.isValid() && v.toInt() == id) return w;
    }
    return nullptr;
}

/// The visible or hidden top-level widget of that object name, or null.
inline QWidget *topLevel(const QString &objectName) {
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == objectName) return w;
    return nullptr;
}

/// Runs the event loop until done() holds or timeoutMs pass; done()'s last value.
inline bool waitFor(const std::function<bool()> &done, int timeoutMs = 5000) {
    return QTest::qWaitFor(done, timeoutMs);
}

}  // namespace guitest
