// CXMLDlg: the page that replaces the camera's description file and tells it where the new one lives.
#pragma once

#include <string>

#include "servicebench/maintenance_page.h"

class CXMLDlg : public MaintenancePage {
public:
    static constexpr int kLocationStatic = 1135;
    static constexpr int kCameraUrlStatic = 1134;

    explicit CXMLDlg(CDeviceMaintenanceDlg &dialog);

    void OnStart() override;
    int StartUpdate(const std::string &path, DeviceUpdateCallback callback) override;

    /// "Local:<name><extension>;1FE00000;<length in hex>" for a file path and transfer length.
    static std::string locationText(const std::string &path, uint32_t transferLength);
    /// Empty when the file name fits a "Local:" URL, else why not.
    static std::string nameProblem(const std::string &path);

protected:
    void transfer() override;
    void onCode(int code) override;

private:
    /// Empty when the file may be sent, else the reason (the node-map engine must load it).
    std::string checkFile() const;

    std::string location_;
    uint32_t transferLength_ = 0;
};
