// GenTL error names for log records.
#include "shared/gentl_error.h"

#include <cstdio>
#include <cstring>

#include "text_buffer.h"

namespace {

// -1001 .. -1022 in order.
constexpr const char *kGenTLNames[] = {
    "GC_ERR_ERROR",          "GC_ERR_NOT_INITIALIZED", "GC_ERR_NOT_IMPLEMENTED",    "GC_ERR_RESOURCE_IN_USE",
    "GC_ERR_ACCESS_DENIED",  "GC_ERR_INVALID_HANDLE",  "GC_ERR_INVALID_ID",         "GC_ERR_NO_DATA",
    "GC_ERR_INVALID_PARAMETER", "GC_ERR_IO",           "GC_ERR_TIMEOUT",            "GC_ERR_ABORT",
    "GC_ERR_INVALID_BUFFER", "GC_ERR_NOT_AVAILABLE",   "GC_ERR_INVALID_ADDRESS",    "GC_ERR_BUFFER_TOO_SMALL",
    "GC_ERR_INVALID_INDEX",  "GC_ERR_PARSING_CHUNK_DATA", "GC_ERR_INVALID_VALUE",   "GC_ERR_RESOURCE_EXHAUSTED",
    "GC_ERR_OUT_OF_MEMORY",  "GC_ERR_BUSY",
};
// -10000 .. -10009 in order.
constexpr const char *kCustomNames[] = {
    "GC_ERR_CUSTOM_ID",         "GC_ERR_SOCKET", "GC_ERR_OPEN_STREAM",         "GC_ERR_PUT_BUFFER",
    "GC_ERR_DEVICE",            "GC_ERR_INTERFACE", "GC_ERR_MEMORY_ALLOCATION", "GC_ERR_NO_SYSTEM_RESOURCES",
    "GC_ERR_INSUFFICIENT_SIZE", "GC_ERR_INVALID_DATA",
};

// The names that FormatGenTLError knows: success, -1001..-1015 and the custom ones.
const char *loggedName(int code) {
    // Table lookup by distance from the range start. For example, -1011 gives index -1001 -
    // (-1011) = 10, which is "GC_ERR_TIMEOUT".
    if (code == 0) return "GC_ERR_SUCCESS";
    // Only -1001 to -1015 are named here. -1016 to -1022 have table entries but fall through to
    // "Undefined error code.".
    if (code <= -1001 && code >= -1015) return kGenTLNames[-1001 - code];
    // For example, -10003 gives index 3, which is "GC_ERR_PUT_BUFFER".
    if (code <= -10000 && code >= -10009) return kCustomNames[-10000 - code];
    return nullptr;
}

}  // namespace

const char *FormatGenTLError(int code) {
    // Each thread has its own buffer, so threads do not overwrite each other's text. A thread's
    // next call replaces the text it returned before.
    thread_local char text[1024];
    if (const char *name = loggedName(code))
        shared::printCut(text, sizeof text, "%s (%d)", name, code);
    else
        shared::printCut(text, sizeof text, "Undefined error code. (%d)", code);
    return text;
}

void FormatGenTLErrorName(char *buffer, size_t size, int code) {
    // Unlike loggedName, this accepts the whole table from -1001 to -1022; -1022 gives index 21,
    // "GC_ERR_BUSY". A null buffer or a size of 0 returns without writing.
    if (!buffer || size == 0 || code > -1001 || code < -1022) return;
    shared::printCut(buffer, size, "%s", kGenTLNames[-1001 - code]);
}
