// Bounded printf-style formatting into fixed buffers, cut at a UTF-8 character boundary.
#pragma once

#include <cstdarg>
#include <cstddef>

namespace shared {

/// vsnprintf into `buffer` of `size` bytes, keeping at most size - 1 bytes and
/// never ending inside a UTF-8 sequence. Returns the length written.
size_t formatCut(char *buffer, size_t size, const char *format, va_list args);
size_t printCut(char *buffer, size_t size, const char *format, ...) __attribute__((format(printf, 3, 4)));

}  // namespace shared
