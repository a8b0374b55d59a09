// Programs started with an argument vector (posix_spawn), never through a shell.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "shared/result.h"

namespace platform {

enum class ProcessCode { SpawnFailed = 1, Timeout, Io };

struct ProcessOutput {
    int exitCode = -1;        // exit status, or 128 + signal number
    std::string output;       // standard output and standard error, interleaved
};

/// Starts argv[0] (searched in PATH when it holds no '/') with the arguments as
/// given; nothing is interpreted by a shell. Waits at most `timeout`, then
/// kills the child and fails with Timeout.
shared::Result<ProcessOutput> runProcess(const std::vector<std::string> &argv,
                                         std::chrono::milliseconds timeout = std::chrono::seconds(60));

/// Starts argv without waiting; the caller owns the child (waitProcess).
shared::Result<int> spawnProcess(const std::vector<std::string> &argv);
/// Waits for a child started by spawnProcess; its exit code as above.
shared::Result<int> waitProcess(int pid);

}  // namespace platform
