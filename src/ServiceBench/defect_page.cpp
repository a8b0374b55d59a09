// DefectDlg: coordinates to a one-bit-per-pixel bitmap (0x83) and back (0xC3).
#include "defect_page.h"

#include <cstdio>

#include "servicebench/defect_map.h"
#include "page_impl.h"
#include "servicebench/device_maintenance_dlg.h"
#include "servicebench/maintenance_protocol.h"

namespace {
// These are the control ids the shared page base uses for this page.
constexpr MaintenancePage::Ids kDefectIds{1123, 1124, 1122, 1126, 1125, 1147, 1148};
// These are the message texts, file filter and extension the pixel-data base shows for defect
// files.
constexpr PixelDataPage::Texts kDefectTexts{"Cannot download Defect",   "Cannot read DEFECT File!",
                                            "Download faild DEFECT!",   "Upload failed Defect!",
                                            "CSV File(*.csv)|*.csv||", ".csv",
                                            "cFile error!"};
}  // namespace

DefectDlg::DefectDlg(CDeviceMaintenanceDlg &dialog)
    : PixelDataPage(dialog, Kind::Defect, kDefectIds, 1127, kDefectTexts, servicebench::kOpcodeDefectMap,
                    servicebench::kOpcodeDefectMapUpload) {
    // The two extra statics start out showing "...".
    impl().state.define(1145, textControl("..."));
    impl().state.define(1146, textControl("..."));
}

// The coordinate file becomes one bit per sensor pixel. A cleared bit marks a defect, and every
// other bit stays set.
std::optional<std::vector<uint8_t>> DefectDlg::buildPayload(std::istream &file) {
    auto parsed = servicebench::DefectMap::parse(file, dialog_.SensorWidth(), dialog_.SensorHeight());
    if (parsed.dataError) {
        char text[64];
        // The count is the number of coordinate lines accepted before the bad one, not the file
        // line number.
        std::snprintf(text, sizeof text, " Data Error( %d Line)", parsed.accepted);
        showMessage(text, "Defect Downloader");
        return std::nullopt;
    }
    return std::move(parsed.bitmap);
}

// The capacity is the number of sensor pixels, one bit each; for example 640 x 480 gives 307200.
// It is zero when either dimension is zero.
uint32_t DefectDlg::uploadCapacity() const {
    return dialog_.SensorWidth() * dialog_.SensorHeight();
}

// An upload is refused only when a sensor dimension is zero.
bool DefectDlg::refuseUpload() {
    if (uploadCapacity() != 0) return false;
    showMessage("SensorWidth or SensorHeight is invalid.", "");
    return true;
}

// The width turns each bit index back into "x,y"; index 650 at width 640 is written as 10,1.
void DefectDlg::writeUpload(std::ostream &out, const std::vector<uint8_t> &data) {
    servicebench::DefectMap::write(out, data, dialog_.SensorWidth());
}
