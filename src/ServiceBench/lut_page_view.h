// LutPageView: the LUT page's thin Qt widget: the table controls, the curve control and the transfers.
#pragma once

#include <QWidget>

#include "servicebench/lut_page.h"
#include "shared_qt/control_binder.h"

class CLUTGraph;

class LutPageView : public QWidget {
public:
    LutPageView(CLutDlg &page, QWidget *parent);
    ~LutPageView() override;

private:
    QWidget *bind(int id, QWidget *w);
    void activated(int id);
    void openConfig();

    CLutDlg &page_;
    sharedqt::ControlBinder binder_;
    CLUTGraph *graph_ = nullptr;
};

/// A Qt file-dialog filter from the "Name|*.ext|Name|*.ext||" form.
QString qtFilter(const std::string &filter);
