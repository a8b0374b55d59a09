// DefectMap: between the defect-pixel file and the camera's bitmap.
#include "servicebench/defect_map.h"

#include <string>

#include "servicebench/decimal_text.h"

namespace servicebench {

DefectMap::Parsed DefectMap::parse(std::istream &in, unsigned width, unsigned height) {
    Parsed out;
    out.bitmap.assign(bitmapBytes(width, height), 0xFF);
    std::string line;
    while (std::getline(in, line)) {
        // The length test counts the line without its end, whether it ended in LF or CR LF.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.find("--") != std::string::npos || line.find(':') != std::string::npos || line.size() < 3)
            continue;
        const std::string packed = withoutChars(line, " \r\n");
        const auto xs = ExtractField(packed, 0, ',');
        const auto ys = ExtractField(packed, 1, ',');
        const std::optional<int> x = xs ? ParseDecimalInt(*xs) : std::nullopt;
        const std::optional<int> y = ys ? ParseDecimalInt(*ys) : std::optional<int>(0);
        if (!x || !y || *x < 0 || *y < 0 || *x > int(width) - 1 || *y > int(height) - 1) {
            out.dataError = true;
            return out;
        }
        const size_t index = size_t(*x) + size_t(width) * size_t(*y);
        // A pixel past the last whole byte has no bit: dropping it would lose a defect without a word.
        if (index / 8 >= out.bitmap.size()) {
            out.dataError = true;
            return out;
        }
        out.bitmap[index / 8] &= uint8_t(~(1u << (index % 8)));
        ++out.accepted;
    }
    return out;
}

void DefectMap::write(std::ostream &out, const std::vector<uint8_t> &bitmap, unsigned width) {
    out << kHeader << "\r\n" << kColumns << "\r\n";
    if (width == 0) return;
    for (size_t byte = 0; byte < bitmap.size(); ++byte) {
        if (bitmap[byte] == 0xFF) continue;
        for (unsigned bit = 0; bit < 8; ++bit) {
            if (bitmap[byte] & (1u << bit)) continue;
            const size_t p = 8 * byte + bit;
            out << p % width << ',' << p / width << "\r\n";
        }
    }
}

}  // namespace servicebench
