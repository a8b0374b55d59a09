// FrameStorDlgView: the thin Qt dialog of the recording settings; CFrameStorDlg holds what it shows.
#pragma once

#include <QDialog>
#include <QTimer>

#include "shared_qt/control_binder.h"

class CFrameStorDlg;

/// Builds the controls, binds them to the logic's control table by id and
/// forwards clicks, typing and selections to the logic. Only the folder
/// browser, the message boxes, the memory timer and hiding are its own.
/// Dialog thread only.
class FrameStorDlgView : public QDialog {
    Q_OBJECT
public:
    FrameStorDlgView(CFrameStorDlg &logic, QWidget *parent);
    ~FrameStorDlgView() override;

    /// Applies the logic's state and shows the window.
    void showDialog();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void onActivated(int id);
    void browse();

    CFrameStorDlg &logic_;
    sharedqt::ControlBinder binder_;
    QTimer memoryTimer_;
};
