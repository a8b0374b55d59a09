// PlaceholderPage: a tab of the dialog whose transfers this library does not offer yet.
#pragma once

#include "servicebench/maintenance_page.h"

class PlaceholderPage : public MaintenancePage {
public:
    PlaceholderPage(CDeviceMaintenanceDlg &dialog, Kind kind) : MaintenancePage(dialog, kind, Ids{}) {}
    bool hasTransfer() const override { return false; }
    void OnStart() override {}

protected:
    void transfer() override {}
    void onCode(int) override {}
};
