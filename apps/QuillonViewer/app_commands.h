// The viewer's application-wide commands: their ids and what they reach that other windows provide.
#pragma once

namespace viewer {

/// Command ids of the application's command table (menu and toolbar ids).
enum Command : int {
    kCmdNew = 57600,
    kCmdAbout = 57664,
    kCmdSaveImageSettings = 32943,
    kCmdBufferSize = 32944,
    kCmdForceIp = 32954,
    kCmdVSub = 32955,
    kCmdMultiCasting = 32976,
    kCmdUseExternalXml = 32984,
    kCmdExportXml = 32985,
    kCmdShowCorrupted = 33005,
};

/// The dialogs and device-pane operations the application's commands open or
/// forward to. Every operation does nothing until the window that owns it
/// overrides it: the device pane (Force IP, VSub, multicast, description
/// files), the About box, the save-image settings and the buffer-count
/// dialog. Graphical thread only.
class AppCommandTarget {
public:
    virtual ~AppCommandTarget() = default;
    virtual void openAbout() {}
    virtual void openSaveImageSettings() {}
    /// The buffer-count dialog, opened with `count` as its count and minimum.
    virtual void openBufferSize(int count, int minimum) {}
    virtual void forceIp() {}
    virtual void vsub() {}
    virtual void multicast() {}
    virtual void useExternalXml() {}
    virtual void exportXml() {}
};

}  // namespace viewer
