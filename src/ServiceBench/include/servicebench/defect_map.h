// DefectMap: the defect-pixel file (a header and one "x,y" line per defective pixel) and the camera's
// bitmap of one bit per pixel (set: good).
#pragma once

#include "shared/export.h"

#include <cstdint>
#include <istream>
#include <ostream>
#include <vector>

namespace servicebench {

class QS_EXPORT DefectMap {
public:
    static constexpr const char *kHeader = ":Kestrana Camera Defective Pixel Data";
    static constexpr const char *kColumns = ":H,V";

    /// The bitmap's size: one bit per pixel, whole bytes only. A sensor whose pixel count is not a
    /// multiple of 8 leaves its last pixels without a bit.
    static size_t bitmapBytes(unsigned width, unsigned height) { return size_t(width) * height / 8; }

    struct Parsed {
        std::vector<uint8_t> bitmap;
        int accepted = 0;         ///< lines that cleared a bit (before the error, when there is one)
        bool dataError = false;   ///< a coordinate outside the sensor, without a bit, or not a number
    };
    /// Reads a defect file into a bitmap that starts with every pixel good. Lines holding "--" or ":" and
    /// lines shorter than 3 characters are skipped; blanks around the numbers are allowed.
    static Parsed parse(std::istream &in, unsigned width, unsigned height);

    /// Writes the header and one line per clear bit, in pixel order.
    static void write(std::ostream &out, const std::vector<uint8_t> &bitmap, unsigned width);
};

}  // namespace servicebench
