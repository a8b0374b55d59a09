// PageView: one maintenance page's thin Qt widget.
#pragma once

#include <QWidget>

#include "servicebench/maintenance_page.h"
#include "shared_qt/control_binder.h"

/// Builds the page's controls, binds them to its control table by id and forwards the browse and start
/// buttons to the page. GUI thread only; the page outlives the widget.
class PageView : public QWidget {
public:
    PageView(MaintenancePage &page, QWidget *parent);

private:
    QWidget *bind(int id, QWidget *w);
    void browseFile();

    MaintenancePage &page_;
    sharedqt::ControlBinder binder_;
};
