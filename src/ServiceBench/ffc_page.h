// CFFCDlg: the camera's flat-field data, opaque both ways, between the camera and a ".ffc" file.
#pragma once

#include "servicebench/pixel_data_page.h"

class CFFCDlg : public PixelDataPage {
public:
    explicit CFFCDlg(CDeviceMaintenanceDlg &dialog);

    /// The receive and inflate room of an upload: width x height / 32 + 2048 bytes.
    static uint32_t uploadRoom(unsigned width, unsigned height) { return width * height / 32 + 2048; }

protected:
    std::optional<std::vector<uint8_t>> buildPayload(std::istream &file) override;
    bool textFile() const override { return false; }
    uint32_t uploadCapacity() const override;
    void writeUpload(std::ostream &out, const std::vector<uint8_t> &data) override;
};
