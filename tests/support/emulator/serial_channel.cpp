// The camera's text command channel carried over registers: transmit block in, answer bytes out.
#include "serial_channel.h"

#include <algorithm>
#include <cstring>

#include "gev/byte_order.h"

namespace gevemu {

namespace {
constexpr uint32_t kMaxCommand = 480;
constexpr uint32_t kRxReportLimit = 256;  // the receive data window before the transmit register
}  // namespace

SerialChannel::SerialChannel(std::string model, std::string version, std::string pieceSerial)
    : model_(std::move(model)), version_(std::move(version)), pieceSerial_(std::move(pieceSerial)) {}

bool SerialChannel::transmit(std::span<const uint8_t> block) {
    if (block.size() < 8) return false;
    // Hosts write the length word in their own byte order; take whichever
    // reading fits the block.
    uint32_t little =
        uint32_t(block[0]) | uint32_t(block[1]) << 8 | uint32_t(block[2]) << 16 | uint32_t(block[3]) << 24;
    uint32_t big = gev::load32(block.data());
    uint32_t length = little;
    if (length == 0 || length > block.size() - 4 || length > kMaxCommand) length = big;
    if (length == 0 || length > block.size() - 4 || length > kMaxCommand) return false;
    std::string text(reinterpret_cast<const char *>(block.data() + 4), length);
    // One command per line; a command without its CR is taken as it stands.
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == '\0'))
        text.pop_back();
    ++commands_;
    std::string value = answer(text);
    std::string first = text + "\r\n";
    std::string rest = value + "\r\n" + (promptSuppressed_ ? "" : ">");
    if (splitNext_) {
        splitNext_ = false;
        rx_.insert(rx_.end(), first.begin(), first.end());
        held_ = rest;
    } else {
        rx_.insert(rx_.end(), held_.begin(), held_.end());
        held_.clear();
        rx_.insert(rx_.end(), first.begin(), first.end());
        rx_.insert(rx_.end(), rest.begin(), rest.end());
    }
    return true;
}

uint32_t SerialChannel::waiting() const {
    return std::min<uint32_t>(uint32_t(rx_.size()), kRxReportLimit);
}

void SerialChannel::receive(uint8_t *out, size_t n) {
    std::memset(out, 0, n);
    size_t take = std::min(n, rx_.size());
    std::copy_n(rx_.begin(), take, out);
    rx_.erase(rx_.begin(), rx_.begin() + long(take));
    // The second piece of a split answer shows up once the first has been read.
    if (rx_.empty() && !held_.empty()) {
        rx_.insert(rx_.end(), held_.begin(), held_.end());
        held_.clear();
    }
}

std::string SerialChannel::answer(const std::string &command) {
    if (handler_) {
        if (auto custom = handler_(command)) return *custom;
    }
    std::string word = command.substr(0, command.find(' '));
    std::string args = command.size() > word.size() ? command.substr(word.size() + 1) : std::string();
    if (word == "gmn") return model_;
    if (word == "gmv" || word == "gfv") return version_;
    if (word == "gct") return "41.5";
    if (word == "gsn") return pieceSerial_;
    // Colour gains are kept per channel: "srg r 1.5" sets red, "grg r" reads it.
    if (word == "srg" || word == "grg") {
        const std::string channel = args.substr(0, args.find(' '));
        if (channel != "r" && channel != "b") return "ERR channel";
        if (word == "grg") {
            auto it = values_.find("rg " + channel);
            return it == values_.end() ? "1.000000" : it->second;
        }
        const size_t blank = args.find(' ');
        if (blank == std::string::npos) return "ERR value";
        values_["rg " + channel] = args.substr(blank + 1);
        return "OK";
    }
    if (word.size() == 3 && (word[0] == 'g' || word[0] == 's')) {
        std::string key = word.substr(1);
        if (word[0] == 's') {
            values_[key] = args;
            return "OK";
        }
        auto it = values_.find(key);
        return it == values_.end() ? "0" : it->second;
    }
    return "ERR unknown command";
}

}  // namespace gevemu
