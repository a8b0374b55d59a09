// CScriptDlg: reads the whole script, then writes its commands in order with GCWritePort; no access mode.
#include "script_page.h"

#include <fstream>

#include "log_category.h"
#include "page_impl.h"
#include "register_script.h"
#include "servicebench/device_maintenance_dlg.h"
#include "servicebench/maintenance_protocol.h"

namespace {

constexpr MaintenancePage::Ids kScriptIds{9002, 9003, 9000, 9001, 9004, 1147, 0};

}  // namespace

// The percent control starts out showing the command count format rather than a percentage.
CScriptDlg::CScriptDlg(CDeviceMaintenanceDlg &dialog) : MaintenancePage(dialog, Kind::Script, kScriptIds) {
    impl().state.define(ids().start, textControl("Run"));
    impl().state.setText(ids().percent, "0 Command");
}

void CScriptDlg::OnStart() {
    if (refuseWhenBusy("Cannot run initialization script.")) return;
    startFromButton(ControlText(ids().path));
}

// The whole script is parsed before the first write, so a syntax error anywhere sends nothing.
// Each failure reports its code, then kCodeReset through failEnd, followed by a one-second pause.
void CScriptDlg::transfer() {
    using namespace servicebench;
    auto failEnd = [this] {
        report(kCodeReset);
        (void)pause(std::chrono::milliseconds(1000));
    };
    std::ifstream file(path_, std::ios::binary);
    if (path_.empty() || !file) {
        LOG(ServiceBench, Warning) << "script " << path_ << " cannot be read";
        report(kCodeFile);
        return failEnd();
    }
    auto commands = parseRegisterScript(file);
    if (!commands) {
        LOG(ServiceBench, Warning) << "script " << path_ << ": " << commands.error().text;
        report(kCodeSyntax);
        return failEnd();
    }
    // An empty script reports nothing and writes nothing.
    if (commands->empty()) {
        (void)pause(std::chrono::milliseconds(1000));
        return;
    }
    // Progress per command: with 4 commands, step is 25 and the reports are 25, 50, 75 and 100.
    const float step = 100.0f / float(commands->size());
    int last = 0;
    MaintenancePort &port = *dialog_.Port();
    for (size_t k = 0; k < commands->size(); ++k) {
        // A stop between commands leaves the commands already written in place.
        if (stopRequested()) return failEnd();
        const ScriptCommand &command = (*commands)[k];
        // A command without words has nothing to write.
        if (!command.data.empty()) {
            size_t size = command.data.size();
            // size is the command's byte count, 4 for each word: two words write 8 bytes at the
            // address.
            if (const GC_ERROR err = port.write(command.address, command.data.data(), &size); err != 0) {
                LOG(ServiceBench, Warning) << "script " << path_ << " line " << command.line << ": write at 0x"
                                           << std::hex << command.address << std::dec << " failed (" << err
                                           << "); the script stops";
                report(kCodeWriteCommand);
                return failEnd();
            }
        }
        last = int(float(k + 1) * step);
        report(last);
    }
    // kCodeDone is reported only when rounding left the last report short of 100; with 4 commands
    // it reached 100 and is not sent.
    if (last < 100) report(kCodeDone);
    (void)pause(std::chrono::milliseconds(1000));
}

// Non-negative codes are command progress. kCodeDone also shows the completion message and resets
// the count to 0. Of the negative codes, only file and write failures get a message here.
void CScriptDlg::onCode(int code) {
    if (code >= 0) {
        setProgress(code, "%d Command");
        if (code == servicebench::kCodeDone) {
            showMessage("Download Complete", "Information");
            setProgress(0, "%d Command");
        }
        return;
    }
    if (code == servicebench::kCodeFile) showMessage("Cannot read Script File!", "warning");
    else if (code == servicebench::kCodeWriteCommand)
        showMessage("Cannot write a register of the script! The script was stopped.", "warning");
}
