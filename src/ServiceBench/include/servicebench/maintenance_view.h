// The maintenance dialog's window: a thin Qt dialog over CDeviceMaintenanceDlg.
#pragma once

#include "shared/export.h"

class CDeviceMaintenanceDlg;
class QDialog;
class QWidget;

namespace servicebench {

/// Builds the window of an initialised dialog: a tab per entry of Tabs(), each page's controls bound to
/// the page by control id, message boxes and the refused tab change. The dialog must outlive the window.
/// GUI thread only; the caller owns the window.
QS_EXPORT QDialog *createMaintenanceView(CDeviceMaintenanceDlg &dialog, QWidget *parent = nullptr);

}  // namespace servicebench
