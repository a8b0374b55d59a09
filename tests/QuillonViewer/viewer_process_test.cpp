// The viewer program itself, run from a folder of the test: options.ini beside it, one instance per
// runtime folder (also against another holder of the lock), and its crash dump.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/profile.h"
#include "platform/single_instance.h"
#include "temp_folder.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The stderr text of a viewer that finds the lock taken. The tests look for it in the captured
// stderr file.
constexpr const char *kAlreadyRunning = "Quillon 7 or DOvozevizuz is already running.";

// Returns the whole file as bytes; an unopened file yields an empty string, which waitStarted
// relies on before options.ini exists.
std::string readFile(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runtime folders are limited to their owner, as the XDG runtime directory rules require.
fs::path makeRuntimeFolder(const fs::path &path) {
    fs::create_directories(path);
    fs::permissions(path, fs::perms::owner_all);
    return path;
}

// One viewer process started from its own copy of the program.
class Viewer {
public:
    // Each viewer runs from a copy in its own folder, so options.ini lands there. The copy is made
    // only when missing, and each start gets a fresh stderr file.
    Viewer(const fs::path &folder, const fs::path &runtime, const fs::path &keys) : folder_(folder) {
        const fs::path program = folder / "Quillon Viewer.V7";
        if (!fs::exists(program)) fs::copy_file(QUILLON_VIEWER_PROGRAM, program);
        stderrPath_ = folder / ("stderr-" + std::to_string(counter_++) + ".txt");
        // In the child, stderr is redirected, the environment set and the program executed.
        // _exit(127) ends the child without running the parent's exit handlers if exec fails.
        pid_ = ::fork();
        if (pid_ == 0) {
            const int fd = ::open(stderrPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            // If the file cannot be opened, the child keeps the inherited stderr.
            if (fd >= 0) ::dup2(fd, STDERR_FILENO);
            ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
            ::setenv("QUILLON_KEYSTORE_DIR", keys.c_str(), 1);
            ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
            ::execl(program.c_str(), program.c_str(), "--non-interactive", static_cast<char *>(nullptr));
            ::_exit(127);
        }
    }
    // Kills and reaps any viewer still running so none outlives its test.
    ~Viewer() {
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGKILL);
            wait();
        }
    }
    /// Waits until the process has passed the single-instance test and written the last default
    /// section of options.ini, or ended.
    bool waitStarted() {
        // 1000 tries at 10 ms is about 10 s. It returns false as soon as the process has ended.
        for (int i = 0; i < 1000; ++i) {
            if (readFile(folder_ / "options.ini").find("[USE_IP_CAMERA]") != std::string::npos) return true;
            if (exitedNow()) return false;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }
    /// Waits for the end (up to 20 s) and returns the wait status.
    int wait() {
        // After about 20 s a SIGKILL and a blocking waitpid follow, so status_ is always filled
        // in.
        for (int i = 0; i < 2000 && !exitedNow(); ++i) std::this_thread::sleep_for(10ms);
        if (!exited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status_, 0);
            exited_ = true;
        }
        // The raw wait status, for WIFEXITED, WEXITSTATUS or WIFSIGNALED.
        return status_;
    }
    void signal(int sig) { ::kill(pid_, sig); }
    std::string errors() const { return readFile(stderrPath_); }

private:
    bool exitedNow() {
        if (exited_) return true;
        // WNOHANG keeps this from blocking; once reaped, exited_ stops any second waitpid on the
        // same pid.
        if (::waitpid(pid_, &status_, WNOHANG) == pid_) exited_ = true;
        return exited_;
    }
    // Shared by all viewers, so stderr files stay distinct even in one folder.
    static inline int counter_ = 0;
    fs::path folder_;
    fs::path stderrPath_;
    pid_t pid_ = -1;
    int status_ = 0;
    bool exited_ = false;
};

struct ViewerProgram : ::testing::Test {
    platform::test::TempFolder tmp;
    fs::path programFolder = tmp / "program";
    fs::path runtime = makeRuntimeFolder(tmp / "xdg");
    fs::path keys = tmp / "keys";
    ViewerProgram() { fs::create_directories(programFolder); }
};

TEST_F(ViewerProgram, WritesOptionsBesideItselfAndEndsOnTerm) {
    Viewer viewer(programFolder, runtime, keys);
    ASSERT_TRUE(viewer.waitStarted()) << viewer.errors();
    // Still running after start-up: the options are in and the window is up.
    viewer.signal(SIGTERM);
    viewer.wait();
    const std::vector<std::string> sections = platform::profile::sectionNames(programFolder / "options.ini");
    // The sections are expected in this order, ending with the one waitStarted looks for.
    EXPECT_EQ(sections, (std::vector<std::string>{"VSUB", "LAG_MODE", "USE_FRAME_LIMIT", "USE_OLD_MAINTENANCE",
                                                  "USE_IP_CAMERA"}));
}

TEST_F(ViewerProgram, OneInstancePerRuntimeFolder) {
    struct Case {
        const char *what;
        bool heldByTest;     // the lock taken by this process (as the maintenance launcher would)
        bool viewerRunning;  // another viewer started first under the same runtime folder
        bool otherRuntime;   // the viewer under test runs under another runtime folder
        bool starts;
    };
    // The first case holds the lock from this process, the second starts a viewer first under
    // runtimeA, and the third holds the lock under runtimeA while the viewer runs under runtimeB.
    const Case cases[] = {
        {"another process holds the lock", true, false, false, false},
        {"a second viewer", false, true, false, false},
        {"another runtime folder", true, false, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        platform::test::TempFolder caseTmp;
        const fs::path runtimeA = makeRuntimeFolder(caseTmp / "xdg-a");
        const fs::path runtimeB = makeRuntimeFolder(caseTmp / "xdg-b");
        std::optional<platform::NamedLock> held;
        if (c.heldByTest) {
            // XDG_RUNTIME_DIR is set only for the acquire, so the lock is taken under runtimeA.
            platform::test::ScopedEnv env("XDG_RUNTIME_DIR", runtimeA.string());
            auto lock = platform::NamedLock::acquire("Quillon7");
            ASSERT_TRUE(lock.has_value()) << lock.error().text;
            // Moving the lock into held keeps it taken until the end of the iteration.
            held.emplace(std::move(*lock));
        }
        fs::create_directories(caseTmp / "first");
        std::optional<Viewer> first;
        if (c.viewerRunning) {
            first.emplace(caseTmp / "first", runtimeA, keys);
            ASSERT_TRUE(first->waitStarted()) << first->errors();
        }
        fs::create_directories(caseTmp / "second");
        // Only the third case uses runtimeB.
        Viewer viewer(caseTmp / "second", c.otherRuntime ? runtimeB : runtimeA, keys);
        const bool started = viewer.waitStarted();
        EXPECT_EQ(started, c.starts) << viewer.errors();
        if (started) {
            viewer.signal(SIGTERM);
            viewer.wait();
            EXPECT_EQ(viewer.errors().find(kAlreadyRunning), std::string::npos);
        } else {
            const int status = viewer.wait();
            EXPECT_TRUE(WIFEXITED(status));
            // A refused start exits with status 1, prints the message and writes no options.ini.
            EXPECT_EQ(WEXITSTATUS(status), 1);
            EXPECT_NE(viewer.errors().find(kAlreadyRunning), std::string::npos) << viewer.errors();
            EXPECT_FALSE(fs::exists(caseTmp / "second" / "options.ini"));
        }
    }
}

TEST_F(ViewerProgram, CrashLeavesDumpInProgramFolder) {
    Viewer viewer(programFolder, runtime, keys);
    ASSERT_TRUE(viewer.waitStarted()) << viewer.errors();
    // SIGSEGV is sent from outside; the viewer is expected to leave a dump named QuillonDump.dmp
    // containing "SIGSEGV" and still die by the signal.
    viewer.signal(SIGSEGV);
    const int status = viewer.wait();
    EXPECT_TRUE(WIFSIGNALED(status));
    const fs::path dump = programFolder / "QuillonDump.dmp";
    ASSERT_TRUE(fs::exists(dump)) << viewer.errors();
    EXPECT_NE(readFile(dump).find("SIGSEGV"), std::string::npos);
}

}  // namespace
