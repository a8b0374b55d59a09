// IntRegNode: integer coding of register bytes.
#include "nodes/int_reg_node.h"

#include <vector>

#include "nodes/integer_node.h"

namespace nodemap::detail {

Status IntRegNode::link(Linker &l) {
    if (auto st = RegisterNode::link(l); !st) return st;
    // Only the exact text "Signed" makes the register signed; by default it is unsigned.
    if (const auto *p = record_.property("Sign")) signed_ = p->value == "Signed";
    return {};
}

Result<int64_t> IntRegNode::width(Context &cx) const {
    auto len = getLength(cx);
    if (!len) return len.error();
    // Lengths above 8 bytes cannot fit an int64_t and are refused before any read or write.
    if (*len > 8) return Error{Code::BadDescription, errorPrefix() + "integer register of " + std::to_string(*len) + " bytes (at most 8)"};
    return len;
}

Result<int64_t> IntRegNode::getInt(Context &cx) const {
    if (auto w = width(cx); !w) return w.error();
    auto b = fetch(cx);
    if (!b) return b.error();
    uint64_t u = loadUnsigned(*b, bigEndian());
    const size_t bits = b->size() * 8;
    // Sign extension: a 2-byte value 0xFFFE has bit 15 set, so the upper bits are filled with
    // ones, giving -2. The check bits < 64 avoids a shift by 64 for 8-byte registers.
    if (signed_ && bits < 64 && (u >> (bits - 1)) & 1) u |= ~uint64_t(0) << bits;
    return int64_t(u);
}

Status IntRegNode::setInt(Context &cx, int64_t v) {
    auto w = width(cx);
    if (!w) return w.error();
    auto mn = getIntMin(cx);
    auto mx = getIntMax(cx);
    if (!mn) return mn.error();
    if (!mx) return mx.error();
    // The range comes from the width and sign, so the low bytes stored below hold the value
    // exactly. For example, -2 in 2 big-endian bytes is FF FE.
    if (auto st = checkIntRange(*this, v, *mn, *mx, 1); !st) return st;
    std::vector<uint8_t> bytes(static_cast<size_t>(*w));
    storeUnsigned(bytes, uint64_t(v), bigEndian());
    return store(cx, bytes);
}

Result<int64_t> IntRegNode::getIntMin(Context &cx) const {
    auto w = width(cx);
    if (!w) return w.error();
    if (!signed_) return 0;
    // For example, 2 signed bytes give -(1 << 15) = -32768.
    return *w == 8 ? INT64_MIN : -(int64_t(1) << (*w * 8 - 1));
}

Result<int64_t> IntRegNode::getIntMax(Context &cx) const {
    auto w = width(cx);
    if (!w) return w.error();
    // An unsigned 8-byte register is capped at INT64_MAX because values are int64_t. One unsigned
    // byte gives (1 << 8) - 1 = 255.
    if (*w == 8) return INT64_MAX;
    return signed_ ? (int64_t(1) << (*w * 8 - 1)) - 1 : (int64_t(1) << (*w * 8)) - 1;
}

}  // namespace nodemap::detail
