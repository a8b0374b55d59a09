// CFirmwareDlg: compresses a firmware file and sends it with the download sequence (0x82 FPGA, 0x81 MCU).
#include "firmware_page.h"

#include <fstream>
#include <iterator>
#include <vector>

#include "log_category.h"
#include "page_impl.h"
#include "servicebench/device_maintenance_dlg.h"
#include "servicebench/maintenance_protocol.h"

namespace {

using Ids = MaintenancePage::Ids;
// The constructor picks one of these two id sets by the page's kind.
constexpr Ids kFpgaIds{1118, 1119, 1117, 1121, 1120, 1143, 1144};
constexpr Ids kMcuIds{1113, 1114, 1112, 1116, 1115, 1140, 1141};

}  // namespace

CFirmwareDlg::CFirmwareDlg(CDeviceMaintenanceDlg &dialog, Kind kind)
    : MaintenancePage(dialog, kind, kind == Kind::Fpga ? kFpgaIds : kMcuIds) {
    impl().state.define(ids().start, textControl("Download"));
}

// Refused when a transfer is busy or no file is chosen; otherwise startFromButton takes the path
// over.
void CFirmwareDlg::OnStart() {
    if (refuseWhenBusy(fpga() ? "Cannot download FPGA" : "Cannot download MCU")) return;
    const std::string path = ControlText(ids().path);
    if (path.empty()) {
        showMessage("Please select a file!", "Warning");
        return;
    }
    startFromButton(path);
}

void CFirmwareDlg::transfer() {
    std::ifstream file(path_, std::ios::binary);
    std::vector<uint8_t> bytes;
    // Reading through istreambuf_iterator leaves the stream's flags as they were, so this test
    // catches a file that failed to open; an empty file reads as zero bytes and is still sent.
    if (file) bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    if (!file && !file.eof()) {
        LOG(ServiceBench, Warning) << "firmware file " << path_ << " cannot be read";
        // Every failure ends with kCodeReset after its own code, here the file error first.
        report(servicebench::kCodeFile);
        report(servicebench::kCodeReset);
        return;
    }
    auto protocol = this->protocol();
    protocol.animation = [this](bool on) { setAnimating(on); };
    // Each percent the download reports goes through report, and onCode turns it into progress.
    const int code = protocol.download(fpga() ? servicebench::kOpcodeFpga : servicebench::kOpcodeMcu, bytes,
                                       [this](int percent) { report(percent); });
    // Success reports kCodeDone and then pauses 500 ms without sending kCodeReset.
    if (code == servicebench::kCodeDone) {
        report(code);
        (void)pause(std::chrono::milliseconds(500));
        return;
    }
    // A failure code is reported once, and kCodeReset follows; a download that already returned
    // kCodeReset does not report it twice.
    if (code != servicebench::kCodeReset) report(code);
    report(servicebench::kCodeReset);
}

void CFirmwareDlg::onCode(int code) {
    // Non-negative codes are progress; kCodeDone also shows the completion box and clears the
    // progress and the animation text.
    if (code >= 0) {
        setProgress(code);
        if (code == servicebench::kCodeDone) {
            showMessage("Download Complete", "Information");
            setProgress(0);
            impl().state.setText(ids().animation, "");
        }
        return;
    }
    const char *text = nullptr;
    switch (code) {
        case servicebench::kCodeBusy: text = "Cannot changed Camera status Register!"; break;
        case servicebench::kCodeWriteCommand: text = fpga() ? "Download failed FPGA!" : "Download failed MCU!"; break;
        case servicebench::kCodeReadCommand: text = "Cannot read Camera Control Register!"; break;
        case servicebench::kCodeAccessMode: text = "Cannot change access mode!"; break;
        case servicebench::kCodeFile: text = fpga() ? "Cannot read FPGA File!" : "Cannot read MCU File!"; break;
        // Any other negative code shows no message.
        default: return;
    }
    showMessage(text, "warning");
}
