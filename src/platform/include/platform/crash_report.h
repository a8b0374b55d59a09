// Crash reports in place of minidumps: fatal-signal handlers that write signal, address and backtrace to a file.
#pragma once

#include <cstdint>
#include <filesystem>

namespace platform {

/// Called from the signal handler with the crash code (the signal number, as
/// an exception code stands on Windows) once the report is written. Must be
/// async-signal-safe.
using CrashNotifier = void (*)(uint32_t code);

/// Installs handlers for SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT (on an
/// alternate stack) that write a report to `reportFile` (signal, fault
/// address, backtrace), call the notifier, then let the default action end
/// the process. A second install replaces the file and notifier.
void installCrashHandler(const std::filesystem::path &reportFile, CrashNotifier notifier = nullptr);

/// The folder of the running program (its dumps and option files sit beside it).
std::filesystem::path programFolder();

}  // namespace platform
