// Memory figures from /proc/meminfo and /proc/self/status.
#include "memory_status.h"

#include <cstdio>
#include <cstring>

namespace framestor {

namespace {

// 47 bits of user address space on x86-64 Linux.
constexpr uint64_t kUserAddressSpace = 1ull << 47;

// Reads "Key:   value kB" lines of a /proc file into the values of the keys asked for.
bool readKiloBytes(const char *path, const char *const *keys, uint64_t *values, int count) {
    // The "e" in the mode opens the file close-on-exec; "r" alone would also read it.
    std::FILE *f = std::fopen(path, "re");
    if (!f) return false;
    char line[256];
    int found = 0;
    while (std::fgets(line, sizeof line, f)) {
        for (int i = 0; i < count; ++i) {
            size_t n = std::strlen(keys[i]);
            // The colon check makes a key match only the whole name before the colon, so
            // "SwapTotal" does not match a longer key that merely starts with it.
            if (std::strncmp(line, keys[i], n) == 0 && line[n] == ':') {
                unsigned long long kb = 0;
                if (std::sscanf(line + n + 1, "%llu", &kb) == 1) {
                    // /proc reports kibibytes. For example, 16384000 kB becomes 16777216000 bytes.
                    // A key that never appears keeps the value the caller put there.
                    values[i] = uint64_t(kb) * 1024;
                    ++found;
                }
            }
        }
    }
    std::fclose(f);
    // Succeeds when at least one key was found, so a partial file still gives figures, with zeros
    // for the rest.
    return found > 0;
}

}  // namespace

std::optional<MemoryStatus> readMemoryStatus() {
    const char *const keys[] = {"MemTotal", "MemAvailable", "SwapTotal", "SwapFree"};
    uint64_t v[4] = {};
    // The MemTotal check keeps the load division below from dividing by zero.
    if (!readKiloBytes("/proc/meminfo", keys, v, 4) || v[0] == 0) return std::nullopt;
    MemoryStatus s;
    s.totalPhysical = v[0];
    // Clamping to the total keeps the load percent from going below 0.
    s.availablePhysical = v[1] <= v[0] ? v[1] : v[0];
    // For example, 16 GiB total and 4 GiB available give 100 − 25 = 75.
    s.loadPercent = unsigned(100 - s.availablePhysical * 100 / s.totalPhysical);
    s.totalPageFile = v[0] + v[2];
    s.availablePageFile = s.availablePhysical + v[3];
    const char *const selfKeys[] = {"VmSize"};
    uint64_t mapped = 0;
    (void)readKiloBytes("/proc/self/status", selfKeys, &mapped, 1);
    s.totalVirtual = kUserAddressSpace;
    // If /proc/self/status cannot be read, mapped stays 0 and the whole address space counts as
    // available.
    s.availableVirtual = mapped < kUserAddressSpace ? kUserAddressSpace - mapped : 0;
    return s;
}

bool pageFileLow(const MemoryStatus &status) {
    // For example, a page file of 20 GiB is low below 1 GiB left.
    return status.availablePageFile < status.totalPageFile / 20;
}

}  // namespace framestor
