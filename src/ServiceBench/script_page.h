// CScriptDlg: the page that runs a register script against the camera.
#pragma once

#include "servicebench/maintenance_page.h"

class CScriptDlg : public MaintenancePage {
public:
    explicit CScriptDlg(CDeviceMaintenanceDlg &dialog);

    void OnStart() override;

protected:
    void transfer() override;
    void onCode(int code) override;
};
