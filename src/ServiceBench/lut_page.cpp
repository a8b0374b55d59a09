// CLutDlg: gamma and point-drawn tables, LUT files, and the tables' transfers with their own access loop.
#include "servicebench/lut_page.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>

#include "servicebench/decimal_text.h"
#include "dialog_impl.h"
#include "log_category.h"
#include "page_impl.h"
#include "servicebench/pixel_data_page.h"
#include "servicebench/device_maintenance_dlg.h"
#include "servicebench/maintenance_port.h"
#include "servicebench/maintenance_protocol.h"

using namespace servicebench;

namespace {

// Zero marks a shared control that this page lacks. Only the download button, the progress bar and
// the percent label are handed to MaintenancePage.
constexpr MaintenancePage::Ids kLutIds{0, 0, 0, CLutDlg::kDownload, CLutDlg::kProgress, CLutDlg::kPercent, 0};

// A combo holding the given items, with the first one selected.
sharedqt::ControlValue combo(std::vector<std::string> items) {
    sharedqt::ControlValue v;
    v.items = std::move(items);
    v.current = 0;
    return v;
}

}  // namespace

CLutDlg::CLutDlg(CDeviceMaintenanceDlg &dialog)
    : MaintenancePage(dialog, Kind::Lut, kLutIds), luminance_(LutFile::gammaTable(1.0)), knee_(LutFile::initialKnee()) {
    auto &s = impl().state;
    s.define(kTypeCombo, combo({"Luminance", "Knee"}));
    s.define(kDrawCombo, combo({"Linear", "Spline"}));
    s.define(kGammaEdit, {});
    for (auto [id, text] : {std::pair{kApply, "Apply"}, {kLoadFile, "Load File"}, {kSaveFile, "Save File"},
                            {kPoint, "Point"}, {kClear, "Clear"}, {kConfig, "Config"}, {kDownload, "Download"},
                            {kUpload, "Upload to PC"}})
        s.define(id, textControl(text));
    s.define(kGraph, {});
    showGamma(1.0f);
    OnTypeSelected();
    SetType(0);
}

// Case-insensitive "QZ" prefix: "qz100" passes, while "Q" or "AQZ" does not.
bool CLutDlg::offersKnee(const std::string &name) {
    return name.size() >= 2 && std::toupper((unsigned char)name[0]) == 'Q' && std::toupper((unsigned char)name[1]) == 'Z';
}

void CLutDlg::CheckModel() {
    // The 33rd byte stays zero, so a full 32-byte read is still terminated.
    char name[33] = {};
    size_t size = 32;
    bool readable = dialog_.Port() && dialog_.Port()->read(kModelNameAddress, name, &size) == 0;
    if (readable && offersKnee(name)) return;
    // The knee item is removed only once. Later calls find kneeOffered_ false and return early.
    if (!kneeOffered_) return;
    kneeOffered_ = false;
    impl().state.update(kTypeCombo, [](sharedqt::ControlValue &v) {
        if (v.items.size() > 1) v.items.erase(v.items.begin() + 1);
        if (v.current > 0) v.current = 0;
    });
    // The combo has just been reset to 0, so re-reading it switches the page back to luminance.
    if (type_ == LutType::Knee) {
        OnTypeSelected();
    }
}

void CLutDlg::SetType(int type) {
    type_ = type == 1 ? LutType::Knee : LutType::Luminance;
    // Knee tables use 14-bit input (16384 entries) and luminance tables 12-bit (4096). The graph
    // writes into the page's table through this pointer.
    graph_.SetInputBits(type_ == LutType::Knee ? 14 : 12);
    graph_.SetTable(&current());
    Redraw();
}

void CLutDlg::OnTypeSelected() {
    const bool knee = impl().state.get(kTypeCombo).current > 0;
    auto &s = impl().state;
    // Knee enables the point-drawing controls; luminance enables the gamma edit and Apply.
    for (int id : {kDrawCombo, kPoint, kClear, kConfig}) s.setEnabled(id, knee);
    s.setEnabled(kApply, !knee);
    s.setEnabled(kGammaEdit, !knee);
    SetType(knee ? 1 : 0);
}

void CLutDlg::OnDrawSelected() {
    graph_.SetDrawMode(impl().state.get(kDrawCombo).current);
    Redraw();
}

void CLutDlg::OnPoint() {
    std::string text = ControlText(kPoint);
    // Lower-cased so the comparison works whatever case the button shows. The first press enters
    // point mode, the second builds the table, and both Apply functions clear the points
    // afterwards.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (text == "point") {
        impl().state.setText(kPoint, "Apply");
        graph_.SetPointMode(true);
    } else {
        impl().state.setText(kPoint, "Point");
        graph_.SetPointMode(false);
        // Draw index 1 is Spline; every other index builds the linear table.
        if (impl().state.get(kDrawCombo).current == 1) graph_.ApplySpline();
        else graph_.ApplyLinear();
    }
    Redraw();
}

void CLutDlg::OnClear() {
    impl().state.setText(kPoint, "Point");
    graph_.ClearPoints();
    Redraw();
}

bool CLutDlg::OnConfig() {
    if (!graph_.points().empty()) return true;
    showMessage("User-defined graph does not exist.", "");
    return false;
}

float CLutDlg::gammaFieldValue(const std::string &text) {
    // An empty field gives -1 rather than 0.
    return text.empty() ? -1.0f : ParseDecimalFloat(text);
}

void CLutDlg::showGamma(float g) {
    char text[64];
    // %f prints six decimals, cut to two: 2.2 becomes "2.200000", then "2.20".
    std::snprintf(text, sizeof text, "%f", double(g));
    std::string shown = text;
    if (const size_t point = shown.find('.'); point != std::string::npos) shown.resize(std::min(shown.size(), point + 3));
    impl().state.setText(kGammaEdit, shown);
}

void CLutDlg::applyGamma(float g) {
    // Ignored for a knee table or an unusable gamma, so the current table is kept.
    if (type_ != LutType::Luminance || !LutFile::usableGamma(g)) return;
    luminance_ = LutFile::gammaTable(g);
    Redraw();
}

void CLutDlg::OnApply() {
    const float g = gammaFieldValue(ControlText(kGammaEdit));
    // Unlike OnGammaEntered, this stores the value even when applyGamma refuses it. It also leaves
    // the edit's text as typed.
    gamma_ = g;
    applyGamma(g);
}

void CLutDlg::OnGammaEntered() {
    const float g = gammaFieldValue(ControlText(kGammaEdit));
    applyGamma(g);
    gamma_ = g;
    // Rewrites the edit in two-decimal form: "2.2" becomes "2.20", and an empty field becomes
    // "-1.00".
    showGamma(g);
}

bool CLutDlg::LoadFile(const std::string &path) {
    std::ifstream in(path);
    if (!in) {
        showMessage("Cannot open LUT file!", "Downloader");
        return false;
    }
    // A refused file leaves the current table as it was.
    auto loaded = LutFile::read(in);
    if (!loaded) {
        showMessage(" LUT file error!", "LUT Downloader");
        return false;
    }
    const int type = loaded->type == LutType::Knee ? 1 : 0;
    // A knee file is refused when the connected model does not offer knee tables.
    if (type == 1 && !kneeOffered_) {
        showMessage(" LUT file error!", "LUT Downloader");
        return false;
    }
    // The type switches first so that current() names the loaded type's table before it is
    // replaced.
    impl().state.setCurrent(kTypeCombo, type);
    OnTypeSelected();
    current() = std::move(loaded->table);
    if (loaded->gamma) {
        gamma_ = *loaded->gamma;
        showGamma(gamma_);
    }
    Redraw();
    return true;
}

std::string CLutDlg::savePath(const std::string &chosen) {
    // Adds ".lut" unless the name already contains it anywhere. "curve" becomes "curve.lut",
    // "curve.csv" becomes "curve.csv.lut", and "a.lut" is kept.
    if (chosen.find('.') == std::string::npos || chosen.find(".lut") == std::string::npos) return chosen + ".lut";
    return chosen;
}

namespace {

bool writeLut(const std::string &chosen, LutType type, float gamma, const std::vector<uint16_t> &table) {
    std::ofstream out(CLutDlg::savePath(chosen), std::ios::out | std::ios::trunc);
    if (!out) return false;
    LutFile::write(out, type, gamma, table);
    out.close();
    // The stream is checked after close, so an error while flushing still counts as a failure.
    return bool(out);
}

}  // namespace

bool CLutDlg::SaveFile(const std::string &path) {
    if (writeLut(path, type_, gamma_, table())) return true;
    showMessage("file error!", "Error Message");
    return false;
}

void CLutDlg::SetRedraw(std::function<void()> redraw) {
    std::lock_guard guard(redrawLock_);
    redraw_ = std::move(redraw);
}

// The callback is copied under the lock and called after it is released, so the lock is not held
// while the view repaints.
void CLutDlg::Redraw() {
    std::function<void()> redraw;
    {
        std::lock_guard guard(redrawLock_);
        redraw = redraw_;
    }
    if (redraw) redraw();
}

void CLutDlg::setTransferControls(bool running) {
    impl().state.setEnabled(kTypeCombo, !running);
}

void CLutDlg::OnStart() {
    if (refuseWhenBusy("Cannot download LUT")) return;
    uploading_ = false;
    // Type and table are copied on the dialog's thread before the worker starts. Edits made during
    // the transfer do not change what is sent.
    transferType_ = type_;
    outgoing_ = table();
    setTransferControls(true);
    startFromButton({});
}

void CLutDlg::OnUpload() {
    if (refuseWhenBusy("Cannot download LUT")) return;
    uploading_ = true;
    transferType_ = type_;
    // Type and gamma are kept for the file that is offered once the upload ends.
    transferGamma_ = gamma_;
    outgoing_.clear();
    setTransferControls(true);
    startUploadFromButton(kUpload);
}

void CLutDlg::onCode(int code) {
    // Non-negative codes are taken as a percentage; negative ones are dropped.
    if (code >= 0) setProgress(code);
}

void CLutDlg::transfer() {
    if (uploading_) upload();
    else download();
    // Runs on the worker thread. The type combo is re-enabled whether the transfer succeeded or
    // failed.
    setTransferControls(false);
}

bool CLutDlg::enterAccess(MaintenanceProtocol &protocol) {
    // Up to three attempts.
    for (int i = 0; i < 3; ++i)
        if (protocol.SetMaintenanceAccessOnce(1)) return true;
    return false;
}

bool CLutDlg::leaveAccess(MaintenanceProtocol &protocol) {
    for (int i = 0; i < 3; ++i)
        if (protocol.SetMaintenanceAccessOnce(0)) return true;
    return false;
}

void CLutDlg::download() {
    auto protocol = this->protocol();
    const std::vector<uint8_t> bytes = LutFile::toBigEndian(outgoing_);
    // Even after a failed entry, leaving access mode is still attempted.
    if (!enterAccess(protocol)) {
        showMessage("Cannot change access mode!", "warning");
        (void)leaveAccess(protocol);
        return;
    }
    // The command byte sets the high bit and carries the type's nibble. Progress flows from report
    // through the callback to onCode.
    const int code = sendCompressed(protocol, uint8_t(0x80 | LutFile::nibble(transferType_)), bytes,
                                    [this](int percent) { report(percent); }, nullptr);
    if (code == 0) {
        setProgress(100);
        if (leaveAccess(protocol)) showMessage("Download Complete", "Information");
        else showMessage("Cannot change access mode!", "warning");
        (void)pause(std::chrono::milliseconds(500));
        return;
    }
    switch (code) {
        case kCodeReadCommand: showMessage("Cannot read Camera Control Register!", "warning"); break;
        case kCodeWriteCommand: showMessage("Download faild LUT!", "warning"); break;
        case kCodeBusy: showMessage("Cannot changed Camera status Register!", "warning"); break;
        case kCodeCompress: showMessage("Data compress error!", "warning"); break;
        // Codes without a message fall through silently to leaving access mode.
        default: break;
    }
    (void)leaveAccess(protocol);
}

void CLutDlg::upload() {
    auto protocol = this->protocol();
    const size_t n = LutFile::entries(transferType_);
    const uint8_t nibble = LutFile::nibble(transferType_);
    // Shows the message if there is one, then leaves access mode. Because it returns void, each
    // check can write return fail(...).
    auto fail = [&](const char *text) {
        if (text) showMessage(text, "warning");
        (void)leaveAccess(protocol);
    };
    if (!enterAccess(protocol)) return fail("Cannot change access mode!");
    int code = protocol.commandPhase([nibble](uint32_t readBack) { return lutUploadWord(readBack, nibble); });
    if (code == kCodeReadCommand) return fail("Cannot read Camera Control Register!");
    if (code == kCodeWriteCommand) return fail("Upload failed LUT!");
    if (code != 0) return fail(code == kCodeBusy ? "Cannot changed Camera status Register!" : nullptr);
    std::vector<uint8_t> bytes;
    // For a luminance table of n = 4096 this asks for 2048 + 8192 = 10240 bytes.
    code = protocol.readUpload(uint32_t(n / 2 + 2 * n), bytes);
    if (code == kCodeReadCommand) return fail(nullptr);
    if (code != 0 || bytes.empty()) return fail("Data decompress error!");
    if (!protocol.TryCAMStatusReg()) return fail("Cannot changed Camera status Register!");

    // The uploaded table replaces the page's only now, on the dialog's thread; a failure above keeps it.
    std::vector<uint16_t> received(n, 0);
    LutFile::fromBigEndian(bytes, received);
    const LutType type = transferType_;
    const float gamma = transferGamma_;
    // The table is captured by value, and type and gamma are captured before the post, so the save
    // below uses the same table.
    dialog_.impl().post([this, type, received] {
        (type == LutType::Knee ? knee_ : luminance_) = received;
        Redraw();
    });
    setProgress(100);
    if (leaveAccess(protocol)) showMessage("Upload Complete", "Information");
    else showMessage("Cannot change access mode!", "warning");
    (void)pause(std::chrono::milliseconds(500));
    // Saving is offered only after a complete upload; a cancelled choice saves nothing.
    const auto chosen = dialog_.ChooseSaveFile("LUT file(*.lut)|*.lut|All Files(*.*)|*.*||");
    if (chosen && !writeLut(*chosen, type, gamma, received)) showMessage("file error!", "Error Message");
}
