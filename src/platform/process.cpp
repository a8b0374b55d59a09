// Programs started with posix_spawnp from an argument vector; output captured through a pipe, time-outs
// enforced.
#include "platform/process.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "atomic_file.h"
#include "platform/log.h"

// runProcess starts a program with stdin from /dev/null and stdout and stderr sharing one pipe,
// then loops checking the child and reading the pipe until the child exits or the time-out passes,
// when its whole process group is killed and reaped. spawnProcess starts a program in the
// background with inherited descriptors, and waitProcess later reaps it by id. Both go through
// spawn, which uses posix_spawnp with the signal setup from resetSignals, and exit statuses are
// mapped by exitCodeOf.
extern char **environ;

LOG_CATEGORY(Platform)

namespace platform {
using shared::Error;
using shared::Result;

namespace {

// Output beyond this is read and dropped, so a chatty child cannot exhaust memory.
constexpr size_t kMaxOutputBytes = 16u << 20;

// Shell-style codes: a normal exit gives its own code, death by a signal gives 128 plus the
// signal, so SIGKILL (9) gives 137, and anything else -1.
int exitCodeOf(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

Result<int> reap(pid_t pid) {
    int status = 0;
    // Retries on EINTR so an interrupting signal does not lose the child's status.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno == EINTR) continue;
        return Error(ProcessCode::Io,
                     "cannot wait for process " + std::to_string(pid) + ": " + detail::errnoText(errno));
    }
    return exitCodeOf(status);
}

std::string commandText(const std::vector<std::string> &argv) {
    std::string text;
    for (const auto &a : argv) {
        if (!text.empty()) text += ' ';
        text += a;
    }
    return text;
}

// Initialises both spawn objects when built and destroys them on every return path, exceptions
// included.
struct SpawnAttributes {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    SpawnAttributes() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attr);
    }
    ~SpawnAttributes() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }
};

// The child starts with default signal handling and nothing blocked, whatever this process does.
void resetSignals(posix_spawnattr_t &attr, bool ownGroup) {
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (ownGroup) {
        // Its own process group: a time-out kills whatever the child started, too.
        posix_spawnattr_setpgroup(&attr, 0);
        flags |= POSIX_SPAWN_SETPGROUP;
    }
    posix_spawnattr_setflags(&attr, flags);
}

Result<pid_t> spawn(const std::vector<std::string> &argv, SpawnAttributes &sa) {
    if (argv.empty() || argv[0].empty()) return Error(ProcessCode::SpawnFailed, "no program to start");
    // posix_spawnp takes a null-terminated array of char pointers; the strings belong to argv and
    // outlive the call.
    std::vector<char *> args;
    args.reserve(argv.size() + 1);
    for (const auto &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawnp searches PATH only for a name without '/': no shell is involved.
    int err = ::posix_spawnp(&pid, args[0], &sa.actions, &sa.attr, args.data(), environ);
    if (err != 0)
        return Error(ProcessCode::SpawnFailed,
                     "cannot start " + commandText(argv) + ": " + detail::errnoText(err));
    return pid;
}

}  // namespace

Result<ProcessOutput> runProcess(const std::vector<std::string> &argv, std::chrono::milliseconds timeout) {
    try {
        int fds[2];
        // O_CLOEXEC keeps both ends out of any other program; the dup2 actions give this child its
        // own copies on descriptors 1 and 2.
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return Error(ProcessCode::Io, "cannot create pipe: " + detail::errnoText(errno));
        SpawnAttributes sa;
        posix_spawn_file_actions_addopen(&sa.actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&sa.actions, fds[1], 1);
        posix_spawn_file_actions_adddup2(&sa.actions, fds[1], 2);
        resetSignals(sa.attr, true);
        // The parent then closes its write end, so the pipe reports end-of-file once the child and
        // its descendants close theirs.
        auto pid = spawn(argv, sa);
        ::close(fds[1]);
        if (!pid) {
            ::close(fds[0]);
            return pid.error();
        }

        ProcessOutput out;
        // Example: after 16 MiB (16777216 bytes) is kept, later reads still happen but are
        // discarded, so the child never stalls on a full pipe.
        auto append = [&](const char *data, size_t n) {
            if (out.output.size() < kMaxOutputBytes)
                out.output.append(data, std::min(n, kMaxOutputBytes - out.output.size()));
        };
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        char buffer[8192];
        bool open = true;
        for (;;) {
            // The child's end decides, not the pipe's: something it started in the
            // background may hold the pipe open long after.
            int status = 0;
            pid_t done = ::waitpid(*pid, &status, WNOHANG);
            // After the exit the pipe is made non-blocking and only what is already buffered is
            // drained, without waiting for background descendants that still hold it.
            if (done == *pid) {
                ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
                ssize_t n;
                while (open && (n = ::read(fds[0], buffer, sizeof buffer)) > 0)
                    append(buffer, static_cast<size_t>(n));
                ::close(fds[0]);
                out.exitCode = exitCodeOf(status);
                return out;
            }
            if (done < 0 && errno != EINTR) {
                int err = errno;
                ::close(fds[0]);
                return Error(ProcessCode::Io, "cannot wait for " + argv[0] + ": " + detail::errnoText(err));
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            // The loop is left only by the time-out; every other path returns from inside it.
            if (left.count() <= 0) break;
            if (!open) {
                ::usleep(static_cast<useconds_t>(std::min<int64_t>(left.count(), 5) * 1000));
                continue;
            }
            pollfd p{fds[0], POLLIN, 0};
            // Waits in slices of at most 20 ms so the exit check runs often; after end-of-file the
            // loop instead sleeps at most 5 ms per round.
            int ready = ::poll(&p, 1, static_cast<int>(std::min<int64_t>(left.count(), 20)));
            if (ready <= 0) continue;
            ssize_t n = ::read(fds[0], buffer, sizeof buffer);
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            // A read of zero means every writer has closed; a negative read other than EINTR or
            // EAGAIN is treated the same way.
            if (n <= 0) {
                open = false; // every writer closed; the child is on its way out
                continue;
            }
            append(buffer, static_cast<size_t>(n));
        }
        ::close(fds[0]);
        ::kill(-*pid, SIGKILL);
        ::kill(*pid, SIGKILL);
        (void)reap(*pid);
        // Just before, kill(-pid) reaches the child's process group, whose id equals the child's
        // pid from setpgroup 0, then the child itself is killed, and reap collects it so no zombie
        // remains.
        LOG(Platform, Warning) << "killed " << commandText(argv) << " after " << timeout.count() << " ms";
        return Error(ProcessCode::Timeout,
                     commandText(argv) + " did not finish within " + std::to_string(timeout.count()) + " ms");
    } catch (const std::exception &e) {
        return Error(ProcessCode::SpawnFailed, std::string("cannot run process: ") + e.what());
    }
}

// No pipe and no own group: the child shares this process's descriptors and process group and is
// not waited for here, so waitProcess has to reap it.
Result<int> spawnProcess(const std::vector<std::string> &argv) {
    try {
        SpawnAttributes sa;
        resetSignals(sa.attr, false);
        auto pid = spawn(argv, sa);
        if (!pid) return pid.error();
        return static_cast<int>(*pid);
    } catch (const std::exception &e) {
        return Error(ProcessCode::SpawnFailed, std::string("cannot start process: ") + e.what());
    }
}

Result<int> waitProcess(int pid) {
    // Zero and negative ids are refused, since waitpid would read them as process groups.
    if (pid <= 0) return Error(ProcessCode::Io, "not a process id: " + std::to_string(pid));
    return reap(static_cast<pid_t>(pid));
}

}  // namespace platform
