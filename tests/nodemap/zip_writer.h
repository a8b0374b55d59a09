// Makes a zip archive in memory (through a temporary file), as a device would store a zipped description.
#pragma once

#include <zip.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

namespace nodemap::test {

inline std::vector<uint8_t> zipOf(const std::string &itemName, const std::string &content) {
    char path[] = "/tmp/nodemap-zip-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) return {};
    close(fd);
    zipFile zf = zipOpen64(path, APPEND_STATUS_CREATE);
    if (!zf) return {};
    zip_fileinfo info{};
    zipOpenNewFileInZip64(zf, itemName.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 9, 1);
    zipWriteInFileInZip(zf, content.data(), unsigned(content.size()));
    zipCloseFileInZip(zf);
    zipClose(zf, nullptr);
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(path);
    return bytes;
}

}  // namespace nodemap::test
