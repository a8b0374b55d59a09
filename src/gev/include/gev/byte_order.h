// Big-endian (network order) loads and stores on byte buffers; GigE Vision fields are all big-endian.
#pragma once

#include <cstdint>
#include <cstring>

namespace gev {

// Each byte is promoted to int before the shift, so bytes 0x12 0x34 give 0x1234; the caller must
// supply at least two readable bytes, and every load and store here likewise assumes its full
// width is present.
inline uint16_t load16(const uint8_t *p) { return uint16_t(p[0] << 8 | p[1]); }
inline uint32_t load24(const uint8_t *p) { return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]; }
inline uint32_t load32(const uint8_t *p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
inline uint64_t load64(const uint8_t *p) { return uint64_t(load32(p)) << 32 | load32(p + 4); }

inline void store16(uint8_t *p, uint16_t v) {
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}
// Only the low 24 bits of v are written; v = 0x01ABCDEF stores AB CD EF.
inline void store24(uint8_t *p, uint32_t v) {
    p[0] = uint8_t(v >> 16);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v);
}
inline void store32(uint8_t *p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}
inline void store64(uint8_t *p, uint64_t v) {
    store32(p, uint32_t(v >> 32));
    store32(p + 4, uint32_t(v));
}

}  // namespace gev
