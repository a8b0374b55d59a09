// PixelDataPage: download (file, compress, 0x83/0x84) and upload (0xC3/0xC4, inflate, save) of the
// defect-map and flat-field pages.
#include "servicebench/pixel_data_page.h"

#include <fstream>

#include "log_category.h"
#include "page_impl.h"
#include "servicebench/device_maintenance_dlg.h"
#include "servicebench/maintenance_protocol.h"

using namespace servicebench;

// Compresses, writes the data window with progress, then runs the command phase with the animation
// on. It never changes the access mode: the caller must enter it before and leave it after.
// Compression failure returns kCodeCompress, and a stop is mapped to kCodeReset.
int sendCompressed(MaintenanceProtocol &protocol, uint8_t opcode, const std::vector<uint8_t> &payload,
                   const std::function<void(int)> &progress, const std::function<void(bool)> &animate) {
    std::vector<uint8_t> packed(payload.size() + 1024);
    uint32_t packedSize = 0;
    // An incomplete stream never goes out: the transfer ends before the first write.
    if (!CompressBuffer(payload.data(), uint32_t(payload.size()), packed.data(), &packedSize)) return kCodeCompress;
    if (!protocol.writeDataWindow({packed.data(), packedSize}, progress)) return kCodeReset;
    if (animate) animate(true);
    const int code = protocol.commandPhase(commandWord(opcode, packedSize));
    if (animate) animate(false);
    return code == kCodeStopped ? kCodeReset : code;
}

// The extension is added only when it occurs nowhere in the path: with ".bin", "map" becomes
// "map.bin", while "map.bin" and "map.bin.old" stay as they are.
std::string withExtension(const std::string &path, const char *extension) {
    return path.find(extension) == std::string::npos ? path + extension : path;
}

PixelDataPage::PixelDataPage(CDeviceMaintenanceDlg &dialog, Kind kind, Ids ids, int uploadId, Texts texts,
                             uint8_t opcode, uint8_t uploadOpcode)
    : MaintenancePage(dialog, kind, ids), uploadId_(uploadId), texts_(texts), opcode_(opcode),
      uploadOpcode_(uploadOpcode) {
    impl().state.define(ids.start, textControl("Download"));
    impl().state.define(uploadId, textControl("Upload to PC"));
}

// uploading_ is set before the worker starts so that transfer takes the download branch.
void PixelDataPage::OnStart() {
    if (refuseWhenBusy(texts_.busy)) return;
    uploading_ = false;
    startFromButton(ControlText(ids().path));
}

void PixelDataPage::OnUpload() {
    if (refuseWhenBusy(texts_.busy)) return;
    uploading_ = true;
    startUploadFromButton(uploadId_);
}

// The animation text is cleared after either branch, whatever its outcome.
void PixelDataPage::transfer() {
    if (uploading_) upload();
    else download();
    impl().state.setText(ids().animation, "");
}

// Only non-negative codes move the progress bar; download and upload show their failures directly
// instead of through a code.
void PixelDataPage::onCode(int code) {
    if (code >= 0) setProgress(code);
}

// The bar reaches 100 before the access mode is left. The message then depends on whether leaving
// worked, and a 500 ms pause follows either way.
void PixelDataPage::finishGood(MaintenanceProtocol &protocol, const char *done) {
    setProgress(100);
    if (protocol.SetMaintenanceAccess(0)) showMessage(done, "Information");
    else showMessage("Cannot change access mode!", "warning");
    (void)pause(std::chrono::milliseconds(500));
}

// Text files are opened without the binary flag. The file is checked before the access mode is
// entered, so an unreadable file never touches the camera.
void PixelDataPage::download() {
    std::ifstream file(path_, textFile() ? std::ios::in : std::ios::in | std::ios::binary);
    if (!file) {
        LOG(ServiceBench, Warning) << "file " << path_ << " cannot be read";
        showMessage(texts_.fileUnreadable, "warning");
        return;
    }
    auto protocol = this->protocol();
    if (!protocol.SetMaintenanceAccess(1)) {
        showMessage("Cannot change access mode!", "warning");
        return;
    }
    setAnimating(true);
    auto payload = buildPayload(file);
    setAnimating(false);
    if (!payload) {
        (void)protocol.SetMaintenanceAccess(0);
        return;
    }
    const int code = sendCompressed(
        protocol, opcode_, *payload, [this](int percent) { report(percent); }, [this](bool on) { setAnimating(on); });
    if (code == 0) {
        finishGood(protocol, "Download Complete");
        return;
    }
    switch (code) {
        case kCodeReadCommand: showMessage("Cannot read Camera Control Register!", "warning"); break;
        case kCodeWriteCommand: showMessage(texts_.downloadFailed, "warning"); break;
        case kCodeBusy: showMessage("Cannot changed Camera status Register!", "warning"); break;
        case kCodeCompress: showMessage("Data compress error!", "warning"); break;
        default: break;  // a failed data write has no message
    }
    (void)protocol.SetMaintenanceAccess(0);
}

// Enters the access mode, runs the upload command, reads and inflates the data, waits until the
// camera is idle, asks for a target file and writes it. Every failure after entering goes through
// fail or an explicit call, so the mode is left.
void PixelDataPage::upload() {
    auto protocol = this->protocol();
    if (!protocol.SetMaintenanceAccess(1)) {
        showMessage("Cannot change access mode!", "warning");
        return;
    }
    auto fail = [&](const char *text) {
        if (text) showMessage(text, "warning");
        (void)protocol.SetMaintenanceAccess(0);
    };
    // A refused upload leaves the access mode without any message.
    if (refuseUpload()) return fail(nullptr);
    int code = protocol.commandPhase(commandWord(uploadOpcode_, 4));
    if (code == kCodeReadCommand) return fail("Cannot read Camera Control Register!");
    if (code == kCodeWriteCommand) return fail(texts_.uploadFailed);
    if (code != 0) return fail(code == kCodeBusy ? "Cannot changed Camera status Register!" : nullptr);
    std::vector<uint8_t> data;
    code = protocol.readUpload(uploadCapacity(), data);
    // A command register that cannot be read at this point leaves the mode silently, unlike the
    // same failure in the command phase.
    if (code == kCodeReadCommand) return fail(nullptr);
    // An upload that inflates to zero bytes is treated like a decompression failure.
    if (code != 0 || data.empty()) return fail("Data decompress error!");
    if (!protocol.TryCAMStatusReg()) return fail("Cannot changed Camera status Register!");

    // Cancelling the save dialog discards the uploaded data without a message.
    const auto chosen = dialog_.ChooseSaveFile(texts_.saveFilter);
    if (!chosen) {
        (void)protocol.SetMaintenanceAccess(0);
        (void)pause(std::chrono::milliseconds(500));
        return;
    }
    const std::string path = withExtension(*chosen, texts_.extension);
    std::ofstream out(path, textFile() ? std::ios::out | std::ios::trunc : std::ios::out | std::ios::binary);
    if (!out) {
        showMessage(texts_.createFailed, "Error Message");
        (void)protocol.SetMaintenanceAccess(0);
        return;
    }
    writeUpload(out, data);
    out.close();
    // The stream state is checked again after close, so a failure while writing or flushing is
    // reported like a failure to create the file.
    if (!out) {
        showMessage(texts_.createFailed, "Error Message");
        (void)protocol.SetMaintenanceAccess(0);
        return;
    }
    showMessage("File saving was completed!", "");
    finishGood(protocol, "Upload Complete");
}
