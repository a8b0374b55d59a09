// The savers' file output: blocks through stdio, images through cv::imwrite, failures turned into texts.
#include "file_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <opencv2/imgcodecs.hpp>

namespace framestor {

std::string writeFileBlocks(const std::string &path, std::initializer_list<std::span<const uint8_t>> blocks) {
    std::FILE *f = std::fopen(path.c_str(), "wbe");
    if (!f) return "Cannot create " + path + ": " + std::strerror(errno);
    int err = 0;
    for (std::span<const uint8_t> block : blocks) {
        // A short write stops at the failing block; later blocks are not written.
        if (std::fwrite(block.data(), 1, block.size(), f) != block.size()) {
            // errno may be 0 after a short write, so EIO stands in and every failure gets a cause
            // text.
            err = errno ? errno : EIO;
            break;
        }
    }
    // The file is closed even after a write error. A close failure, such as a buffered flush that
    // fails, is reported only when no earlier error was recorded, so the first cause wins.
    if (std::fclose(f) != 0 && !err) err = errno ? errno : EIO;
    if (err) return "Cannot write " + path + ": " + std::strerror(err);
    return {};
}

std::string writeImageFile(const std::string &path, const cv::Mat &image) {
    try {
        // A false return from imwrite gives a text without a cause. OpenCV exceptions add their
        // own message.
        if (cv::imwrite(path, image)) return {};
        return "Cannot write " + path;
    } catch (const cv::Exception &e) {
        return "Cannot write " + path + ": " + e.what();
    }
}

}  // namespace framestor
