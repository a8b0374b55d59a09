// FloatRegNode.
#include "nodes/float_reg_node.h"

#include <bit>
#include <cmath>
#include <limits>
#include <vector>

namespace nodemap::detail {

// The byte count of the fetched data decides the format: 4 bytes are a float bit pattern widened
// to double, and 8 bytes are a double. The byte order comes from bigEndian().
Result<double> FloatRegNode::getFloat(Context &cx) const {
    auto b = fetch(cx);
    if (!b) return b.error();
    if (b->size() == 4) return double(std::bit_cast<float>(uint32_t(loadUnsigned(*b, bigEndian()))));
    if (b->size() == 8) return std::bit_cast<double>(loadUnsigned(*b, bigEndian()));
    return Error{Code::BadDescription, errorPrefix() + "float register of " + std::to_string(b->size()) + " bytes (4 or 8)"};
}

// The cast truncates toward zero; the 9.2e18 limit keeps it below 2^63.
Result<int64_t> FloatRegNode::getInt(Context &cx) const {
    auto v = getFloat(cx);
    if (!v) return v.error();
    if (!std::isfinite(*v) || std::fabs(*v) >= 9.2e18) return Error{Code::OutOfRange, errorPrefix() + "value does not fit an integer"};
    return int64_t(*v);
}

// The limits follow the register's declared length, not fetched bytes, so no device read is
// needed.
Result<double> FloatRegNode::largest(Context &cx) const {
    auto len = getLength(cx);
    if (!len) return len.error();
    if (*len == 4) return double(std::numeric_limits<float>::max());
    if (*len == 8) return std::numeric_limits<double>::max();
    return Error{Code::BadDescription, errorPrefix() + "float register of " + std::to_string(*len) + " bytes (4 or 8)"};
}

Result<double> FloatRegNode::getFloatMin(Context &cx) const {
    auto v = largest(cx);
    if (!v) return v.error();
    return -*v;
}

Result<double> FloatRegNode::getFloatMax(Context &cx) const { return largest(cx); }

// The length is checked before the value is encoded. An 8-byte register stores the double
// unchanged.
Status FloatRegNode::setFloat(Context &cx, double v) {
    auto len = getLength(cx);
    if (!len) return len.error();
    if (!std::isfinite(v)) return Error{Code::InvalidValue, errorPrefix() + "value is not a finite number"};
    std::vector<uint8_t> bytes(static_cast<size_t>(*len));
    if (*len == 4) {
        // A single-precision register would turn these into infinity or zero.
        if (std::fabs(v) > double(std::numeric_limits<float>::max()))
            return Error{Code::OutOfRange, errorPrefix() + "the value is beyond the range of a single-precision register"};
        // Narrowing may round: 0.1 is stored as the nearest float. A nonzero value that narrows to
        // zero, such as 1e-50, is refused, while small values that stay nonzero are kept.
        const float f = float(v);
        if (v != 0 && f == 0)
            return Error{Code::OutOfRange, errorPrefix() + "the value is too small for a single-precision register"};
        storeUnsigned(bytes, std::bit_cast<uint32_t>(f), bigEndian());
    } else if (*len == 8) {
        storeUnsigned(bytes, std::bit_cast<uint64_t>(v), bigEndian());
    } else {
        return Error{Code::BadDescription, errorPrefix() + "float register of " + std::to_string(*len) + " bytes (4 or 8)"};
    }
    return store(cx, bytes);
}

}  // namespace nodemap::detail
