// PortNode: reads and writes through the connected port or the attached data.
#include "nodes/port_node.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace nodemap::detail {

Status PortNode::link(Linker &l) {
    if (auto st = NodeImpl::link(l); !st) return st;
    if (const auto *p = record_.property("ChunkID")) {
        std::string t = p->value;
        // Neither "0x" nor "0X" is stripped when nothing follows it, so the input "0x" reaches
        // strtoull, which stops at the 'x' and leaves *end nonzero; that input is then refused
        // below.
        if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) t = t.substr(2);
        char *end = nullptr;
        // errno is cleared first so that ERANGE can only come from this strtoull call.
        errno = 0;
        uint64_t v = std::strtoull(t.c_str(), &end, 16);
        // The ChunkID is refused if it is empty, has trailing characters that are not hexadecimal,
        // or is wider than 64 bits; a ChunkID that is accepted makes this a buffer port, so
        // isBufferPort holds and reads take the attached data.
        if (t.empty() || *end || errno == ERANGE)
            return Error{Code::BadDescription, "node " + nodeName() + ": ChunkID \"" + p->value + "\" is not hexadecimal"};
        chunkId_ = v;
    }
    // Only the exact text "Yes" turns swapping on; any other value leaves it off.
    if (const auto *p = record_.property("SwapEndianess")) swap_ = p->value == "Yes";
    return {};
}

Result<AccessMode> PortNode::ownAccess(Context &cx) const {
    // A buffer port with no connected Port is usable (RW) once data is attached and is NA before
    // that; in every other case the port reports RW.
    if (isBufferPort() && !port_) return attached_ ? AccessMode::RW : AccessMode::NA;
    return AccessMode::RW;
}

Status PortNode::read(uint64_t address, std::span<uint8_t> out) const {
    // Attached data takes precedence over a connected Port. A buffer port with no Port also takes
    // this path when nothing is attached, so the caller gets NotAvailable rather than
    // NotConnected.
    if (attached_ || (isBufferPort() && !port_)) {
        if (!attached_) return Error{Code::NotAvailable, errorPrefix() + "no chunk or event data attached"};
        // The address is compared with the data size before the subtraction so that the
        // subtraction cannot wrap; e.g. with 16 bytes attached, reading 8 bytes at address 12
        // fails because 8 > 16 − 12 = 4.
        if (address > data_.size() || out.size() > data_.size() - address)
            return Error{Code::PortIo, errorPrefix() + "read of " + std::to_string(out.size()) + " bytes at " +
                                           std::to_string(address) + " is outside the " +
                                           std::to_string(data_.size()) + " bytes attached"};
        if (!out.empty()) std::memcpy(out.data(), data_.data() + address, out.size());
        return {};
    }
    if (!port_) return Error{Code::NotConnected, errorPrefix() + "no port is connected"};
    Status st = port_->read(address, out);
    // Errors from the Port keep their text; a zero code is replaced by PortIo so the failure still
    // carries a code.
    if (!st) return Error{st.error().code ? st.error().code : int(Code::PortIo), st.error().text};
    return {};
}

Status PortNode::write(uint64_t address, std::span<const uint8_t> in) {
    if (attached_ || (isBufferPort() && !port_)) {
        if (!attached_) return Error{Code::NotAvailable, errorPrefix() + "no chunk or event data attached"};
        if (address > data_.size() || in.size() > data_.size() - address)
            return Error{Code::PortIo, errorPrefix() + "write outside the attached data"};
        // The write changes this node's own copy, since attach copied the caller's bytes into
        // data_.
        if (!in.empty()) std::memcpy(data_.data() + address, in.data(), in.size());
        return {};
    }
    if (!port_) return Error{Code::NotConnected, errorPrefix() + "no port is connected"};
    Status st = port_->write(address, in);
    if (!st) return Error{st.error().code ? st.error().code : int(Code::PortIo), st.error().text};
    return {};
}

}  // namespace nodemap::detail
