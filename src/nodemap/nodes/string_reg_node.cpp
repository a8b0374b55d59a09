// StringRegNode.
#include "nodes/string_reg_node.h"

#include <algorithm>
#include <vector>

namespace nodemap::detail {

Result<std::string> StringRegNode::getString(Context &cx) const {
    auto b = fetch(cx);
    if (!b) return b.error();
    // The text ends at the first zero byte, or at the end of the register if it has none.
    auto end = std::find(b->begin(), b->end(), uint8_t(0));
    return std::string(b->begin(), end);
}

Status StringRegNode::setString(Context &cx, std::string_view v) {
    auto len = getLength(cx);
    if (!len) return len.error();
    // Text exactly as long as the register is stored with no terminating zero; shorter text is
    // zero-padded, e.g. "abc" in 8 bytes becomes abc followed by five zeros. The whole register is
    // then stored and verified.
    if (int64_t(v.size()) > *len)
        return Error{Code::OutOfRange, errorPrefix() + "text of " + std::to_string(v.size()) +
                                           " bytes does not fit the register of " + std::to_string(*len)};
    std::vector<uint8_t> bytes(size_t(*len), 0);
    std::copy(v.begin(), v.end(), bytes.begin());
    return store(cx, bytes);
}

}  // namespace nodemap::detail
