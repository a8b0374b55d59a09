// Small text helpers of the SDK.
#include "text_util.h"

#include <charconv>
#include <cstring>

namespace KTSDK::detail {

// A null or zero-size destination is left untouched; a null source gives an empty string; strnlen
// stops at size - 1, so "abcdef" copied into 4 bytes becomes "abc".
void copyText(char *to, size_t size, const char *from) {
    if (!to || size == 0) return;
    size_t n = from ? strnlen(from, size - 1) : 0;
    if (n) std::memcpy(to, from, n);
    to[n] = '\0';
}

// Empty fields are kept: "a..b" gives "a", "", "b", and an empty text gives one empty part; the
// result always has one more part than there are separators.
std::vector<std::string> split(const std::string &text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return parts;
}

unsigned long parseDottedQuad(const std::string &text) {
    std::vector<std::string> parts = split(text, '.');
    unsigned long value = 0;
    // Only the first four parts count; a part not starting with digits becomes 0, and text after
    // leading digits is ignored, e.g. "10.0.x.5" gives 0x0A000005.
    for (size_t i = 0; i < 4; ++i) {
        long part = 0;
        if (i < parts.size()) {
            const std::string &p = parts[i];
            auto r = std::from_chars(p.data(), p.data() + p.size(), part);
            if (r.ec != std::errc()) part = 0;
        }
        value += static_cast<unsigned long>(part) << (8 * (3 - i));
    }
    return value;
}

uint32_t parseIpv4Limited(const std::string &text) {
    std::vector<std::string> parts = split(text, '.');
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i) {
        long part = 0;
        if (i < parts.size()) {
            const std::string &p = parts[i];
            auto r = std::from_chars(p.data(), p.data() + p.size(), part);
            if (r.ec != std::errc() || part < 0) part = 0;
        }
        if (part > 255) part = 255;
        value |= uint32_t(part) << (8 * (3 - i));
    }
    return value;
}

std::string interfaceIdOfText(const std::string &text) {
    if (text.find("ID:") == std::string::npos) return text;
    // Split at blanks and colons; the word after "ID" is the interface ID.
    std::vector<std::string> words;
    std::string word;
    for (char c : text) {
        if (c == ' ' || c == ':') {
            if (!word.empty()) words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty()) words.push_back(word);
    // E.g. "Eth ID:abc name" splits into Eth, ID, abc and name and returns abc; if "ID" is the
    // last word, the whole text comes back.
    for (size_t i = 0; i + 1 < words.size(); ++i)
        if (words[i] == "ID") return words[i + 1];
    return text;
}

std::string interfaceIdOfRecordName(const std::string &name) {
    // The first word runs up to the first blank, or is the whole name when there is none.
    std::string first = name.substr(0, name.find(' '));
    if (first.size() <= 3) return {};
    // The first three characters are dropped without checking them; for example,
    // "ID:0123456789ABCDEFGH x" gives "0123456789ABCDE".
    return first.substr(3, 15);
}

}  // namespace KTSDK::detail
