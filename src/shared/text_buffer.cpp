// Bounded formatting shared by the trace, event-log and error-name routines.
#include "text_buffer.h"

#include <cstdio>

namespace shared {

size_t formatCut(char *buffer, size_t size, const char *format, va_list args) {
    if (size == 0) return 0;
    int n = std::vsnprintf(buffer, size, format, args);
    if (n < 0) {
        buffer[0] = '\0';
        return 0;
    }
    size_t len = size_t(n) < size ? size_t(n) : size - 1;
    if (size_t(n) >= size) {
        // Cut: step back over a partial UTF-8 sequence so the text stays valid.
        size_t end = len;
        while (end > 0 && (static_cast<unsigned char>(buffer[end]) & 0xC0) == 0x80) --end;
        if (end < len) {
            unsigned char lead = static_cast<unsigned char>(buffer[end]);
            size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
            if (end + need > len) len = end;
        }
        buffer[len] = '\0';
    }
    return len;
}

size_t printCut(char *buffer, size_t size, const char *format, ...) {
    va_list args;
    va_start(args, format);
    size_t n = formatCut(buffer, size, format, args);
    va_end(args);
    return n;
}

}  // namespace shared
