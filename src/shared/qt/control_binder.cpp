// ControlBinder: widget kinds, edits back into the state and the queued refresh.
#include "shared_qt/control_binder.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScrollBar>

namespace sharedqt {

namespace {
QString qs(const std::string &text) { return QString::fromStdString(text); }
}  // namespace

ControlBinder::ControlBinder(ControlState &state, QObject *parent) : QObject(parent), state_(state) {
    connect(this, &ControlBinder::statePending, this, &ControlBinder::flush, Qt::QueuedConnection);
    state_.setListener([this](int id) { onStateChanged(id); });
}

// Clearing the listener waits until no call of onStateChanged is still running on another thread,
// so none can reach this binder after it is destroyed.
ControlBinder::~ControlBinder() { state_.setListener(nullptr); }

void ControlBinder::onStateChanged(int id) {
    bool first = false;
    {
        std::lock_guard guard(pendingLock_);
        // Only the change that finds the set empty emits. For example, ids 5, 7 and 5 changed
        // before the next flush cause one emit, and that flush applies 5 and 7 once each.
        first = pending_.empty();
        pending_.insert(id);
    }
    // One queued refresh carries every change made until it runs.
    if (first) emit statePending();
}

void ControlBinder::flush() {
    std::set<int> ids;
    {
        std::lock_guard guard(pendingLock_);
        // The ids are taken under the lock and applied outside it. A change arriving while apply
        // runs finds pending_ empty again, so it queues a new refresh instead of being lost.
        ids.swap(pending_);
    }
    for (int id : ids) apply(id);
}

void ControlBinder::refreshAll() {
    // This walks the bound ids only; controls in the state that have no widget are skipped.
    for (const auto &entry : widgets_) apply(entry.first);
}

QWidget *ControlBinder::widget(int id) const {
    auto it = widgets_.find(id);
    // The QPointer turns null once the widget is destroyed, so apply silently skips a deleted
    // widget.
    return it == widgets_.end() ? nullptr : it->second.data();
}

void ControlBinder::bind(int id, QWidget *widget) {
    widgets_[id] = widget;
    widget->setProperty("controlId", id);
    if (auto *edit = qobject_cast<QLineEdit *>(widget)) {
        connect(edit, &QLineEdit::textChanged, this, [this, id](const QString &text) {
            // While apply writes state into the edit, its textChanged is ignored, so the state is
            // not written back to itself.
            if (!applying_) state_.setText(id, text.toStdString());
        });
    } else if (auto *button = qobject_cast<QAbstractButton *>(widget)) {
        connect(button, &QAbstractButton::toggled, this, [this, id](bool on) {
            if (!applying_) state_.setChecked(id, on);
        });
        connect(button, &QAbstractButton::clicked, this, [this, id] { emit activated(id); });
    } else if (auto *combo = qobject_cast<QComboBox *>(widget)) {
        // The combo box's activated signal follows only a user's choice, so there is no applying_
        // check. Index and text go in one update, which gives one notice.
        connect(combo, &QComboBox::activated, this, [this, id, combo](int index) {
            state_.update(id, [&](ControlValue &v) {
                v.current = index;
                v.text = combo->currentText().toStdString();
            });
            emit activated(id);
        });
        connect(combo, &QComboBox::editTextChanged, this, [this, id, combo](const QString &text) {
            if (applying_) return;
            // Typed text that names no item selects nothing.
            const int match = combo->findText(text);
            state_.update(id, [&](ControlValue &v) {
                v.text = text.toStdString();
                // findText gives -1 when no item matches, so the state shows no selection.
                v.current = match;
            });
        });
    }
    // The widget shows the control's current state at once rather than after the next change.
    apply(id);
}

void ControlBinder::apply(int id) {
    QWidget *w = widget(id);
    if (!w) return;
    // An id never defined reads as a default ControlValue: empty text, enabled, unchecked, index
    // -1.
    const ControlValue v = state_.get(id);
    applying_ = true;
    // The window takes only its caption and enable state from the control.
    if (id == ControlState::kWindow) {
        w->setWindowTitle(qs(v.text));
        w->setEnabled(v.enabled);
        applying_ = false;
        return;
    }
    w->setEnabled(v.enabled);
    if (auto *edit = qobject_cast<QLineEdit *>(w)) {
        // Setting text only when it differs means a change that came from this very edit does not
        // replace what the user is typing.
        if (edit->text() != qs(v.text)) edit->setText(qs(v.text));
    } else if (auto *log = qobject_cast<QPlainTextEdit *>(w)) {
        // Logic texts end their lines with CR LF; the widget wants LF alone.
        QString text = qs(v.text);
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        if (log->toPlainText() != text) {
            log->setPlainText(text);
            // Keep the last line in sight.
            log->verticalScrollBar()->setValue(log->verticalScrollBar()->maximum());
        }
    } else if (auto *label = qobject_cast<QLabel *>(w)) {
        label->setText(qs(v.text));
    } else if (auto *button = qobject_cast<QAbstractButton *>(w)) {
        button->setText(qs(v.text));
        if (button->isCheckable()) button->setChecked(v.checked);
    } else if (auto *combo = qobject_cast<QComboBox *>(w)) {
        QStringList items;
        for (const std::string &item : v.items) items << qs(item);
        QStringList shown;
        for (int i = 0; i < combo->count(); ++i) shown << combo->itemText(i);
        // The list is rebuilt only when the items differ, since clearing it would also reset the
        // selection.
        if (shown != items) {
            combo->clear();
            combo->addItems(items);
        }
        combo->setCurrentIndex(v.current);
        // Only an editable combo box has an edit part to take the text.
        if (combo->isEditable() && combo->currentText() != qs(v.text)) combo->setEditText(qs(v.text));
    } else if (auto *bar = qobject_cast<QProgressBar *>(w)) {
        bar->setRange(v.minimum, v.maximum);
        bar->setValue(v.value);
    }
    applying_ = false;
}

}  // namespace sharedqt
