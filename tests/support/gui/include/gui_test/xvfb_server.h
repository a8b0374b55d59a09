// XvfbServer: a virtual X server of the test's own, for screenshots of real windows on the xcb platform.
#pragma once

#include <string>
#include <sys/types.h>

namespace guitest {

/// Starts Xvfb as a child of the test on a display number that the server
/// picks itself among the free ones (-displayfd), so tests running in
/// parallel never meet on one display. It listens on no TCP port; its
/// sockets belong to the test's own network namespace (a test that runs in
/// the test network finds the server there). Stopped when destroyed.
class XvfbServer {
public:
    /// Starts the server and waits until it accepts clients (up to 10 s).
    /// `screen` is Xvfb's "-screen 0" geometry.
    explicit XvfbServer(const std::string &screen = "1280x1024x24");
    ~XvfbServer();
    XvfbServer(const XvfbServer &) = delete;
    XvfbServer &operator=(const XvfbServer &) = delete;

    bool running() const { return !display_.empty(); }
    /// ":N" once running; empty otherwise.
    const std::string &display() const { return display_; }
    /// Why it is not running (Xvfb missing, no display number reported).
    const std::string &failure() const { return failure_; }

    /// Sets DISPLAY to this server for the rest of the process.
    void exportDisplay() const;

    /// Where Xvfb is found ($PATH), or empty.
    static std::string program();

private:
    pid_t pid_ = -1;
    std::string display_;
    std::string failure_;
};

}  // namespace guitest
