// PixelDataPage: the design the defect-map and flat-field pages share: a file downloaded compressed with
// one opcode, the camera's data uploaded with another and saved to a file.
#pragma once

#include "shared/export.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <istream>
#include <optional>
#include <ostream>
#include <vector>

#include "servicebench/maintenance_page.h"

namespace servicebench {
class MaintenanceProtocol;
}

class QS_EXPORT PixelDataPage : public MaintenancePage {
public:
    /// The "Upload to PC" button.
    void OnUpload();
    void OnStart() override;
    int uploadId() const { return uploadId_; }

    struct Texts {
        const char *busy;            ///< "Cannot download Defect"
        const char *fileUnreadable;  ///< "Cannot read DEFECT File!"
        const char *downloadFailed;  ///< "Download faild DEFECT!"
        const char *uploadFailed;    ///< "Upload failed Defect!"
        const char *saveFilter;      ///< the save dialog's filter
        const char *extension;       ///< appended when the chosen name holds it nowhere
        const char *createFailed;    ///< "cFile error!"
    };

protected:
    PixelDataPage(CDeviceMaintenanceDlg &dialog, Kind kind, Ids ids, int uploadId, Texts texts, uint8_t opcode,
                  uint8_t uploadOpcode);

    /// The payload from the opened file, or nullopt after the page showed why.
    virtual std::optional<std::vector<uint8_t>> buildPayload(std::istream &file) = 0;
    virtual bool textFile() const = 0;
    /// The receive and inflate room of an upload.
    virtual uint32_t uploadCapacity() const = 0;
    /// Nonzero when the upload cannot run (the page showed why).
    virtual bool refuseUpload() { return false; }
    virtual void writeUpload(std::ostream &out, const std::vector<uint8_t> &data) = 0;

    void transfer() override;
    void onCode(int code) override;

private:
    void download();
    void upload();
    /// Leaves the access mode after a good transfer and says how that went.
    void finishGood(servicebench::MaintenanceProtocol &protocol, const char *done);

    int uploadId_;
    Texts texts_;
    uint8_t opcode_, uploadOpcode_;
    std::atomic<bool> uploading_{false};
};

/// The two pages' common step of a download: compress, write the data window, run the command. 0, or the
/// failure's code (kCodeCompress, kCodeReset for a failed write, -3, -4, -5).
QS_EXPORT int sendCompressed(servicebench::MaintenanceProtocol &protocol, uint8_t opcode, const std::vector<uint8_t> &payload,
                   const std::function<void(int)> &progress, const std::function<void(bool)> &animate);
/// The chosen save path with `extension` appended when the name holds it nowhere.
QS_EXPORT std::string withExtension(const std::string &path, const char *extension);
