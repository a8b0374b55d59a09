// Stand-in for the outside KtDeviceMaintenance library: records each call as one line in the file named by
// QUILLON_MAINTENANCE_RECORD and returns at once, as the real dialog does once the user closes it.
#include <cstdio>
#include <cstdlib>

#include "shared/export.h"

QS_EXTERN_C int RunKtDeviceMaintenance(void *handle, void *nodeMap, int fullTabs, unsigned timeoutMs) {
    const char *path = std::getenv("QUILLON_MAINTENANCE_RECORD");
    if (!path) return 0;
    if (FILE *f = std::fopen(path, "a")) {
        std::fprintf(f, "%p %d %d %u\n", handle, nodeMap ? 1 : 0, fullTabs, timeoutMs);
        std::fclose(f);
    }
    return 0;
}
