// CMyPortImpl: register access of a node map through a transport handle.
#include "kortoops/my_port_impl.h"

#include <cstdio>

// With the ignore flag set, the result is success and no text is built. The address is cut to its
// low 32 bits: 0x100000A00 prints as Address(0x00000A00). Length is the size that was requested,
// not what the transport reported.
nodemap::Status CMyPortImpl::failure(GC_ERROR code, uint64_t address, size_t length) const {
    if (errorIgnore_.load()) return {};
    char text[96];
    std::snprintf(text, sizeof text, "Address(0x%08X) Length(%d) ErrCode(%d)", unsigned(address & 0xFFFFFFFFu),
                  int(length), int(code));
    return nodemap::Error{int(code), text};
}

nodemap::Status CMyPortImpl::read(uint64_t address, std::span<uint8_t> out) {
    size_t size = out.size();
    // Only the return code decides the outcome; the count the transport writes back into size is
    // not checked.
    GC_ERROR err = calls_.readPort(handle_, address, out.data(), &size);
    if (err != GC_ERR_SUCCESS) return failure(err, address, out.size());
    return {};
}

nodemap::Status CMyPortImpl::write(uint64_t address, std::span<const uint8_t> in) {
    size_t size = in.size();
    // As with read, a short write that returns success counts as success.
    GC_ERROR err = calls_.writePort(handle_, address, in.data(), &size);
    if (err != GC_ERR_SUCCESS) return failure(err, address, in.size());
    return {};
}
