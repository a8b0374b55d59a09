// The first item of a zip archive in memory, with the failing step and the reader's code.
#include "zip_memory.h"

#include <unzip.h>

#include "nodemap/memory_zip.h"

namespace KTSDK::detail {

ZipResult inflateFirstItem(std::span<const uint8_t> archive, uint64_t maxBytes) {
    ZipResult r;
    // The zip reader works on the archive bytes in place; a null handle means the archive could
    // not be opened, and code stays 0.
    nodemap::MemoryZip zip(archive);
    unzFile zf = zip.handle();
    if (!zf) {
        r.failedAt = ZipStage::Open;
        return r;
    }
    unz_file_info info{};
    int code = unzGoToFirstFile(zf);
    // Item info is read only after moving to the first item; a failure in either step is reported
    // at ItemInfo.
    if (code == UNZ_OK) code = unzGetCurrentFileInfo(zf, &info, nullptr, 0, nullptr, 0, nullptr, 0);
    if (code != UNZ_OK) {
        r.failedAt = ZipStage::ItemInfo;
        r.code = code;
        return r;
    }
    // The size limit is checked before anything is allocated; items over it fail at Inflate
    // without being read.
    if (info.uncompressed_size > maxBytes) {
        r.failedAt = ZipStage::Inflate;
        r.code = UNZ_BADZIPFILE;
        return r;
    }
    code = unzOpenCurrentFile(zf);
    if (code == UNZ_OK) {
        r.bytes.resize(info.uncompressed_size);
        // An empty item skips the read and succeeds with no bytes.
        int n = r.bytes.empty() ? 0 : unzReadCurrentFile(zf, r.bytes.data(), unsigned(r.bytes.size()));
        if (n < 0)
            code = n;
        else if (size_t(n) != r.bytes.size())
            code = UNZ_BADZIPFILE;
        int closed = unzCloseCurrentFile(zf);  // checks the item's CRC
        // The close result counts only when the read succeeded, so an earlier error is never
        // overwritten.
        if (code == UNZ_OK) code = closed;
    }
    if (code != UNZ_OK) {
        r.failedAt = ZipStage::Inflate;
        r.code = code;
        // Partial data is dropped on any inflate failure, so callers get either the whole item or
        // nothing.
        r.bytes.clear();
    }
    return r;
}

}  // namespace KTSDK::detail
