// Zip archives in memory through minizip's I/O callbacks.
#include "zip_memory.h"

#include <unzip.h>

#include <cstring>

namespace KTSDK::detail {

namespace {

struct MemoryReader {
    std::span<const uint8_t> data;
    size_t position = 0;
};

voidpf memOpen(voidpf opaque, const char *, int) {
    return opaque;
}
uLong memRead(voidpf, voidpf stream, void *buf, uLong size) {
    auto *m = static_cast<MemoryReader *>(stream);
    size_t n = std::min<size_t>(size, m->data.size() - m->position);
    std::memcpy(buf, m->data.data() + m->position, n);
    m->position += n;
    return uLong(n);
}
uLong memWrite(voidpf, voidpf, const void *, uLong) {
    return 0;
}
long memTell(voidpf, voidpf stream) {
    return long(static_cast<MemoryReader *>(stream)->position);
}
long memSeek(voidpf, voidpf stream, uLong offset, int origin) {
    auto *m = static_cast<MemoryReader *>(stream);
    size_t base = origin == ZLIB_FILEFUNC_SEEK_SET   ? 0
                  : origin == ZLIB_FILEFUNC_SEEK_CUR ? m->position
                                                     : m->data.size();
    if (base + offset > m->data.size()) return -1;
    m->position = base + offset;
    return 0;
}
int memClose(voidpf, voidpf) {
    return 0;
}
int memError(voidpf, voidpf) {
    return 0;
}

}  // namespace

ZipResult inflateFirstItem(std::span<const uint8_t> archive, uint64_t maxBytes) {
    ZipResult r;
    MemoryReader reader{archive, 0};
    zlib_filefunc_def io{memOpen, memRead, memWrite, memTell, memSeek, memClose, memError, &reader};
    unzFile zf = unzOpen2("memory", &io);
    if (!zf) {
        r.failedAt = ZipStage::Open;
        return r;
    }
    unz_file_info info{};
    int code = unzGoToFirstFile(zf);
    if (code == UNZ_OK) code = unzGetCurrentFileInfo(zf, &info, nullptr, 0, nullptr, 0, nullptr, 0);
    if (code != UNZ_OK) {
        r.failedAt = ZipStage::ItemInfo;
        r.code = code;
        unzClose(zf);
        return r;
    }
    if (info.uncompressed_size > maxBytes) {
        r.failedAt = ZipStage::Inflate;
        r.code = UNZ_BADZIPFILE;
        unzClose(zf);
        return r;
    }
    code = unzOpenCurrentFile(zf);
    if (code == UNZ_OK) {
        r.bytes.resize(info.uncompressed_size);
        int n = r.bytes.empty() ? 0 : unzReadCurrentFile(zf, r.bytes.data(), unsigned(r.bytes.size()));
        if (n < 0)
            code = n;
        else if (size_t(n) != r.bytes.size())
            code = UNZ_BADZIPFILE;
        int closed = unzCloseCurrentFile(zf);  // checks the item's CRC
        if (code == UNZ_OK) code = closed;
    }
    unzClose(zf);
    if (code != UNZ_OK) {
        r.failedAt = ZipStage::Inflate;
        r.code = code;
        r.bytes.clear();
    }
    return r;
}

}  // namespace KTSDK::detail
