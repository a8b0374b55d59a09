// Crash reports: a crashing child process leaves its report (signal, address, backtrace) and dies of its
// signal.
#include "platform/crash_report.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "temp_folder.h"

namespace platform {
namespace {
namespace fs = std::filesystem;

// Reads the file as raw bytes. A file that cannot be opened gives an empty string, so a missing
// report shows up as failed searches below and not as an exception.
std::string readAll(const fs::path &file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Descriptor of the notes file. Only the child sets it, before any handler is installed, so
// notifyCrash always writes to an open file.
int gNotifyFd = -1;
// Callback given to the second install. It formats into a stack buffer and writes it with one
// ::write, with no allocation. The code becomes exactly two decimal digits, so 6 gives "code 06\n"
// and 11 gives "code 11\n". A code of 100 or more keeps only its last two digits.
void notifyCrash(uint32_t code) {
    char text[] = "code 00\n";
    text[5] = static_cast<char>('0' + code / 10 % 10);
    text[6] = static_cast<char>('0' + code % 10);
    ssize_t ignored = ::write(gNotifyFd, text, sizeof text - 1);
    (void)ignored;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winfinite-recursion"
// Each frame holds a 1 KiB volatile buffer, so the stack runs out after a few thousand calls.
// Because pad[0] is read after the call returns, the call is not in tail position and cannot be
// turned into a loop.
__attribute__((noinline)) int recurse(int depth) {
    volatile char pad[1024];
    pad[0] = static_cast<char>(depth);
    return recurse(depth + 1) + pad[0];
}
#pragma GCC diagnostic pop

// The value is volatile, so the write in crashNow goes through a value the compiler cannot know.
// 16 is the address the report must show as "Fault address: 0x10".
volatile uintptr_t gLowAddress = 16;

// Each kind of crash ends the process with a different signal, listed beside it in the cases
// below.
enum class Crash { WriteToLowAddress, Abort, FloatingPoint, Trap, Bus, StackOverflow };

// A crash to provoke, the signal the child must die of, and the fault address line the report must
// contain.
struct CrashCase {
    const char *name;
    Crash crash;
    int signal;
    const char *address; // the fault address line, or nullptr when it varies
};

// Runs in the child: never returns.
[[noreturn]] void crashNow(Crash crash) {
    // Every branch is meant to end the process by a signal. The _exit(99) after the switch is
    // reached only if no crash happened, and the parent then fails on WIFSIGNALED.
    switch (crash) {
    case Crash::WriteToLowAddress:
        *reinterpret_cast<volatile int *>(gLowAddress) = 1;
        break;
    case Crash::Abort:
        std::abort();
    // Raised rather than divided: not every virtual CPU traps an integer division by zero.
    case Crash::FloatingPoint:
        ::raise(SIGFPE);
        break;
    case Crash::Trap:
        __builtin_trap();
    case Crash::Bus:
        ::raise(SIGBUS);
        break;
    case Crash::StackOverflow:
        recurse(0);
        break;
    }
    ::_exit(99);
}

TEST(CrashReport, ACrashingChildLeavesItsReport) {
    const CrashCase cases[] = {
        {"write to a low address", Crash::WriteToLowAddress, SIGSEGV, "Fault address: 0x10\n"},
        {"abort", Crash::Abort, SIGABRT, nullptr},
        {"floating-point exception", Crash::FloatingPoint, SIGFPE, nullptr},
        {"trap", Crash::Trap, SIGILL, nullptr},
        {"bus error", Crash::Bus, SIGBUS, nullptr},
        {"stack overflow (handled on the alternate stack)", Crash::StackOverflow, SIGSEGV, nullptr},
    };
    // Each case forks a fresh child in its own temporary folder, so a report or notes file left by
    // one case cannot satisfy another.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        test::TempFolder folder;
        const fs::path report = folder / "QuillonDump.dmp";
        const fs::path replaced = folder / "first.dmp";
        const fs::path notes = folder / "notes";
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The notes file is opened before the handler is installed, because the callback can
            // only write to a descriptor that is already open.
            gNotifyFd = ::open(notes.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            installCrashHandler(replaced);
            // The test later expects no file at the first install's path, which shows that the
            // first install's report path is replaced.
            installCrashHandler(report, &notifyCrash); // the second install wins
            crashNow(c.crash);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
        EXPECT_EQ(WTERMSIG(status), c.signal); // the default action still ends the process

        const std::string text = readAll(report);
        // The report names the signal by number followed by " (". For SIGSEGV that is "Signal: 11
        // (".
        EXPECT_NE(text.find("Signal: " + std::to_string(c.signal) + " ("), std::string::npos) << text;
        if (c.address) {
            EXPECT_NE(text.find(c.address), std::string::npos) << text;
        }
        // The frame marker "[0x" is searched only after the "Backtrace:" header, so a hex value
        // earlier in the report cannot pass for a frame.
        const size_t trace = text.find("Backtrace:\n");
        ASSERT_NE(trace, std::string::npos) << text;
        EXPECT_NE(text.find("[0x", trace), std::string::npos) << "no frames: " << text;
        // The expected text is built the same way notifyCrash builds it: a leading zero below 10,
        // so SIGABRT gives "code 06\n".
        EXPECT_EQ(readAll(notes),
                  "code " + std::string(c.signal < 10 ? "0" : "") + std::to_string(c.signal) + "\n");
        EXPECT_FALSE(fs::exists(replaced));
    }
}

// A single crash, with no callback, that checks the signal's name is written in parentheses after
// its number.
TEST(CrashReport, SignalNamesInTheReport) {
    test::TempFolder folder;
    const fs::path report = folder / "KivDump.dmp";
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        installCrashHandler(report);
        crashNow(Crash::WriteToLowAddress);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_NE(readAll(report).find("Signal: 11 (SIGSEGV)\n"), std::string::npos);
}

TEST(CrashReport, ProgramFolderIsTheExecutablesFolder) {
    // The expected folder is the parent of the running executable, with links resolved by
    // fs::canonical.
    EXPECT_EQ(programFolder(), fs::canonical("/proc/self/exe").parent_path());
}

}  // namespace
}  // namespace platform
