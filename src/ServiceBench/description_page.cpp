// CXMLDlg: sends the compressed location text (0x88), then the description file with two zero bytes (0x07).
#include "description_page.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

#include "log_category.h"
#include "operator_record.h"
#include "nodemap/node_map.h"
#include "page_impl.h"
#include "servicebench/device_maintenance_dlg.h"
#include "servicebench/maintenance_protocol.h"

namespace {

constexpr MaintenancePage::Ids kXmlIds{1109, 1110, 1111, 1107, 1108, 1137, 1138};

// The result is nullopt for anything that is not a regular file or whose size cannot be read;
// errors land in ec instead of throwing.
std::optional<uint64_t> fileLength(const std::string &path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
    const auto length = std::filesystem::file_size(path, ec);
    if (ec) return std::nullopt;
    return length;
}

}  // namespace

// The start button reads "Download", and both location statics start out showing "...".
CXMLDlg::CXMLDlg(CDeviceMaintenanceDlg &dialog) : MaintenancePage(dialog, Kind::Xml, kXmlIds) {
    impl().state.define(ids().start, textControl("Download"));
    impl().state.define(kLocationStatic, textControl("..."));
    impl().state.define(kCameraUrlStatic, textControl("..."));
}

// The length is printed in uppercase hex. "dir/cam.xml" with length 4098 gives
// "Local:cam.xml;1FE00000;1002".
std::string CXMLDlg::locationText(const std::string &path, uint32_t transferLength) {
    const std::filesystem::path p(path);
    char text[600];
    std::snprintf(text, sizeof text, "Local:%s%s;1FE00000;%X", p.stem().string().c_str(),
                  p.extension().string().c_str(), transferLength);
    return text;
}

// The result is empty when every character of the name is an ASCII letter or digit, '.', '_' or
// '-'.
std::string CXMLDlg::nameProblem(const std::string &path) {
    const std::string name = std::filesystem::path(path).filename().string();
    if (name.empty()) return "the file has no name";
    // The name goes into "Local:name;address;length": a ';' would end it early, and a camera reads the
    // text as plain ASCII.
    for (unsigned char c : name)
        if (!(std::isalnum(c) && c < 0x80) && c != '.' && c != '_' && c != '-')
            return "the file name \"" + name + "\" holds characters a camera's description URL cannot carry "
                   "(use letters, digits, '.', '_' and '-')";
    return {};
}

// The name is checked first, so a file with a bad name is never parsed.
std::string CXMLDlg::checkFile() const {
    if (std::string why = nameProblem(path_); !why.empty()) return why;
    auto map = nodemap::NodeMap::loadFile(path_);
    if (!map) return "the file is no description file that loads: " + map.error().text;
    return {};
}

void CXMLDlg::OnStart() {
    if (refuseWhenBusy("Cannot download xml")) return;
    const std::string path = ControlText(ids().path);
    if (path.empty()) {
        showMessage("Please select a file!", "Warning");
        return;
    }
    // The two extra bytes are the zero bytes sent after the file. A file that cannot be measured
    // still gives 2 here, and transfer() then refuses it because the lengths no longer agree.
    transferLength_ = uint32_t(fileLength(path).value_or(0) + 2);
    location_ = locationText(path, transferLength_);
    impl().state.setText(kLocationStatic, location_);
    startFromButton(path);
}

// The result is 0 when nothing starts (an empty path or an unmeasurable file) and 1 once the
// worker runs.
int CXMLDlg::StartUpdate(const std::string &path, DeviceUpdateCallback callback) {
    if (path.empty()) return 0;
    path_ = path;
    callback_ = callback;
    auto length = fileLength(path);
    if (!length) return 0;
    transferLength_ = uint32_t(*length + 2);
    location_ = locationText(path, transferLength_);
    startWorker(-1);
    return 1;
}

void CXMLDlg::transfer() {
    using namespace servicebench;
    // A failure reports its own code and then always kCodeReset, without sending kCodeReset twice.
    auto fail = [this](int code) {
        if (code != kCodeReset) report(code);
        report(kCodeReset);
    };
    // Nothing reaches the camera before the file is known to be one that the camera can serve.
    if (std::string why = checkFile(); !why.empty()) {
        recordForOperator("description file " + path_ + " refused: " + why);
        if (dialog_.Modal()) showMessage("The file cannot be sent: " + why, "warning");
        fail(kCodeFile);
        return;
    }
    // The buffer is zero-filled, so the last two bytes stay zero after the file is read into the
    // front of it.
    std::vector<uint8_t> payload(transferLength_, 0);
    {
        std::ifstream file(path_, std::ios::binary);
        const auto length = fileLength(path_);
        // The length is measured again, so a file that changed size since OnStart is refused
        // rather than sent short or truncated.
        if (!file || !length || *length + 2 != transferLength_ ||
            !file.read(reinterpret_cast<char *>(payload.data()), std::streamsize(*length))) {
            LOG(ServiceBench, Warning) << "description file " << path_ << " cannot be read";
            fail(kCodeFile);
            return;
        }
    }
    auto protocol = this->protocol();
    if (!protocol.SetMaintenanceAccess(1)) {
        fail(kCodeAccessMode);
        return;
    }
    // From here on, every failure leaves the access mode before it reports. A stop request is
    // reported as a plain reset.
    auto failInMode = [&](int code) {
        (void)protocol.SetMaintenanceAccess(0);
        fail(code == kCodeStopped ? kCodeReset : code);
    };
    (void)pause(std::chrono::milliseconds(100));
    // The location text is sent with its terminating zero and compressed. The 1024 spare bytes
    // leave room for output larger than the input.
    std::vector<uint8_t> text(location_.begin(), location_.end());
    text.push_back(0);
    std::vector<uint8_t> packed(text.size() + 1024);
    uint32_t packedSize = 0;
    if (!CompressBuffer(text.data(), uint32_t(text.size()), packed.data(), &packedSize)) return failInMode(kCodeFile);
    // The compressed location goes out first under its own opcode, so the camera knows where the
    // file will live before the file arrives.
    if (!protocol.writeDataWindowOnce({packed.data(), packedSize})) return failInMode(kCodeReset);
    if (int code = protocol.commandPhase(commandWord(kOpcodeDescriptionLocation, packedSize)); code != 0)
        return failInMode(code);
    (void)pause(std::chrono::milliseconds(100));
    // The payload transfer reports percentages through report() while it runs.
    if (!protocol.writeDataWindow(payload, [this](int percent) { report(percent); }, true))
        return failInMode(kCodeReset);
    // The animation runs only while the camera processes the file command.
    setAnimating(true);
    const int code = protocol.commandPhase(commandWord(kOpcodeDescriptionFile, transferLength_));
    setAnimating(false);
    if (code != 0) return failInMode(code);
    // Done is reported only when the access mode is left cleanly; otherwise an access-mode failure
    // is reported.
    if (protocol.SetMaintenanceAccess(0)) report(kCodeDone);
    else fail(kCodeAccessMode);
    if (dialog_.Modal()) impl().state.setText(ids().animation, "");
}

// Every code moves the progress display. On done, a message is shown and the bar is reset.
void CXMLDlg::onCode(int code) {
    setProgress(code);
    if (code == servicebench::kCodeDone) {
        showMessage("Download Complete", "Information");
        setProgress(0);
    }
}
