// MemoryPort.
#include "nodemap/memory_port.h"

#include <cstring>
#include <string>

namespace nodemap {

// Checks the whole span [address, address + n) against the stored bytes without wrapping: it first
// requires address >= base_, then the offset to be at most the size, and only then subtracts.
// Example: base_ 0x1000 and 16 bytes, so at 0x100C n = 4 fits and n = 5 does not; n = 0 at offset
// 16 also passes.
bool MemoryPort::inside(uint64_t address, size_t n) const {
    return address >= base_ && address - base_ <= bytes_.size() && n <= bytes_.size() - (address - base_);
}

// The read counter rises on every call, including calls that fail. The failing_ check comes before
// the bounds check, so a lost device reports that error even for a bad address.
Status MemoryPort::read(uint64_t address, std::span<uint8_t> out) {
    std::lock_guard lock(mutex_);
    ++reads_;
    if (failing_) return Error{Code::PortIo, "memory port: device lost"};
    // The message gives the requested size and the address in hex.
    if (!inside(address, out.size()))
        return Error{Code::PortIo, "memory port: read of " + std::to_string(out.size()) + " bytes at 0x" +
                                       [&] { char b[20]; std::snprintf(b, sizeof b, "%llx", (unsigned long long)address); return std::string(b); }() +
                                       " is outside the memory"};
    // memcpy is skipped for an empty span, whose data pointer may be null.
    if (!out.empty()) std::memcpy(out.data(), bytes_.data() + (address - base_), out.size());
    return {};
}

// Mirrors read: the counter rises on every call, and failing_ wins over a bad range.
Status MemoryPort::write(uint64_t address, std::span<const uint8_t> in) {
    std::lock_guard lock(mutex_);
    ++writes_;
    if (failing_) return Error{Code::PortIo, "memory port: device lost"};
    if (!inside(address, in.size()))
        return Error{Code::PortIo, "memory port: write of " + std::to_string(in.size()) + " bytes outside the memory"};
    if (!in.empty()) std::memcpy(bytes_.data() + (address - base_), in.data(), in.size());
    return {};
}

// Test-side write that changes neither counter and ignores failing_; a range outside the memory is
// dropped silently.
void MemoryPort::poke(uint64_t address, std::span<const uint8_t> in) {
    std::lock_guard lock(mutex_);
    if (inside(address, in.size()) && !in.empty()) std::memcpy(bytes_.data() + (address - base_), in.data(), in.size());
}

// Most significant byte first: 0x11223344 is stored as 11 22 33 44.
void MemoryPort::poke32be(uint64_t address, uint32_t v) {
    const uint8_t b[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
    poke(address, b);
}

// Least significant byte first: 0x11223344 is stored as 44 33 22 11.
void MemoryPort::poke32le(uint64_t address, uint32_t v) {
    const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    poke(address, b);
}

// Gives 0 when the four bytes lie outside the memory, the same result as four stored zero bytes.
uint32_t MemoryPort::peek32be(uint64_t address) const {
    auto b = peek(address, 4);
    return b.size() == 4 ? uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3] : 0;
}

// Returns a copy under the lock; an out-of-range request yields an empty vector, as does n = 0.
std::vector<uint8_t> MemoryPort::peek(uint64_t address, size_t n) const {
    std::lock_guard lock(mutex_);
    if (!inside(address, n)) return {};
    auto b = bytes_.begin() + std::ptrdiff_t(address - base_);
    return std::vector<uint8_t>(b, b + std::ptrdiff_t(n));
}

size_t MemoryPort::reads() const {
    std::lock_guard lock(mutex_);
    return reads_;
}
size_t MemoryPort::writes() const {
    std::lock_guard lock(mutex_);
    return writes_;
}
// Only read and write check this flag; poke and peek keep working while it is set.
void MemoryPort::setFailing(bool failing) {
    std::lock_guard lock(mutex_);
    failing_ = failing;
}

}  // namespace nodemap
