// Description bytes from device memory handed to the node map's reader.
#include "kortoops/description_loader.h"

namespace kortoops {

namespace {
bool isUtf16(std::span<const uint8_t> b) { return b.size() >= 2 && b[0] == 0xFF && b[1] == 0xFE; }

// Bytes up to the terminator; the buffer of a device read is padded with zeros.
std::span<const uint8_t> textPart(std::span<const uint8_t> b) {
    if (isUtf16(b)) {
        size_t i = 2;
        for (; i + 1 < b.size(); i += 2)
            if (b[i] == 0 && b[i + 1] == 0) return b.first(i);
        return b;  // unterminated, possibly odd: exactly what was read
    }
    for (size_t i = 0; i < b.size(); ++i)
        if (b[i] == 0) return b.first(i);
    return b;
}
}  // namespace

bool isEmptyDescription(std::span<const uint8_t> bytes) {
    auto t = textPart(bytes);
    return t.empty() || (isUtf16(t) && t.size() <= 3);
}

nodemap::Result<nodemap::NodeMap> loadDescriptionBytes(std::span<const uint8_t> bytes, bool zipped) {
    if (zipped) return nodemap::NodeMap::loadZipped(bytes);
    return nodemap::NodeMap::load(textPart(bytes));
}

}  // namespace kortoops
