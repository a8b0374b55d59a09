// Zipped description files: which item to take, its size limit, the errors.
#include "xml/zip_archive.h"

#include <unzip.h>

#include <algorithm>
#include <cstring>

#include "nodemap/errors.h"
#include "nodemap/memory_zip.h"

namespace nodemap::xml {

namespace {

// Case-insensitive check: "A.XML" matches, while "xml" is too short to match.
bool endsWithXml(const char *name) {
    size_t n = std::strlen(name);
    if (n < 4) return false;
    std::string tail(name + n - 4);
    for (char &c : tail) c = char(std::tolower(static_cast<unsigned char>(c)));
    return tail == ".xml";
}

}  // namespace

shared::Result<std::string> unzipFirstItem(std::span<const uint8_t> archive, size_t maxBytes) {
    // MemoryZip reads the archive from memory; a null handle means it could not be opened as a
    // zip.
    MemoryZip zip(archive);
    unzFile zf = zip.handle();
    if (!zf) return Error{Code::Zip, "zipped description file: not a zip archive"};

    // Prefer the first .xml item; archives sometimes carry a readme beside it.
    int rc = unzGoToFirstFile(zf);
    if (rc != UNZ_OK) return Error{Code::Zip, "zipped description file: archive is empty (" + std::to_string(rc) + ")"};
    bool found = false;
    // The guard stops the scan after 10000 items. A failed info read also ends the search, which
    // then falls back to the first item.
    for (int guard = 0; rc == UNZ_OK && guard < 10000; ++guard) {
        char name[512];
        unz_file_info64 info{};
        if (unzGetCurrentFileInfo64(zf, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK) break;
        if (endsWithXml(name)) {
            found = true;
            break;
        }
        rc = unzGoToNextFile(zf);
    }
    // When an .xml item was found it stays the current item; otherwise the archive is rewound to
    // its first item.
    if (!found && unzGoToFirstFile(zf) != UNZ_OK) return Error{Code::Zip, "zipped description file: no item"};

    unz_file_info64 info{};
    if (unzGetCurrentFileInfo64(zf, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
        return Error{Code::Zip, "zipped description file: unreadable item information"};
    // The size in the directory is checked first to refuse early, and this also caps the reserve
    // below at maxBytes.
    if (info.uncompressed_size > maxBytes)
        return Error{Code::TooLarge, "zipped description file inflates to " + std::to_string(info.uncompressed_size) +
                                         " bytes, more than " + std::to_string(maxBytes)};
    if ((rc = unzOpenCurrentFile(zf)) != UNZ_OK)
        return Error{Code::Zip, "zipped description file: cannot open the item (" + std::to_string(rc) + ")"};
    std::string out;
    out.reserve(size_t(info.uncompressed_size));
    char buf[16384];
    for (;;) {
        int n = unzReadCurrentFile(zf, buf, sizeof buf);
        if (n < 0) {
            unzCloseCurrentFile(zf);
            return Error{Code::Zip, "zipped description file: inflate failed (" + std::to_string(n) + ")"};
        }
        if (n == 0) break;
        // The size in the directory is only a claim: the limit holds for what actually inflates.
        if (out.size() + size_t(n) > maxBytes) {
            unzCloseCurrentFile(zf);
            return Error{Code::TooLarge, "zipped description file inflates beyond " + std::to_string(maxBytes) + " bytes"};
        }
        out.append(buf, size_t(n));
    }
    // The CRC is checked only on close, after the whole item has been read.
    if (unzCloseCurrentFile(zf) == UNZ_CRCERROR) return Error{Code::Zip, "zipped description file: CRC mismatch"};
    return out;
}

}  // namespace nodemap::xml
