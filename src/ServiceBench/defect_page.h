// DefectDlg: the defect-pixel map between a file of pixel coordinates and the camera's bitmap.
#pragma once

#include "servicebench/pixel_data_page.h"

class DefectDlg : public PixelDataPage {
public:
    explicit DefectDlg(CDeviceMaintenanceDlg &dialog);

protected:
    std::optional<std::vector<uint8_t>> buildPayload(std::istream &file) override;
    bool textFile() const override { return true; }
    uint32_t uploadCapacity() const override;
    bool refuseUpload() override;
    void writeUpload(std::ostream &out, const std::vector<uint8_t> &data) override;
};
