// Inflating the first item of a zip archive held in memory (zipped description files).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace KTSDK::detail {

enum class ZipStage { Ok, Open, ItemInfo, Inflate };

struct ZipResult {
    ZipStage failedAt = ZipStage::Ok;
    int code = 0;  // the reader's code of the failing step
    std::vector<uint8_t> bytes;
};

/// The first item of the archive, inflated. Items larger than maxBytes fail at Inflate.
ZipResult inflateFirstItem(std::span<const uint8_t> archive, uint64_t maxBytes = 64u << 20);

}  // namespace KTSDK::detail
