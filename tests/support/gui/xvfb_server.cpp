// XvfbServer: a private virtual X server started by the test.
#include "gui_test/xvfb_server.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace guitest {

// Tries each PATH entry in order and returns the first one holding an executable Xvfb. Without
// PATH it searches /usr/bin:/bin. An empty entry, as after a trailing colon, is tried as "/Xvfb".
std::string XvfbServer::program() {
    const char *path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        const std::string candidate = dirs.substr(start, end - start) + "/Xvfb";
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return {};
}

XvfbServer::XvfbServer(const std::string &screen) {
    const std::string xvfb = program();
    if (xvfb.empty()) {
        failure_ = "Xvfb is not installed";
        return;
    }
    int fds[2];
    // Both ends are close-on-exec, so this pipe does not reach other programs the process starts.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        failure_ = std::string("pipe: ") + std::strerror(errno);
        return;
    }
    pid_ = ::fork();
    if (pid_ < 0) {
        failure_ = std::string("fork: ") + std::strerror(errno);
        ::close(fds[0]);
        ::close(fds[1]);
        return;
    }
    if (pid_ == 0) {
        // The write end stays open across exec: Xvfb reports its display number on it.
        const int fd = ::dup(fds[1]);
        const std::string fdText = std::to_string(fd);
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) {
            ::dup2(null, STDOUT_FILENO);
            ::dup2(null, STDERR_FILENO);
        }
        ::execl(xvfb.c_str(), xvfb.c_str(), "-displayfd", fdText.c_str(), "-screen", "0", screen.c_str(),
                "-nolisten", "tcp", "-noreset", static_cast<char *>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    // Reads until a newline arrives or 100 polls of 100 ms have passed. Each poll counts as 100
    // ms, even one that returned early.
    for (int waited = 0; waited < 10000 && number.find('\n') == std::string::npos;) {
        const int r = ::poll(&p, 1, 100);
        waited += 100;
        if (r < 0 && errno != EINTR) break;
        if (r <= 0) continue;
        char buf[32];
        const ssize_t n = ::read(fds[0], buf, sizeof buf);
        // A read of 0 means Xvfb closed its end, for instance by exiting, before a full line
        // arrived.
        if (n <= 0) break;
        number.append(buf, size_t(n));
    }
    ::close(fds[0]);
    while (!number.empty() && (number.back() == '\n' || number.back() == '\r')) number.pop_back();
    // Without a number the child is terminated and reaped here. pid_ goes back to -1, so the
    // destructor leaves it alone.
    if (number.empty()) {
        failure_ = "Xvfb reported no display number";
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
        return;
    }
    // A report of "99\n" becomes ":99".
    display_ = ":" + number;
}

XvfbServer::~XvfbServer() {
    // pid_ is -1 when the server never started or was already stopped in the constructor.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    // Waits again after signal interruptions, so the child is reaped before the object goes.
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
}

void XvfbServer::exportDisplay() const {
    // Overwrites any DISPLAY already set; does nothing when the server is not running.
    if (running()) ::setenv("DISPLAY", display_.c_str(), 1);
}

}  // namespace guitest
