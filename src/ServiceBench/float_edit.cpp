// CFloatEdit: the gamma field of the LUT page.
#include "float_edit.h"

#include <QKeyEvent>
#include <QWheelEvent>

#include "servicebench/lut_page.h"

CFloatEdit::CFloatEdit(QWidget *parent) : QLineEdit(parent) {}

// The value is parsed from the current text, not from value_, so text typed but not yet confirmed
// is read.
float CFloatEdit::GetValue() const {
    return CLutDlg::gammaFieldValue(text().toStdString());
}

// value_ is the base of wheel steps; typing does not change it.
void CFloatEdit::SetValue(float v) {
    value_ = v;
    setText(QString::number(double(v), 'f', 2));
}

// Resetting the count keeps a later focus-out from confirming the same input again.
void CFloatEdit::confirm() {
    typed_ = 0;
    if (onConfirmed) onConfirmed();
}

void CFloatEdit::keyPressEvent(QKeyEvent *event) {
    const int key = event->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        confirm();
        event->accept();
        return;
    }
    // Escape is consumed here and never reaches QLineEdit.
    if (key == Qt::Key_Escape) {
        event->accept();
        return;
    }
    if (key == Qt::Key_Backspace) {
        // typed_ nets typing against Backspace: typing "1" then Backspace leaves 0, and leaving
        // the edit then confirms nothing.
        --typed_;
        QLineEdit::keyPressEvent(event);
        return;
    }
    const QString t = event->text();
    if (t.size() == 1 && (t[0].isDigit() || t[0] == QLatin1Char('.'))) {
        ++typed_;
        QLineEdit::keyPressEvent(event);
        return;
    }
    // Cursor movement and selection keys carry no text; every other character is dropped.
    if (t.isEmpty()) QLineEdit::keyPressEvent(event);
    else event->accept();
}

void CFloatEdit::focusOutEvent(QFocusEvent *event) {
    if (typed_ > 0) confirm();
    QLineEdit::focusOutEvent(event);
}

void CFloatEdit::wheelEvent(QWheelEvent *event) {
    // The step is taken from value_, not from the text: value_ 2.2 and a step up shows "3.200000";
    // value_ itself changes only through SetValue.
    const float shown = event->angleDelta().y() > 0 ? value_ + step_ : value_ - step_;
    setText(QString::asprintf("%f", double(shown)));
    confirm();
    QLineEdit::wheelEvent(event);
}
