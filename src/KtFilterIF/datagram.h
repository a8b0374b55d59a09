// Datagram: the UDP payload of one received stream packet, whole or in pieces.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace ktfilter {

/// A datagram as a receive path hands it over: one piece from a socket, up
/// to kMaxParts from AF_XDP frames (a jumbo packet spans several). The bytes
/// belong to the receive path and stay valid for one call only.
struct Datagram {
    static constexpr int kMaxParts = 8;
    const uint8_t *part[kMaxParts] = {};
    size_t partLength[kMaxParts] = {};
    int parts = 0;
    size_t length = 0;  // sum of the part lengths

    static Datagram whole(const uint8_t *data, size_t length) {
        Datagram d;
        d.part[0] = data;
        d.partLength[0] = length;
        d.parts = 1;
        d.length = length;
        return d;
    }

    /// Copies `n` bytes from `offset` on to `out`; the caller keeps offset + n within the length.
    void copyOut(size_t offset, uint8_t *out, size_t n) const {
        for (int i = 0; i < parts && n > 0; ++i) {
            if (offset >= partLength[i]) {
                offset -= partLength[i];
                continue;
            }
            const size_t k = std::min(n, partLength[i] - offset);
            std::memcpy(out, part[i] + offset, k);
            out += k;
            n -= k;
            offset = 0;
        }
    }
};

}  // namespace ktfilter
