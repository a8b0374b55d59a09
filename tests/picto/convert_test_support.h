// Test side of the pixel-format converters: packers written from the formats' definitions, frames and guards.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace converttest {

/// PFNC "p" packing: one bit stream, least significant bit first; sample i
/// fills bits [i x bits, (i + 1) x bits).
inline std::vector<uint8_t> packLsbFirst(const std::vector<uint16_t> &samples, int bits) {
    std::vector<uint8_t> out((samples.size() * size_t(bits) + 7) / 8, 0);
    size_t bit = 0;
    for (uint16_t s : samples)
        for (int b = 0; b < bits; ++b, ++bit)
            if (s >> b & 1) out[bit / 8] |= uint8_t(1u << (bit % 8));
    return out;
}

/// Most significant bit first: sample i's top bit is the first of its bits in
/// the stream, and the stream fills each byte from bit 7 down.
inline std::vector<uint8_t> packMsbFirst(const std::vector<uint16_t> &samples, int bits) {
    std::vector<uint8_t> out((samples.size() * size_t(bits) + 7) / 8, 0);
    size_t bit = 0;
    for (uint16_t s : samples)
        for (int b = bits - 1; b >= 0; --b, ++bit)
            if (s >> b & 1) out[bit / 8] |= uint8_t(0x80u >> (bit % 8));
    return out;
}

/// GigE Vision Mono10Packed / Mono12Packed: per pair, byte 0 and byte 2 the
/// top 8 bits of the first and the second sample; byte 1 the low bits, of the
/// first in bits 1..0 (10-bit) or 3..0 (12-bit), of the second in bits 5..4 or
/// 7..4. An odd last sample takes bytes 0 and 1 of its pair only.
inline std::vector<uint8_t> packGigE(const std::vector<uint16_t> &samples, int bits) {
    const int low = bits - 8;
    std::vector<uint8_t> out((samples.size() * 3 + 1) / 2, 0);
    for (size_t i = 0; i < samples.size(); ++i) {
        uint8_t *g = &out[i / 2 * 3];
        const unsigned s = samples[i];
        if (i % 2 == 0) {
            g[0] = uint8_t(s >> low);
            g[1] |= uint8_t(s & ((1u << low) - 1));
        } else {
            g[2] = uint8_t(s >> low);
            g[1] |= uint8_t((s & ((1u << low) - 1)) << 4);
        }
    }
    return out;
}

/// 16-bit samples as the bytes of a little-endian frame.
inline std::vector<uint8_t> bytesOf(const std::vector<uint16_t> &samples) {
    std::vector<uint8_t> out(samples.size() * 2);
    for (size_t i = 0; i < samples.size(); ++i) {
        out[2 * i] = uint8_t(samples[i]);
        out[2 * i + 1] = uint8_t(samples[i] >> 8);
    }
    return out;
}

inline std::vector<uint16_t> randomSamples(size_t n, int bits, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<uint32_t> d(0, (1u << bits) - 1);
    std::vector<uint16_t> v(n);
    for (auto &s : v)
        s = uint16_t(d(rng));
    return v;
}

inline std::vector<uint8_t> randomBytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto &b : v)
        b = uint8_t(rng());
    return v;
}

/// A result buffer with guard bytes on both sides of `size` bytes; a
/// converter may write inside only.
class Guarded {
public:
    static constexpr uint8_t kGuard = 0xA5;
    static constexpr size_t kMargin = 64;
    /// The result bytes start as `fill`.
    explicit Guarded(size_t size, uint8_t fill = kGuard) : bytes_(size + 2 * kMargin, kGuard), size_(size) {
        std::fill(bytes_.begin() + long(kMargin), bytes_.begin() + long(kMargin + size), fill);
    }
    template <class T = uint8_t> T *data() { return reinterpret_cast<T *>(bytes_.data() + kMargin); }
    std::vector<uint8_t> contents() const {
        return {bytes_.begin() + kMargin, bytes_.begin() + long(kMargin + size_)};
    }
    bool guardsIntact() const {
        for (size_t i = 0; i < bytes_.size(); ++i)
            if ((i < kMargin || i >= kMargin + size_) && bytes_[i] != kGuard) return false;
        return true;
    }

private:
    std::vector<uint8_t> bytes_;
    size_t size_;
};

/// A source of exactly `bytes` bytes on the heap, so that the address
/// sanitizer reports a read past its end.
class ExactSource {
public:
    explicit ExactSource(const std::vector<uint8_t> &bytes, size_t size)
        : data_(new uint8_t[size == 0 ? 1 : size]), size_(size) {
        std::memcpy(data_, bytes.data(), std::min(size, bytes.size()));
    }
    ~ExactSource() { delete[] data_; }
    ExactSource(const ExactSource &) = delete;
    ExactSource &operator=(const ExactSource &) = delete;
    const uint8_t *bytes() const { return data_; }
    const uint16_t *words() const { return reinterpret_cast<const uint16_t *>(data_); }
    size_t size() const { return size_; }

private:
    uint8_t *data_;
    size_t size_;
};

}  // namespace converttest
