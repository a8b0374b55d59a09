// MaskedIntRegNode: bit-field extraction and read-modify-write.
#include "nodes/masked_int_reg_node.h"

#include <vector>

#include "nodes/integer_node.h"

namespace nodemap::detail {

Status MaskedIntRegNode::link(Linker &l) {
    if (auto st = RegisterNode::link(l); !st) return st;
    const auto *bit = record_.property("Bit");
    const auto *lsb = record_.property("LSB");
    const auto *msb = record_.property("MSB");
    // Bit wins over LSB and MSB and gives a one-bit field.
    if (bit) {
        auto v = parseInt(*this, *bit);
        if (!v) return v.error();
        lsb_ = msb_ = *v;
    } else if (lsb && msb) {
        auto a = parseInt(*this, *lsb);
        if (!a) return a.error();
        auto b = parseInt(*this, *msb);
        if (!b) return b.error();
        lsb_ = *a;
        msb_ = *b;
    } else {
        return Error{Code::BadDescription, "node " + nodeName() + ": bit field without Bit or LSB and MSB"};
    }
    // Only the bounds are checked here. Whether the bits fit the register length is checked by
    // field() on each access, because getLength is evaluated there with the context.
    if (lsb_ < 0 || msb_ < 0 || lsb_ > 63 || msb_ > 63)
        return Error{Code::BadDescription, "node " + nodeName() + ": bit numbers must be 0 to 63"};
    // Only an explicit Sign makes a field signed; one-bit fields are flags.
    if (const auto *p = record_.property("Sign")) signed_ = p->value == "Signed";
    return {};
}

Result<MaskedIntRegNode::Field> MaskedIntRegNode::field(Context &cx) const {
    auto len = getLength(cx);
    if (!len) return len.error();
    // The field is handled inside a 64-bit value, so registers longer than 8 bytes are refused.
    if (*len > 8) return Error{Code::BadDescription, errorPrefix() + "bit field in a register of " + std::to_string(*len) + " bytes (at most 8)"};
    const int64_t bits = *len * 8;
    int64_t lo = lsb_, hi = msb_;
    // Example for 4 bytes (32 bits): big-endian LSB 31 and MSB 24 map to lo 0 and hi 7, while
    // little-endian LSB 8 and MSB 15 stay lo 8 and hi 15. Both give an 8-bit field.
    if (bigEndian()) {
        lo = bits - 1 - lsb_;
        hi = bits - 1 - msb_;
    }
    // Rejects fields that run past the register (MSB 20 in 2 bytes) and reversed numbering
    // (little-endian LSB 15 with MSB 8).
    if (lo < 0 || hi >= bits || lo > hi)
        return Error{Code::BadDescription, errorPrefix() + "bits LSB " + std::to_string(lsb_) + " and MSB " +
                                               std::to_string(msb_) + " do not fit the register of " +
                                               std::to_string(*len) + " bytes"};
    return Field{unsigned(lo), unsigned(hi - lo + 1)};
}

Result<int64_t> MaskedIntRegNode::getInt(Context &cx) const {
    auto f = field(cx);
    if (!f) return f.error();
    auto b = fetch(cx);
    if (!b) return b.error();
    uint64_t u = loadUnsigned(*b, bigEndian()) >> f->low;
    // Shifting a 64-bit value by 64 is undefined in C++, so a full-width field skips the mask.
    if (f->width < 64) u &= (uint64_t(1) << f->width) - 1;
    // Sign extension: a signed 4-bit field holding 1010 has its top bit set and reads as -6.
    if (signed_ && f->width < 64 && (u >> (f->width - 1)) & 1) u |= ~uint64_t(0) << f->width;
    return int64_t(u);
}

Status MaskedIntRegNode::setInt(Context &cx, int64_t v) {
    auto f = field(cx);
    if (!f) return f.error();
    auto mn = getIntMin(cx);
    auto mx = getIntMax(cx);
    if (!mn) return mn.error();
    if (!mx) return mx.error();
    // Only min and max apply; a bit field has no increment.
    if (auto st = checkIntRange(*this, v, *mn, *mx, 1); !st) return st;
    auto len = getLength(cx);
    if (!len) return len.error();
    // The other bits keep what the device holds; a write-only register has
    // nothing to read, so they are written as zeros.
    uint64_t cur = 0;
    if (readable(declaredAccess())) {
        auto b = fetch(cx);
        if (!b) return b.error();
        cur = loadUnsigned(*b, bigEndian());
    }
    // For low 8 and width 4 the mask is 0xF00. Masking the shifted value also drops the high
    // one-bits of a negative v.
    const uint64_t fieldMask = (f->width < 64 ? (uint64_t(1) << f->width) - 1 : ~uint64_t(0)) << f->low;
    const uint64_t next = (cur & ~fieldMask) | ((uint64_t(v) << f->low) & fieldMask);
    std::vector<uint8_t> bytes(static_cast<size_t>(*len)), mask(static_cast<size_t>(*len));
    storeUnsigned(bytes, next, bigEndian());
    // The mask is laid out in the same byte order as the data and marks the bits that belong to
    // this field.
    storeUnsigned(mask, fieldMask, bigEndian());
    return store(cx, bytes, mask);
}

Result<int64_t> MaskedIntRegNode::getIntMin(Context &cx) const {
    auto f = field(cx);
    if (!f) return f.error();
    if (!signed_) return 0;
    // A signed field of width w starts at -2^(w-1), so -8 for 4 bits; an unsigned field starts at
    // 0.
    return f->width >= 64 ? INT64_MIN : -(int64_t(1) << (f->width - 1));
}

Result<int64_t> MaskedIntRegNode::getIntMax(Context &cx) const {
    auto f = field(cx);
    if (!f) return f.error();
    if (f->width >= 64) return INT64_MAX;
    if (signed_) return (int64_t(1) << (f->width - 1)) - 1;
    // 2^63 - 1 is INT64_MAX itself, and 1 << 63 does not fit in int64_t, so width 63 needs its own
    // case. A 4-bit field gives 15 unsigned and 7 signed.
    return f->width == 63 ? INT64_MAX : (int64_t(1) << f->width) - 1;
}

}  // namespace nodemap::detail
