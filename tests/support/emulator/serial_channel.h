// The camera's text command channel carried over registers: transmit block in, answer bytes out.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "gev_emulator/emulator.h"

namespace gevemu {

/// A UART behind registers. The host writes a block (a 32-bit length, then the
/// command bytes ending in CR, padded to 4 bytes) and polls a receive count and
/// a receive data register. Each answer is the echoed command line, the value
/// line and the prompt ">". Not thread-safe: the device state's lock guards it.
class SerialChannel {
public:
    SerialChannel(std::string model, std::string version, std::string pieceSerial);

    /// Takes one transmit block; false when it is malformed (nothing is answered).
    bool transmit(std::span<const uint8_t> block);
    /// Bytes waiting to be read.
    uint32_t waiting() const;
    /// Hands out up to `n` waiting bytes (zero-padded to `n`).
    void receive(uint8_t *out, size_t n);

    void setHandler(SerialHandler handler) { handler_ = std::move(handler); }
    void splitNextAnswer() { splitNext_ = true; }
    void setPromptSuppressed(bool suppressed) { promptSuppressed_ = suppressed; }
    uint64_t commands() const { return commands_; }

private:
    std::string answer(const std::string &command);

    std::string model_;
    std::string version_;
    std::string pieceSerial_;
    SerialHandler handler_;
    std::map<std::string, std::string> values_;  // by command word without its get/set letter
    std::deque<uint8_t> rx_;                     // bytes readable now
    std::string held_;                           // second piece of a split answer
    bool splitNext_ = false;
    bool promptSuppressed_ = false;
    uint64_t commands_ = 0;
};

}  // namespace gevemu
