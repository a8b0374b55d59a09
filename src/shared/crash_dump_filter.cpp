// CrashDumpFilter: installs the crash handler that writes the program's dump file beside it.
#include "shared/crash_dump_filter.h"

#include <unistd.h>

#include <mutex>

#include "platform/crash_report.h"

namespace {

// Runs inside the signal handler: formats by hand, writes with write(2).
void announce(uint32_t code) {
    char text[] = "Exception Code 0x00000000 arised !!\n";
    static constexpr char kDigits[] = "0123456789abcdef";
    for (int i = 0; i < 8; ++i) text[17 + i] = kDigits[(code >> (28 - 4 * i)) & 0xF];
    ssize_t ignored = write(STDERR_FILENO, text, sizeof text - 1);
    (void)ignored;
}

}  // namespace

namespace shared {

void CrashDumpFilter::install(const std::string &dumpFileName) {
    static std::once_flag once;
    std::call_once(once, [&] { platform::installCrashHandler(platform::programFolder() / dumpFileName, &announce); });
}

}  // namespace shared
