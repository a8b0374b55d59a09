// FloatRegNode.
#include "nodes/float_reg_node.h"

#include <bit>
#include <cmath>
#include <vector>

namespace nodemap::detail {

Result<double> FloatRegNode::getFloat(Context &cx) const {
    auto b = fetch(cx);
    if (!b) return b.error();
    if (b->size() == 4) return double(std::bit_cast<float>(uint32_t(loadUnsigned(*b, bigEndian()))));
    if (b->size() == 8) return std::bit_cast<double>(loadUnsigned(*b, bigEndian()));
    return Error{Code::BadDescription, errorPrefix() + "float register of " + std::to_string(b->size()) + " bytes (4 or 8)"};
}

Result<int64_t> FloatRegNode::getInt(Context &cx) const {
    auto v = getFloat(cx);
    if (!v) return v.error();
    if (!std::isfinite(*v) || std::fabs(*v) >= 9.2e18) return Error{Code::OutOfRange, errorPrefix() + "value does not fit an integer"};
    return int64_t(*v);
}

Status FloatRegNode::setFloat(Context &cx, double v) {
    auto len = getLength(cx);
    if (!len) return len.error();
    std::vector<uint8_t> bytes(static_cast<size_t>(*len));
    if (*len == 4) storeUnsigned(bytes, std::bit_cast<uint32_t>(float(v)), bigEndian());
    else if (*len == 8) storeUnsigned(bytes, std::bit_cast<uint64_t>(v), bigEndian());
    else return Error{Code::BadDescription, errorPrefix() + "float register of " + std::to_string(*len) + " bytes (4 or 8)"};
    return store(cx, bytes);
}

}  // namespace nodemap::detail
