// Starting the test helper program in a child process (fork and exec), for behaviour across processes.
#pragma once

#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace platform::test {

/// The helper program built beside the tests.
inline const char *helperPath() {
    return QUILLON_TEST_HELPER;
}

/// Starts the helper with the arguments; the child's pid, or -1.
inline pid_t startHelper(const std::vector<std::string> &args) {
    std::vector<std::string> all{helperPath()};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (auto &a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

/// The raw wait status of a child.
inline int waitChild(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return status;
}

/// Runs the helper to its end; its exit code, or -1 when it did not exit normally.
inline int runHelper(const std::vector<std::string> &args) {
    pid_t pid = startHelper(args);
    if (pid < 0) return -1;
    int status = waitChild(pid);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace platform::test
