// ViewerAppCore: single instance, options.ini defaults and the application's commands.
#include "viewer_app_core.h"

#include <fcntl.h>
#include <unistd.h>

#include "viewer_log.h"

namespace viewer {

namespace {
// One key and its integer default.
struct DefaultKey {
    const char *key;
    int value;
};
// A section holds at most two keys, and count says how many of them are written. For example,
// USE_FRAME_LIMIT writes both Enable=1 and DisplayCondition_MS=30.
struct DefaultSection {
    const char *name;
    DefaultKey keys[2];
    int count;
};
constexpr DefaultSection kDefaults[] = {
    {"VSUB", {{"Enable", 0}}, 1},
    {"LAG_MODE", {{"Enable", 0}}, 1},
    {"USE_FRAME_LIMIT", {{"Enable", 1}, {"DisplayCondition_MS", 30}}, 2},
    {"USE_OLD_MAINTENANCE", {{"Enable", 0}}, 1},
    {"USE_IP_CAMERA", {{"Enable", 0}}, 1},
};
}  // namespace

ViewerAppCore::ViewerAppCore(std::filesystem::path folder, Prompt &prompt)
    : folder_(std::move(folder)), prompt_(prompt) {}

// Only AlreadyHeld marks the program as already running. Any other failure lets start-up go on
// with lock_ left empty.
bool ViewerAppCore::acquireInstanceLock() {
    auto lock = platform::NamedLock::acquire(kLockName);
    if (!lock) {
        if (lock.error().is(platform::InstanceCode::AlreadyHeld)) {
            alreadyRunning_ = true;
            return false;
        }
        // A lock that cannot be made (no private runtime folder) proves no other
        // instance runs: start, and say why this one is not guarded.
        LOG(Viewer, Warning) << "single-instance lock: " << lock.error().text;
        return true;
    }
    // Keeping the lock in lock_ holds it for as long as this object lives.
    lock_.emplace(std::move(*lock));
    return true;
}

void ViewerAppCore::writeDefaultOptions() {
    options_ = std::make_unique<CIni>(optionsPath().c_str());
    // O_CREAT|O_EXCL creates an empty file only when none exists. An existing file makes open fail
    // and is left untouched.
    const int fd = ::open(optionsPath().c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) ::close(fd);
    for (const DefaultSection &section : kDefaults) {
        // The check is per section, so a present section with a missing key is not completed. For
        // example, [USE_FRAME_LIMIT] with only Enable never gets DisplayCondition_MS.
        if (options_->IsSectionExist(section.name)) continue;
        for (int i = 0; i < section.count; ++i)
            if (!options_->WriteInt(section.name, section.keys[i].key, section.keys[i].value)) {
                // A failed write is logged, and the remaining keys and sections are still tried.
                LOG(Viewer, Warning) << "cannot write [" << section.name << "] " << section.keys[i].key << " to "
                                     << optionsPath().string();
            }
    }
}

// Without an options file, or without the key, the count is 2.
int ViewerAppCore::bufferSize() const { return options_ ? options_->GetInt("BUFFER_SIZE", "default", 2) : 2; }

bool ViewerAppCore::execute(int command) {
    // When no target is set, commands go to a local default target, so the switch never follows a
    // null pointer.
    AppCommandTarget none;
    AppCommandTarget &target = target_ ? *target_ : none;
    switch (command) {
    // New is accepted and does nothing.
    case kCmdNew: return true;
    case kCmdAbout: target.openAbout(); return true;
    case kCmdSaveImageSettings: target.openSaveImageSettings(); return true;
    case kCmdBufferSize: {
        const int count = bufferSize();
        target.openBufferSize(count, count);
        return true;
    }
    // This is a toggle: 1 becomes 0, and any other value becomes 1.
    case kCmdShowCorrupted: setShowCorrupted(showCorrupted_.load() == 1 ? 0 : 1); return true;
    case kCmdForceIp: target.forceIp(); return true;
    case kCmdVSub:
        // VSUB runs only when the options file has the section with Enable true. The default
        // Enable=0 written at start-up therefore leads to the warning.
        if (options_ && options_->IsSectionExist("VSUB") && options_->GetBool("VSUB", "Enable", 0))
            target.vsub();
        else
            prompt_.message("Only administrator can control.", "Quillon Suite 7", Prompt::Icon::Warning);
        return true;
    case kCmdMultiCasting: target.multicast(); return true;
    case kCmdUseExternalXml: target.useExternalXml(); return true;
    case kCmdExportXml: target.exportXml(); return true;
    // Unknown ids return false so the caller can handle them.
    default: return false;
    }
}

// Only the show-corrupted command ever shows a check mark.
bool ViewerAppCore::isChecked(int command) const { return command == kCmdShowCorrupted && showCorrupted(); }

}  // namespace viewer
