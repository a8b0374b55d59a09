// A crashing process leaves its dump beside the program and says so on its log.
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/crash_report.h"
#include "shared/crash_dump_filter.h"

namespace {

std::string readAll(int fd) {
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) out.append(buf, size_t(n));
    return out;
}

TEST(CrashDumpFilter, CrashingChildLeavesItsDump) {
    const std::string name = "qs-crash-test-" + std::to_string(getpid()) + ".dmp";
    const std::filesystem::path dump = platform::programFolder() / name;
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        dup2(pipeFds[1], STDERR_FILENO);
        close(pipeFds[0]);
        // A store to a page that allows no access faults as a stray pointer
        // does; a null store would be stopped by the undefined-behaviour
        // sanitizer before it ever reached the handler.
        void *page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (page == MAP_FAILED) _exit(2);
        shared::CrashDumpFilter::install(name);
        *static_cast<volatile int *>(page) = 1;
        _exit(0);
    }
    close(pipeFds[1]);
    const std::string log = readAll(pipeFds[0]);
    close(pipeFds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    EXPECT_NE(log.find("Exception Code 0x0000000b arised !!"), std::string::npos) << log;
    ASSERT_TRUE(std::filesystem::exists(dump));
    std::stringstream report;
    report << std::ifstream(dump).rdbuf();
    std::filesystem::remove(dump);
    EXPECT_NE(report.str().find("SIGSEGV"), std::string::npos) << report.str();
}

}  // namespace
