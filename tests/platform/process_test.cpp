// Processes: arguments passed literally (no shell), output and exit codes, time-outs, spawn and wait.
#include "platform/process.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

#include "temp_folder.h"

namespace platform {
namespace {
using namespace std::chrono_literals;

// Each argument reaches printf "[%s]" as a single argv entry. If a shell parsed it, the touch
// would create the marker or the output would differ. "*" stays unexpanded, and "" stays an empty
// argument that prints "[]".
TEST(Process, ShellMetacharactersArePassedLiterally) {
    test::TempFolder folder;
    const std::string marker = (folder / "injected").string();
    const std::string hostile[] = {
        "; touch " + marker,
        "$(touch " + marker + ")",
        "`touch " + marker + "`",
        "a && touch " + marker,
        "| touch " + marker,
        "*",
        "'quoted' \"double\" \\back $HOME",
        "",
    };
    for (const auto &arg : hostile) {
        SCOPED_TRACE(arg);
        auto run = runProcess({"printf", "[%s]", arg});
        ASSERT_TRUE(run) << run.error().text;
        EXPECT_EQ(run->exitCode, 0);
        EXPECT_EQ(run->output, "[" + arg + "]");
    }
    EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST(Process, OutputAndExitCodes) {
    // Output on standard output and on standard error both end up in output.
    auto both = runProcess({"sh", "-c", "echo out; echo err >&2; exit 3"});
    ASSERT_TRUE(both) << both.error().text;
    EXPECT_EQ(both->exitCode, 3);
    EXPECT_NE(both->output.find("out\n"), std::string::npos);
    EXPECT_NE(both->output.find("err\n"), std::string::npos);

    // A child ended by a signal reports 128 plus the signal number: 128 + 15 = 143 for SIGTERM.
    auto signalled = runProcess({"sh", "-c", "kill -TERM $$"});
    ASSERT_TRUE(signalled);
    EXPECT_EQ(signalled->exitCode, 128 + SIGTERM);

    // Standard input is empty, not this process's.
    auto input = runProcess({"cat"});
    ASSERT_TRUE(input);
    EXPECT_EQ(input->exitCode, 0);
    EXPECT_EQ(input->output, "");

    // Large output is read while the child runs, so it never blocks on a full pipe.
    auto large = runProcess({"head", "-c", "1000000", "/dev/zero"});
    ASSERT_TRUE(large);
    EXPECT_EQ(large->output.size(), 1000000u);
}

TEST(Process, ProgramsThatCannotStart) {
    // An empty argv, an empty program name, a name the search path does not find, and a missing
    // absolute path all fail with SpawnFailed instead of giving an exit code.
    for (const std::vector<std::string> &argv : std::vector<std::vector<std::string>>{
             {}, {""}, {"quillon-no-such-program"}, {"/no/such/path/program"}}) {
        auto run = runProcess(argv);
        ASSERT_FALSE(run);
        EXPECT_TRUE(run.error().is(ProcessCode::SpawnFailed)) << run.error().text;
    }
}

// Whether the process is gone (or a zombie that only waits to be reaped).
bool ended(pid_t pid) {
    // A missing /proc entry means the process is gone. The state letter sits two characters after
    // the last ')', because the command name in parentheses may itself hold ')' or spaces. 'Z'
    // marks a zombie.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text)) return true;
    size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
}

// Returns 0 when the file is missing or holds no number, and the callers treat 0 as no pid.
pid_t readPid(const std::string &file) {
    std::ifstream in(file);
    pid_t pid = 0;
    in >> pid;
    return pid;
}

TEST(Process, TimeOutKillsTheChildAndWhatItStarted) {
    test::TempFolder folder;
    const std::string pidFile = (folder / "grandchild").string();
    // The grandchild keeps the output pipe open; the kill must reach it too.
    auto run = runProcess({"sh", "-c", "sleep 300 & echo $! > " + pidFile + "; wait"}, 300ms);
    // The shell's wait never returns within 300 ms, so runProcess gives up and reports Timeout.
    ASSERT_FALSE(run);
    EXPECT_TRUE(run.error().is(ProcessCode::Timeout));
    const pid_t grandchild = readPid(pidFile);
    ASSERT_GT(grandchild, 0);
    // Polls at most 2000 times, 10 ms apart, so about 20 seconds in all.
    for (int i = 0; i < 2000 && !ended(grandchild); ++i)
        ::usleep(10000); // guard only
    EXPECT_TRUE(ended(grandchild));
}

TEST(Process, ABackgroundProcessHoldingTheOutputDoesNotDelayTheResult) {
    test::TempFolder folder;
    const std::string pidFile = (folder / "background").string();
    // The shell exits right after "done" while its background sleep still holds the output pipe.
    // The result must come once the shell exits, long before the 60 s limit.
    auto run = runProcess({"sh", "-c", "sleep 300 & echo $! > " + pidFile + "; echo done"}, 60s);
    ASSERT_TRUE(run) << run.error().text;
    EXPECT_EQ(run->exitCode, 0);
    EXPECT_EQ(run->output, "done\n");
    // The background sleep is killed here so it does not outlive the test.
    if (pid_t background = readPid(pidFile); background > 0) ::kill(background, SIGKILL);
}

TEST(Process, SpawnAndWait) {
    auto pid = spawnProcess({"sh", "-c", "exit 7"});
    ASSERT_TRUE(pid) << pid.error().text;
    auto code = waitProcess(*pid);
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 7);
    // Waiting again on a pid that is already reaped fails, as does waiting on -1.
    EXPECT_FALSE(waitProcess(*pid)); // already reaped
    EXPECT_FALSE(waitProcess(-1));
    EXPECT_FALSE(spawnProcess({"quillon-no-such-program"}));
}

}  // namespace
}  // namespace platform
