// ViewerAppCore: the application object's logic without widgets: single instance, options.ini defaults, commands.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app_commands.h"
#include "platform/single_instance.h"
#include "prompt.h"
#include "shared/ini.h"

namespace viewer {

/// What CKestranaGigEViewerApp does besides being the QApplication: it takes
/// the named lock that the viewer shares with the maintenance launcher, writes
/// the missing default sections of options.ini, owns the options file and the
/// show-corrupted switch, and runs the application's command table.
///
/// Graphical thread only, except showCorrupted(), which grab threads read.
class ViewerAppCore {
public:
    static constexpr const char *kLockName = "Quillon7";
    static constexpr const char *kAlreadyRunning = "Quillon 7 or DOvozevizuz is already running.";
    static constexpr const char *kOptionsFileName = "options.ini";
    /// The key-store key in place of the registry profile.
    static constexpr const char *kProfileKey = "HKEY_CURRENT_USER\\Software\\Kestrana\\Quillon Suite 7";

    /// `folder` holds options.ini (the program's folder in the program).
    ViewerAppCore(std::filesystem::path folder, Prompt &prompt);

    /// Takes the lock "Quillon7"; false when another process (the viewer or
    /// the maintenance launcher) holds it. The lock lives as long as this.
    /// A lock that cannot be made at all is logged and start-up goes on.
    bool acquireInstanceLock();
    bool alreadyRunning() const { return alreadyRunning_; }

    std::filesystem::path optionsPath() const { return folder_ / kOptionsFileName; }
    /// Creates options.ini when missing and writes each missing section of
    /// [VSUB], [LAG_MODE], [USE_FRAME_LIMIT], [USE_OLD_MAINTENANCE] and
    /// [USE_IP_CAMERA] with its defaults; a present section is left alone.
    void writeDefaultOptions();
    /// The options file; null before writeDefaultOptions().
    CIni *options() const { return options_.get(); }

    /// Whether grab threads hand incomplete frames to the display.
    bool showCorrupted() const { return showCorrupted_.load(std::memory_order_relaxed) != 0; }
    void setShowCorrupted(int value) { showCorrupted_.store(value, std::memory_order_relaxed); }
    const std::atomic<int> &showCorruptedSwitch() const { return showCorrupted_; }

    /// Where the commands that open dialogs or act on devices go (null: none).
    void setTarget(AppCommandTarget *target) { target_ = target; }
    /// Runs one command of the table; false for an id it does not know.
    bool execute(int command);
    /// Whether the command's menu item shows a check mark.
    bool isChecked(int command) const;
    /// [BUFFER_SIZE] default, 2 without an options file or value.
    int bufferSize() const;

private:
    std::filesystem::path folder_;
    Prompt &prompt_;
    AppCommandTarget *target_ = nullptr;
    std::unique_ptr<CIni> options_;
    std::optional<platform::NamedLock> lock_;
    bool alreadyRunning_ = false;
    std::atomic<int> showCorrupted_{1};
};

}  // namespace viewer
