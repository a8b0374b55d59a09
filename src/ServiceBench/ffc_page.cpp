// CFFCDlg: the ".ffc" payload sent unchanged with 0x84 and saved unchanged from 0xC4.
#include "ffc_page.h"

#include <iterator>

#include "page_impl.h"
#include "servicebench/device_maintenance_dlg.h"
#include "servicebench/maintenance_protocol.h"

namespace {
constexpr MaintenancePage::Ids kFfcIds{1149, 1150, 1148, 1155, 1153, 1154, 1157};
constexpr PixelDataPage::Texts kFfcTexts{"Cannot download FFC",         "Cannot read FFC File!",
                                         "Download faild FFC!",         "Upload failed FFC!",
                                         "FFC data File(*.ffc)|*.ffc||", ".ffc",
                                         "file error!"};
}  // namespace

CFFCDlg::CFFCDlg(CDeviceMaintenanceDlg &dialog)
    : PixelDataPage(dialog, Kind::Ffc, kFfcIds, 1156, kFfcTexts, servicebench::kOpcodeFlatField,
                    servicebench::kOpcodeFlatFieldUpload) {
    // Two further text controls start with "..." as their text.
    impl().state.define(1152, textControl("..."));
    impl().state.define(1151, textControl("..."));
}

// The whole stream is taken as bytes; only a read failure (bad) refuses it, so an empty file gives
// an empty payload.
std::optional<std::vector<uint8_t>> CFFCDlg::buildPayload(std::istream &file) {
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    if (file.bad()) {
        showMessage("Cannot read FFC File!", "warning");
        return std::nullopt;
    }
    return bytes;
}

// The capacity follows the sensor size, e.g. 1024 x 1024: 1048576 / 32 + 2048 = 34816 bytes.
uint32_t CFFCDlg::uploadCapacity() const {
    return uploadRoom(dialog_.SensorWidth(), dialog_.SensorHeight());
}

// The upload is written as received, with nothing added before or after.
void CFFCDlg::writeUpload(std::ostream &out, const std::vector<uint8_t> &data) {
    out.write(reinterpret_cast<const char *>(data.data()), std::streamsize(data.size()));
}
