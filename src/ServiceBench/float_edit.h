// CFloatEdit: a line edit for decimal numbers: digits and one point, Enter or leaving it confirms.
#pragma once

#include <functional>

#include <QLineEdit>

class CFloatEdit : public QLineEdit {
public:
    explicit CFloatEdit(QWidget *parent = nullptr);

    /// An empty text gives -1.
    float GetValue() const;
    /// Shows the value with two decimals.
    void SetValue(float v);
    /// Called on Enter, on leaving the edit after typing, and on a wheel step.
    std::function<void()> onConfirmed;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    void confirm();

    float value_ = 1.0f;
    int typed_ = 0;
    float step_ = 1.0f;
};
