// The values file of one key-store key: writing it, and reading it back with every byte checked.
#include "key_file.h"

#include <optional>

namespace platform::detail {
namespace fs = std::filesystem;
using shared::Error;
using shared::Result;

namespace {

// Turns a KeyFile into line-based text and parses that text back. Serialization writes the magic
// line, the name line and one line per value, then appends a checksum line with the FNV-1a 64 hash
// of everything before it. Parsing first finds and verifies that checksum and only then walks the
// lines, so any damage fails the whole parse rather than giving a partial key. Text fields go
// through encodeField/decodeField and binary data through encodeHex/decodeHex; both kinds of field
// start with ':'.
constexpr const char *kMagic = "quillon-key 1";

// Returns -1 for any non-hex character so callers can reject the field; both letter cases are
// accepted, while hexDigit only writes upper case.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Keeps printable ASCII other than space and '%', and writes every other byte as '%' plus two hex
// digits, so a field never holds a space or newline and splitting lines on spaces stays
// unambiguous. Example: "a b" becomes ":a%20b", and an empty text becomes ":" alone.
std::string encodeField(std::string_view text) {
    std::string out = ":";
    for (unsigned char c : text) {
        if (c > 0x20 && c < 0x7f && c != '%') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            // hexDigit masks to the low four bits, so c >> 4 gives the high nibble and c the low
            // one.
            out += hexDigit(c >> 4);
            out += hexDigit(c);
        }
    }
    return out;
}

std::optional<std::string> decodeField(std::string_view field) {
    if (field.empty() || field[0] != ':') return std::nullopt;
    std::string out;
    for (size_t i = 1; i < field.size(); ++i) {
        if (field[i] != '%') {
            out += field[i];
            continue;
        }
        // A '%' needs two more characters: for ":%4" (size 3, i = 1), i + 2 is 3, which is not
        // below the size, so the truncated escape is rejected.
        if (i + 2 >= field.size()) return std::nullopt;
        int hi = hexValue(field[i + 1]), lo = hexValue(field[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return out;
}

std::string encodeHex(std::string_view bytes) {
    std::string out = ":";
    for (unsigned char c : bytes) {
        out += hexDigit(c >> 4);
        out += hexDigit(c);
    }
    return out;
}

std::optional<std::string> decodeHex(std::string_view field) {
    // After the ':' the digit count must be even because each byte is two digits; ":" alone
    // decodes to empty data.
    if (field.empty() || field[0] != ':' || (field.size() - 1) % 2 != 0) return std::nullopt;
    std::string out;
    for (size_t i = 1; i < field.size(); i += 2) {
        int hi = hexValue(field[i]), lo = hexValue(field[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
    }
    return out;
}

// 64-bit FNV-1a: start from the offset basis, then for each byte xor it in and multiply by the FNV
// prime, wrapping modulo 2^64.
uint64_t fnv1a(std::string_view data) {
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : data) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

// Fills from the right one nibble at a time, so the result is always exactly 16 upper-case digits
// with leading zeros kept; the checksum line is therefore 17 bytes including its newline.
std::string checksumText(uint64_t h) {
    std::string out(16, '0');
    for (int i = 15; i >= 0; --i, h >>= 4)
        out[i] = hexDigit(static_cast<unsigned>(h));
    return out;
}

}  // namespace

std::string serializeKeyFile(const KeyFile &key) {
    // The body is built separately because the checksum must cover exactly these bytes, magic line
    // included, and nothing of its own line.
    std::string body = std::string(kMagic) + "\nname " + encodeField(key.name) + "\n";
    for (const KeyValue &v : key.values) {
        switch (v.type) {
        case KeyValueType::Dword:
            body += "dword " + encodeField(v.name) + " " + std::to_string(v.dword) + "\n";
            break;
        case KeyValueType::String:
            body += "string " + encodeField(v.name) + " " + encodeField(v.data) + "\n";
            break;
        case KeyValueType::Qword:
            body += "qword " + encodeField(v.name) + " " + std::to_string(v.qword) + "\n";
            break;
        case KeyValueType::Binary:
            body += "binary " + encodeField(v.name) + " " + encodeHex(v.data) + "\n";
            break;
        }
    }
    return body + "checksum " + checksumText(fnv1a(body)) + "\n";
}

namespace {

Error corrupt(const fs::path &file, std::string_view why) {
    return Error(KeyStoreCode::Io, "corrupt key file " + file.string() + ": " + std::string(why));
}

// Splits on single spaces without collapsing them: "a  b" gives "a", "", "b", while "a " gives
// just "a" because the loop stops once the remainder is empty.
std::vector<std::string_view> splitFields(std::string_view line) {
    std::vector<std::string_view> fields;
    while (!line.empty()) {
        size_t sp = line.find(' ');
        fields.push_back(line.substr(0, sp));
        if (sp == std::string_view::npos) break;
        line.remove_prefix(sp + 1);
    }
    return fields;
}

}  // namespace

Result<KeyFile> parseKeyFile(std::string_view text, const fs::path &file) {
    // rfind takes the last "checksum " in the text, and it must begin the text or follow a
    // newline, so it is a line of its own.
    const size_t sumAt = text.rfind("checksum ");
    if (sumAt == std::string_view::npos || (sumAt != 0 && text[sumAt - 1] != '\n'))
        return corrupt(file, "no checksum");
    std::string_view sumLine = text.substr(sumAt + 9);
    // 9 is the length of "checksum "; what follows must be exactly 16 digits and a newline with
    // nothing after it, equal to the hash of every byte before the line.
    if (sumLine.size() != 17 || sumLine[16] != '\n' ||
        sumLine.substr(0, 16) != checksumText(fnv1a(text.substr(0, sumAt))))
        return corrupt(file, "checksum mismatch");
    std::string_view body = text.substr(0, sumAt);

    KeyFile key;
    bool first = true, named = false;
    // Each body line, the last included, must end in '\n', and the first line must be the magic
    // line.
    while (!body.empty()) {
        size_t nl = body.find('\n');
        if (nl == std::string_view::npos) return corrupt(file, "unterminated line");
        std::string_view line = body.substr(0, nl);
        body.remove_prefix(nl + 1);
        if (first) {
            if (line != kMagic) return corrupt(file, "unknown format");
            first = false;
            continue;
        }
        auto f = splitFields(line);
        // Only the first two-field name line sets the key name; a second one fails the three-field
        // check below as a bad line.
        if (f.size() == 2 && f[0] == "name" && !named) {
            auto name = decodeField(f[1]);
            if (!name) return corrupt(file, "bad key name");
            key.name = *name;
            named = true;
            continue;
        }
        if (f.size() != 3) return corrupt(file, "bad line");
        KeyValue v;
        auto name = decodeField(f[1]);
        if (!name) return corrupt(file, "bad value name");
        v.name = *name;
        if (f[0] == "dword") {
            v.type = KeyValueType::Dword;
            // At most 10 digits keeps the running value well inside uint64_t; the range test
            // follows. Example: "4294967296" has 10 digits but exceeds 0xFFFFFFFF and is rejected.
            if (f[2].empty() || f[2].size() > 10) return corrupt(file, "bad DWORD");
            uint64_t n = 0;
            for (char c : f[2]) {
                if (c < '0' || c > '9') return corrupt(file, "bad DWORD");
                n = n * 10 + static_cast<uint64_t>(c - '0');
            }
            if (n > 0xFFFFFFFFull) return corrupt(file, "bad DWORD");
            v.dword = static_cast<uint32_t>(n);
        } else if (f[0] == "qword") {
            v.type = KeyValueType::Qword;
            if (f[2].empty() || f[2].size() > 20) return corrupt(file, "bad QWORD");
            uint64_t n = 0;
            for (char c : f[2]) {
                const uint64_t digit = uint64_t(c - '0');
                // The test fires before n * 10 + digit can wrap: with n = 1844674407370955161,
                // digit 5 passes and digit 6 fails, since UINT64_MAX is 18446744073709551615.
                if (c < '0' || c > '9' || n > (UINT64_MAX - digit) / 10) return corrupt(file, "bad QWORD");
                n = n * 10 + digit;
            }
            v.qword = n;
        } else if (f[0] == "string") {
            v.type = KeyValueType::String;
            auto data = decodeField(f[2]);
            if (!data) return corrupt(file, "bad string");
            v.data = std::move(*data);
        } else if (f[0] == "binary") {
            v.type = KeyValueType::Binary;
            auto data = decodeHex(f[2]);
            if (!data) return corrupt(file, "bad binary");
            v.data = std::move(*data);
        } else {
            return corrupt(file, "unknown value type");
        }
        key.values.push_back(std::move(v));
    }
    // A text that is only a checksum line has no magic line and is rejected here even when its
    // checksum matches.
    if (first) return corrupt(file, "empty");
    return key;
}

}  // namespace platform::detail
