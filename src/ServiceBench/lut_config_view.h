// LutConfigView: the point dialog's window: eight rows of a check box and X and Y edits over CLutConfigDlg.
#pragma once

#include <vector>

#include <QDialog>

class CLutConfigDlg;
class QCheckBox;
class QLineEdit;

class LutConfigView : public QDialog {
public:
    LutConfigView(CLutConfigDlg &logic, QWidget *parent);

private:
    void ok();
    struct Row {
        QCheckBox *check;
        QLineEdit *x, *y;
    };
    CLutConfigDlg &logic_;
    std::vector<Row> rows_;
};
