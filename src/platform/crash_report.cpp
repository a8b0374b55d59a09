// Crash reports: fatal-signal handlers on an alternate stack that write signal, address and backtrace, then
// die.
#include "platform/crash_report.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <ctime>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/log.h"

LOG_CATEGORY(Platform)

namespace platform {
namespace fs = std::filesystem;

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr size_t kAltStackBytes = 256 * 1024;
constexpr int kMaxFrames = 64;

// Two path buffers: a new install fills the idle one, then switches, so a
// handler running meanwhile never reads a half-written path.
char gPaths[2][PATH_MAX];
std::atomic<int> gActivePath{-1};
std::atomic<CrashNotifier> gNotifier{nullptr};
std::atomic<long> gHandlingThread{0}; // the thread writing the report, 0 when none
std::mutex gInstallMutex;             // guards gPaths' idle slot and the install itself

const char *signalName(int sig) {
    switch (sig) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGFPE:
        return "SIGFPE";
    case SIGILL:
        return "SIGILL";
    case SIGABRT:
        return "SIGABRT";
    }
    return "signal";
}

// Everything below runs inside the signal handler: no allocation, no locks, no stdio.
class Writer {
public:
    explicit Writer(int fd) : fd_(fd) {}
    Writer &text(const char *s) {
        size_t n = std::strlen(s);
        while (n > 0 && fd_ >= 0) {
            ssize_t w = ::write(fd_, s, n);
            if (w < 0) {
                if (errno == EINTR) continue;
                return *this;
            }
            s += w;
            n -= static_cast<size_t>(w);
        }
        return *this;
    }
    Writer &number(unsigned long long v) {
        char buffer[24];
        char *p = buffer + sizeof buffer;
        *--p = '\0';
        do
            *--p = static_cast<char>('0' + v % 10);
        while ((v /= 10) != 0);
        return text(p);
    }
    Writer &hex(unsigned long long v) {
        char buffer[24];
        char *p = buffer + sizeof buffer;
        *--p = '\0';
        do
            *--p = "0123456789abcdef"[v & 15];
        while ((v >>= 4) != 0);
        *--p = 'x';
        *--p = '0';
        return text(p);
    }

private:
    int fd_;
};

void dieWithDefault(int sig) {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(sig, &dfl, nullptr);
    // Blocked while the handler runs: delivered with the default action on return.
    ::raise(sig);
}

void onFatalSignal(int sig, siginfo_t *info, void *) {
    const long self = ::syscall(SYS_gettid);
    long expected = 0;
    if (!gHandlingThread.compare_exchange_strong(expected, self)) {
        // A fault inside the handler itself: give up at once. Another thread's
        // crash: it is writing the report and will end the process; wait for that.
        if (expected == self) {
            dieWithDefault(sig);
            return;
        }
        for (;;)
            ::pause();
    }

    const int slot = gActivePath.load();
    int fd = slot >= 0 ? ::open(gPaths[slot], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600) : -1;
    if (fd >= 0) {
        Writer w(fd);
        w.text("Crash report\nSignal: ")
            .number(static_cast<unsigned>(sig))
            .text(" (")
            .text(signalName(sig))
            .text(")\n");
        w.text("Code: ").number(static_cast<unsigned>(info ? info->si_code : 0)).text("\n");
        w.text("Fault address: ").hex(reinterpret_cast<uintptr_t>(info ? info->si_addr : nullptr)).text("\n");
        w.text("Process: ")
            .number(static_cast<unsigned>(::getpid()))
            .text(" thread ")
            .number(static_cast<unsigned long>(self))
            .text("\n");
        w.text("Time: ").number(static_cast<unsigned long long>(::time(nullptr))).text("\n");
        w.text("Backtrace:\n");
        void *frames[kMaxFrames];
        int count = ::backtrace(frames, kMaxFrames);
        ::backtrace_symbols_fd(frames, count, fd);
        ::fsync(fd);
        ::close(fd);
    }
    if (CrashNotifier notify = gNotifier.load()) notify(static_cast<uint32_t>(sig));
    dieWithDefault(sig);
}

// Per thread: a fault from stack exhaustion can only be handled on a stack of its own.
void installAltStack() {
    thread_local bool installed = false;
    if (installed) return;
    stack_t current{};
    if (::sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE) &&
        current.ss_size >= kAltStackBytes) {
        installed = true;
        return;
    }
    // Never freed: a handler may run on it until the process ends. Kept in a
    // variable of the thread so that leak checkers see it is still in use.
    [[maybe_unused]] static thread_local void *volatile kept = nullptr;
    void *memory = ::operator new(kAltStackBytes, std::nothrow);
    if (!memory) return;
    kept = memory;
    stack_t stack{};
    stack.ss_sp = memory;
    stack.ss_size = kAltStackBytes;
    if (::sigaltstack(&stack, nullptr) == 0) {
        installed = true;
    } else {
        LOG(Platform, Warning) << "crash handler: no alternate signal stack: errno " << errno;
        kept = nullptr;
        ::operator delete(memory);
    }
}

}  // namespace

void installCrashHandler(const fs::path &reportFile, CrashNotifier notifier) {
    std::lock_guard lock(gInstallMutex);
    const std::string path = reportFile.string();
    if (path.size() >= PATH_MAX) {
        LOG(Platform, Error) << "crash handler: report path too long: " << path.substr(0, 80) << "...";
        return;
    }
    const int idle = gActivePath.load() == 0 ? 1 : 0;
    std::memcpy(gPaths[idle], path.c_str(), path.size() + 1);
    gActivePath.store(idle);
    gNotifier.store(notifier);

    // backtrace loads its unwinder on first use, which allocates: do it now, not in the handler.
    void *warm[2];
    (void)::backtrace(warm, 2);
    installAltStack();

    struct sigaction action {};
    action.sa_sigaction = &onFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int sig : kSignals)
        sigaddset(&action.sa_mask, sig);
    for (int sig : kSignals)
        if (::sigaction(sig, &action, nullptr) != 0) {
            LOG(Platform, Warning) << "crash handler: cannot handle " << signalName(sig) << ": errno "
                                   << errno;
        }
}

fs::path programFolder() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec && !exe.empty()) return exe.parent_path();
    return fs::current_path(ec);
}

}  // namespace platform
