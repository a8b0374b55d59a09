// CLutDlg: the LUT page: the Luminance table from a gamma, the Knee table from control points, LUT files,
// and the tables' download (0x85, 0x86) and upload (0xC5, 0xC6).
#pragma once

#include "shared/export.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "servicebench/lut_file.h"
#include "servicebench/lut_graph_model.h"
#include "servicebench/maintenance_page.h"

class QS_EXPORT CLutDlg : public MaintenancePage {
public:
    enum Id {
        kTypeCombo = 4000, kGammaEdit = 1017, kApply = 1162, kLoadFile = 1160, kSaveFile = 1165,
        kDrawCombo = 4002, kPoint = 1163, kClear = 1166, kConfig = 4001, kGraph = 4006,
        kDownload = 1159, kUpload = 1164, kProgress = 1135, kPercent = 1136,
    };
    static constexpr uint64_t kModelNameAddress = 0x0068;

    explicit CLutDlg(CDeviceMaintenanceDlg &dialog);

    /// The one-shot timer after the page opens: a camera whose model name does not begin with "QZ" (either
    /// case), or whose name cannot be read, is offered only the Luminance table.
    void CheckModel();
    static bool offersKnee(const std::string &modelName);

    void SetType(int type);
    /// The Type combo's selection changed (to the selection in the control table).
    void OnTypeSelected();
    void OnDrawSelected();
    void OnPoint();
    void OnClear();
    /// The Config button: true when the point dialog may open (else the page said why).
    bool OnConfig();
    /// The Apply button and the gamma field's Enter, with the field's text.
    void OnApply();
    void OnGammaEntered();
    /// An empty field reads as -1, which no table is made from.
    static float gammaFieldValue(const std::string &text);

    /// Load File and Save File with the chosen path (the view asks for it). False when refused.
    bool LoadFile(const std::string &path);
    bool SaveFile(const std::string &path);
    /// The save rule: a name without any "." or without ".lut" gets ".lut".
    static std::string savePath(const std::string &chosen);

    void OnStart() override;  // Download
    void OnUpload();

    servicebench::LutType type() const { return type_; }
    float gamma() const { return gamma_; }
    const std::vector<uint16_t> &table() const { return type_ == servicebench::LutType::Knee ? knee_ : luminance_; }
    servicebench::LutGraphModel &graph() { return graph_; }

    /// Called (on the dialog's thread) whenever the curve must be drawn again.
    void SetRedraw(std::function<void()> redraw);
    void Redraw();
    /// A click the curve control refused, as an application message box.
    void showRefusal(const char *message) { showMessage(message, ""); }

protected:
    void transfer() override;
    void onCode(int code) override;

private:
    std::vector<uint16_t> &current() { return type_ == servicebench::LutType::Knee ? knee_ : luminance_; }
    void showGamma(float g);
    void applyGamma(float g);
    void download();
    void upload();
    bool enterAccess(servicebench::MaintenanceProtocol &protocol);
    bool leaveAccess(servicebench::MaintenanceProtocol &protocol);
    void setTransferControls(bool running);

    servicebench::LutGraphModel graph_;
    std::vector<uint16_t> luminance_, knee_;
    servicebench::LutType type_ = servicebench::LutType::Luminance;
    float gamma_ = 1.0f;
    bool kneeOffered_ = true;

    // The worker's copy of what it transfers; set before it starts.
    std::atomic<bool> uploading_{false};
    servicebench::LutType transferType_ = servicebench::LutType::Luminance;
    float transferGamma_ = 1.0f;
    std::vector<uint16_t> outgoing_;

    std::mutex redrawLock_;  // guards redraw_
    std::function<void()> redraw_;
};
