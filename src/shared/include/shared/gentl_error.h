// GenTL error names for log records.
#pragma once

#include <cstddef>

/// "GC_ERR_TIMEOUT (-1011)", or "Undefined error code. (n)" for codes without
/// a name. Returns a buffer of the calling thread, valid until its next call.
const char *FormatGenTLError(int code);

/// Writes the bare name of a code from -1022 to -1001 into `buffer` (at least
/// `size` bytes, 1024 in the callers); leaves the buffer unchanged for any
/// other code, so callers hand in a cleared buffer.
void FormatGenTLErrorName(char *buffer, size_t size, int code);
