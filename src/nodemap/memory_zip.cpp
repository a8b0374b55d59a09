// Zip reading over minizip with an in-memory file interface.
#include "nodemap/memory_zip.h"

#include <unzip.h>

#include <algorithm>
#include <cstring>

namespace nodemap {

namespace {

using Source = MemoryZip::Source;

// Returns the opaque pointer as the stream, so every later callback receives &source_ (set at
// io.opaque) and the file name is ignored.
voidpf memOpen(voidpf opaque, const void *, int) { return opaque; }
// Copies at most size bytes from pos and advances pos by the amount copied. A pos at or past the
// end leaves 0 bytes. Example: 10 bytes, pos 8, request 4 gives 2.
uLong memRead(voidpf, voidpf stream, void *buf, uLong size) {
    auto *f = static_cast<Source *>(stream);
    uint64_t left = f->pos < f->data.size() ? f->data.size() - f->pos : 0;
    uLong n = uLong(std::min<uint64_t>(left, size));
    if (n) std::memcpy(buf, f->data.data() + f->pos, n);
    f->pos += n;
    return n;
}
// Writing is refused by reporting zero bytes written.
uLong memWrite(voidpf, voidpf, const void *, uLong) { return 0; }
ZPOS64_T memTell(voidpf, voidpf stream) { return static_cast<Source *>(stream)->pos; }
// Any origin other than SET or CUR counts from the end of the data. A target beyond the data
// returns -1 and leaves pos unchanged.
long memSeek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    auto *f = static_cast<Source *>(stream);
    uint64_t base = origin == ZLIB_FILEFUNC_SEEK_SET ? 0 : origin == ZLIB_FILEFUNC_SEEK_CUR ? f->pos : f->data.size();
    uint64_t to = base + offset;
    if (to > f->data.size()) return -1;
    f->pos = to;
    return 0;
}
int memClose(voidpf, voidpf) { return 0; }
int memError(voidpf, voidpf) { return 0; }

}  // namespace

// All archive access goes through the callbacks above over source_. handle_ stays null if minizip
// cannot open the data as an archive.
MemoryZip::MemoryZip(std::span<const uint8_t> archive) : source_{archive} {
    zlib_filefunc64_def io{};
    io.zopen64_file = memOpen;
    io.zread_file = memRead;
    io.zwrite_file = memWrite;
    io.ztell64_file = memTell;
    io.zseek64_file = memSeek;
    io.zclose_file = memClose;
    io.zerror_file = memError;
    io.opaque = &source_;
    handle_ = unzOpen2_64("memory", &io);
}

// Closes only an archive that opened successfully.
MemoryZip::~MemoryZip() {
    if (handle_) unzClose(handle_);
}

}  // namespace nodemap
