// RegisterNode: address and length evaluation, cached reads, write-through and verified writes.
#include "nodes/register_node.h"

#include <algorithm>
#include <cstring>

#include "nodes/port_node.h"

namespace nodemap::detail {

// Only the first eight bytes count. With bigEndian the last of them is the least significant; e.g.
// {0x12,0x34} gives 0x1234 big-endian and 0x3412 little-endian.
uint64_t loadUnsigned(std::span<const uint8_t> b, bool bigEndian) {
    uint64_t v = 0;
    const size_t n = std::min<size_t>(b.size(), 8);
    for (size_t i = 0; i < n; ++i) v |= uint64_t(bigEndian ? b[n - 1 - i] : b[i]) << (8 * i);
    return v;
}

// Every byte of b is written. Positions past the eighth get 0, and a register narrower than eight
// bytes keeps only the low bytes; e.g. 0x1234 into two big-endian bytes gives {0x12,0x34}.
void storeUnsigned(std::span<uint8_t> b, uint64_t v, bool bigEndian) {
    const size_t n = b.size();
    for (size_t i = 0; i < n; ++i) {
        uint8_t byte = i < 8 ? uint8_t(v >> (8 * i)) : 0;
        b[bigEndian ? n - 1 - i : i] = byte;
    }
}

Status RegisterNode::link(Linker &l) {
    if (auto st = NodeImpl::link(l); !st) return st;
    // WriteThrough is set before the loop, so a Cachable property found in the loop overrides it.
    caching_ = CachingMode::WriteThrough;
    for (const auto &p : record_.properties) {
        if (p.name == "Address") {
            auto v = parseInt(*this, p);
            if (!v) return v.error();
            // Repeated Address properties add up; e.g. Address 0x100 and Address 0x20 give a base
            // of 0x120.
            literalAddress_ += *v;
        } else if (p.name == "pAddress") {
            auto n = l.resolve(*this, p.value, "pAddress");
            if (!n) return n.error();
            pAddress_.push_back(*n);
        } else if (p.name == "pIndex") {
            AddressIndex ai;
            auto n = l.resolve(*this, p.value, "pIndex");
            if (!n) return n.error();
            ai.index = *n;
            // A literal Offset is checked before pOffset, so Offset wins when both are given. It
            // is wrapped in a temporary record so that parse errors name "Offset".
            if (const std::string *off = p.attribute("Offset")) {
                xml::PropertyRecord tmp{"Offset", *off, {}};
                auto v = parseInt(*this, tmp);
                if (!v) return v.error();
                ai.offset.literal = *v;
            } else if (const std::string *poff = p.attribute("pOffset")) {
                auto o = l.resolve(*this, *poff, "pOffset");
                if (!o) return o.error();
                ai.offset.node = *o;
            }
            indexes_.push_back(ai);
        } else if (p.name == "AccessMode") {
            // An unknown access mode fails the link; without this property the register stays RO.
            if (p.value == "RO") declared_ = AccessMode::RO;
            else if (p.value == "WO") declared_ = AccessMode::WO;
            else if (p.value == "RW") declared_ = AccessMode::RW;
            else return Error{Code::BadDescription, "node " + nodeName() + ": unknown access mode \"" + p.value + "\""};
        } else if (p.name == "Cachable") {
            if (p.value == "NoCache") caching_ = CachingMode::NoCache;
            else if (p.value == "WriteThrough") caching_ = CachingMode::WriteThrough;
            else if (p.value == "WriteAround") caching_ = CachingMode::WriteAround;
            else return Error{Code::BadDescription, "node " + nodeName() + ": unknown caching mode \"" + p.value + "\""};
        } else if (p.name == "Endianess") {
            if (p.value == "BigEndian") littleEndianDeclared_ = false;
            else if (p.value == "LittleEndian") littleEndianDeclared_ = true;
            else return Error{Code::BadDescription, "node " + nodeName() + ": unknown endianness \"" + p.value + "\""};
        }
    }
    // Only a literal length can be range-checked here; a length given by a node is checked at each
    // evaluation in getLength. kMaxRegisterLength is 16 << 20, i.e. 16777216 bytes.
    if (auto st = linkIntSource(l, length_, "Length", "pLength"); !st) return st;
    if (!length_.present()) return Error{Code::BadDescription, "node " + nodeName() + ": register without Length"};
    if (length_.literal && (*length_.literal <= 0 || *length_.literal > kMaxRegisterLength))
        return Error{Code::TooLarge, "node " + nodeName() + ": register length " + std::to_string(*length_.literal) +
                                         " is outside 1 to " + std::to_string(kMaxRegisterLength)};
    const auto *pp = record_.property("pPort");
    if (!pp) return Error{Code::BadDescription, "node " + nodeName() + ": register without pPort"};
    auto port = l.resolve(*this, pp->value, "pPort");
    if (!port) return port.error();
    // pPort must resolve to a PortNode or the link fails, so after a successful link port_ is
    // non-null and the methods below dereference it without checking.
    port_ = dynamic_cast<PortNode *>(*port);
    if (!port_) return Error{Code::BadDescription, "node " + nodeName() + ": pPort names " + pp->value + ", which is no Port"};
    return {};
}

// A port with SwapEndianess inverts the declared order; e.g. a LittleEndian register on a swapping
// port is read as big-endian.
bool RegisterNode::bigEndian() const {
    bool big = !littleEndianDeclared_;
    return port_ && port_->swapEndianness() ? !big : big;
}

Result<AccessMode> RegisterNode::ownAccess(Context &cx) const {
    // The port's own access narrows the register's declared mode through combineAccess; e.g. a
    // buffer port with no data attached (NA) also makes the register unusable.
    auto p = port_->access(cx);
    if (!p) return p.error();
    return combineAccess(declared_, *p);
}

Result<int64_t> RegisterNode::getLength(Context &cx) const {
    auto v = evalInt(cx, length_, 0);
    if (!v) return v.error();
    // This is checked on every evaluation because a pLength node may return any value.
    if (*v <= 0 || *v > kMaxRegisterLength)
        return Error{Code::TooLarge, errorPrefix() + "register length " + std::to_string(*v) + " is outside 1 to " +
                                         std::to_string(kMaxRegisterLength)};
    return v;
}

Result<int64_t> RegisterNode::getAddress(Context &cx) const {
    // The sum is taken in uint64_t, so it wraps modulo 2^64 and a negative pAddress value
    // subtracts; e.g. a literal of 0x1000 plus a pAddress of −0x10 gives 0xFF0.
    uint64_t a = uint64_t(literalAddress_);
    for (NodeImpl *n : pAddress_) {
        auto v = n->readInt(cx);
        if (!v) return v.error();
        a += uint64_t(*v);
    }
    for (const auto &ix : indexes_) {
        auto i = ix.index->readInt(cx);
        if (!i) return i.error();
        // Without Offset or pOffset each index steps by the register's length.
        auto off = ix.offset.present() ? evalInt(cx, ix.offset, 0) : getLength(cx);
        if (!off) return off.error();
        a += uint64_t(*i) * uint64_t(*off);
    }
    return int64_t(a);
}

Result<std::span<const uint8_t>> RegisterNode::fetch(Context &cx) const {
    auto addr = getAddress(cx);
    if (!addr) return addr.error();
    auto len = getLength(cx);
    if (!len) return len.error();
    // The cache is used only while it is valid, caching is allowed and cx.ignoreCache is off, and
    // the address and length still match. A changed pIndex or pLength therefore forces a fresh
    // read.
    const bool usable = caching_ != CachingMode::NoCache && !cx.ignoreCache && cacheValid_ &&
                        cacheAddress_ == uint64_t(*addr) && cache_.size() == size_t(*len);
    if (usable) return std::span<const uint8_t>(cache_);
    // cache_ doubles as the read buffer. It is marked invalid first, so a failed port read leaves
    // no stale content that could be taken as valid.
    cacheValid_ = false;
    cache_.resize(size_t(*len));
    auto st = port_->read(uint64_t(*addr), cache_);
    if (!st) return std::move(st).error();
    cacheAddress_ = uint64_t(*addr);
    // Under NoCache the buffer is filled but never marked valid, so every fetch goes to the port.
    cacheValid_ = caching_ != CachingMode::NoCache;
    return std::span<const uint8_t>(cache_);
}

Status RegisterNode::store(Context &cx, std::span<const uint8_t> bytes, std::span<const uint8_t> mask) {
    auto addr = getAddress(cx);
    if (!addr) return addr.error();
    // The cache is dropped before the write, so a failed write cannot leave old bytes that look
    // current.
    cacheValid_ = false;
    if (auto st = port_->write(uint64_t(*addr), bytes); !st) return st;
    // Read-back happens only for a register declared readable. Bytes whose mask byte is 0 are
    // ignored, and the bits set in a mask byte are compared.
    if (cx.verify && readable(declared_)) {
        std::vector<uint8_t> back(bytes.size());
        if (auto st = port_->read(uint64_t(*addr), back); !st) return st;
        for (size_t i = 0; i < bytes.size(); ++i) {
            const uint8_t m = mask.empty() ? 0xFF : mask[i];
            if ((back[i] & m) != (bytes[i] & m)) {
                // On a mismatch the cache takes what the device actually holds, so the next read
                // returns that value without going to the port.
                cache_ = back;
                cacheAddress_ = uint64_t(*addr);
                cacheValid_ = caching_ != CachingMode::NoCache;
                return Error{Code::VerifyFailed, errorPrefix() + "the device kept another value (byte " +
                                                     std::to_string(i) + " reads back " + std::to_string(back[i]) +
                                                     ", " + std::to_string(bytes[i]) + " was written)"};
            }
        }
    }
    // Under WriteAround or NoCache the cache stays invalid, so the next read goes to the device.
    if (caching_ == CachingMode::WriteThrough) {
        cache_.assign(bytes.begin(), bytes.end());
        cacheAddress_ = uint64_t(*addr);
        cacheValid_ = true;
    }
    return {};
}

Status RegisterNode::getBytes(Context &cx, std::span<uint8_t> out) const {
    auto b = fetch(cx);
    if (!b) return b.error();
    // A shorter out receives the leading bytes; any bytes of out beyond the register are left
    // untouched.
    const size_t n = std::min(out.size(), b->size());
    if (n) std::memcpy(out.data(), b->data(), n);
    return {};
}

Status RegisterNode::setBytes(Context &cx, std::span<const uint8_t> in) {
    auto len = getLength(cx);
    if (!len) return len.error();
    if (in.size() > size_t(*len))
        return Error{Code::OutOfRange, errorPrefix() + std::to_string(in.size()) + " bytes do not fit the register of " +
                                           std::to_string(*len)};
    // A full-length write goes straight to store with an empty mask, so every byte is verified.
    if (in.size() == size_t(*len)) return store(cx, in);
    // A shorter write keeps the rest of the register as the device holds it.
    auto cur = fetch(cx);
    std::vector<uint8_t> whole;
    // The bytes are copied out because store replaces cache_, which the span points into. If the
    // read fails, e.g. on a write-only register, the rest is filled with zeros. For example,
    // writing {AA,BB} to a 4-byte register sends {AA,BB,c2,c3} with mask {FF,FF,00,00}.
    if (cur) whole.assign(cur->begin(), cur->end());
    else whole.assign(size_t(*len), 0);
    std::copy(in.begin(), in.end(), whole.begin());
    std::vector<uint8_t> mask(whole.size(), 0);
    std::fill(mask.begin(), mask.begin() + in.size(), 0xFF);
    return store(cx, whole, mask);
}

}  // namespace nodemap::detail
