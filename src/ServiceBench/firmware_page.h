// CFirmwareDlg: the FPGA and MCU firmware pages; one design with the texts, ids and opcode of each.
#pragma once

#include "servicebench/maintenance_page.h"

class CFirmwareDlg : public MaintenancePage {
public:
    /// kind: Kind::Fpga or Kind::Mcu.
    CFirmwareDlg(CDeviceMaintenanceDlg &dialog, Kind kind);

    void OnStart() override;

protected:
    void transfer() override;
    void onCode(int code) override;

private:
    bool fpga() const { return kind() == Kind::Fpga; }
};
