// FuzzInput: takes numbers and slices off the front of a fuzzer's input; past its end everything reads 0 or empty.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

namespace fuzz {

class FuzzInput {
public:
    FuzzInput(const uint8_t *data, size_t size) : p_(data), n_(size) {}

    bool empty() const { return n_ == 0; }
    size_t left() const { return n_; }

    template <class T>
    T take() {
        T v{};
        const size_t k = std::min(sizeof v, n_);
        std::memcpy(&v, p_, k);
        p_ += k;
        n_ -= k;
        return v;
    }
    bool flag() { return take<uint8_t>() & 1; }
    /// Up to `max` bytes; their count is taken first (16 bits).
    std::span<const uint8_t> slice(size_t max = 65535) {
        const size_t want = std::min<size_t>(take<uint16_t>(), max);
        return rest(want);
    }
    /// What is left, or up to `max` of it.
    std::span<const uint8_t> rest(size_t max = SIZE_MAX) {
        const size_t k = std::min(max, n_);
        std::span<const uint8_t> s(p_, k);
        p_ += k;
        n_ -= k;
        return s;
    }
    static std::string_view text(std::span<const uint8_t> s) {
        return {reinterpret_cast<const char *>(s.data()), s.size()};
    }

private:
    const uint8_t *p_;
    size_t n_;
};

}  // namespace fuzz
