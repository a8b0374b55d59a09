// CIni: the options-file class over the profile-file functions.
#include "shared/ini.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <strings.h>

#include "platform/profile.h"

namespace {
// GetInt, GetBool and GetDouble cut the stored text to this many characters before parsing.
constexpr size_t kNumberChars = 64;  // only the first 64 characters of a number are looked at
// GetBinary decodes at most this many bytes, and WriteBinary always writes exactly this many, as
// 88 hex digits.
constexpr int kBinaryBytes = 44;
constexpr const char *kCalibrationSection = "Calibration Variable";

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }
// Expects a digit already checked by isHexDigit; or-ing 0x20 lowercases a letter, so 'B' becomes
// 'b' and yields 11.
int hexValue(char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }
}  // namespace

// With a null path, path_ stays unset, so every reader returns its default and every writer
// returns false.
CIni::CIni(const char *path) {
    if (path) path_ = path;
}

CIni::~CIni() = default;

// A null section or key, or an unset path, returns the fallback without reading the file; a null
// default becomes "".
std::string CIni::ReadString(const char *section, const char *key, const char *defaultValue) const {
    const char *fallback = defaultValue ? defaultValue : "";
    if (!section || !key || !path_) return fallback;
    return platform::profile::getString(*path_, section, key, fallback);
}

std::string CIni::GetString(const char *section, const char *key, const char *defaultValue) const {
    return ReadString(section, key, defaultValue);
}

int CIni::GetInt(const char *section, const char *key, int defaultValue) const {
    std::string text = ReadString(section, key).substr(0, kNumberChars);
    // Only empty text returns the default; text that is not a number, such as "abc", gives 0 from
    // strtoul.
    if (text.empty()) return defaultValue;
    return static_cast<int>(std::strtoul(text.c_str(), nullptr, 10));
}

int CIni::GetBool(const char *section, const char *key, int defaultValue) const {
    std::string text = ReadString(section, key).substr(0, kNumberChars);
    if (text.empty()) return defaultValue;
    // "true" or "yes" in any case give 1; other text gives 1 only for a nonzero leading integer,
    // so "no" gives 0.
    if (strcasecmp(text.c_str(), "true") == 0 || strcasecmp(text.c_str(), "yes") == 0) return 1;
    return std::strtol(text.c_str(), nullptr, 10) != 0 ? 1 : 0;
}

// Always reads kCalibrationSection; from_chars rejects leading blanks and '+', so those are
// skipped first.
double CIni::GetDouble(const char *key, double defaultValue) const {
    std::string text = ReadString(kCalibrationSection, key).substr(0, kNumberChars);
    if (text.empty()) return defaultValue;
    // Independent of the process locale (a GUI may switch to one with a decimal comma).
    const char *p = text.c_str();
    while (*p == ' ' || *p == '\t') ++p;
    if (*p == '+') ++p;
    double value = 0.0;
    auto r = std::from_chars(p, text.c_str() + text.size(), value);
    // A parse stops at the first foreign character without failing, so "1,5" gives 1.0; text with
    // no number gives 0.0, not the default.
    return r.ec == std::errc() ? value : 0.0;
}

bool CIni::WriteInt(const char *section, const char *key, int value) const {
    if (!section || !key || !path_) return false;
    return platform::profile::writeString(*path_, section, key, std::to_string(value)).has_value();
}

bool CIni::WriteDouble(const char *key, double value) const {
    if (!key || !path_) return false;
    char text[400];
    // Fixed notation with six decimals writes 0.1 as "0.100000"; 400 characters hold even the
    // largest double.
    auto r = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 6);
    if (r.ec != std::errc()) return false;
    return platform::profile::writeString(*path_, kCalibrationSection, key, std::string_view(text, r.ptr - text))
        .has_value();
}

// The whole text must be hex digits or 0 is returned; an odd final digit is checked but not
// decoded.
int CIni::GetBinary(const char *section, const char *key, uint8_t *buffer) const {
    std::string text = ReadString(section, key);
    const size_t pairs = text.size() / 2;
    if (pairs == 0) return 0;
    for (char c : text)
        if (!isHexDigit(c)) return 0;
    // A null buffer returns the full pair count, so 90 digits give 45, while decoding stops at 44
    // bytes.
    if (!buffer) return static_cast<int>(pairs);
    const size_t n = pairs < size_t(kBinaryBytes) ? pairs : size_t(kBinaryBytes);
    for (size_t i = 0; i < n; ++i) buffer[i] = uint8_t(hexValue(text[2 * i]) << 4 | hexValue(text[2 * i + 1]));
    return static_cast<int>(n);
}

bool CIni::WriteBinary(const char *section, const char *key, const uint8_t *bytes44) const {
    if (!section || !key || !bytes44 || !path_) return false;
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text(2 * kBinaryBytes, '0');
    for (int i = 0; i < kBinaryBytes; ++i) {
        // Upper-case digits, high nibble first: byte 0x3C becomes "3C".
        text[2 * i] = kDigits[bytes44[i] >> 4];
        text[2 * i + 1] = kDigits[bytes44[i] & 0x0F];
    }
    return platform::profile::writeString(*path_, section, key, text).has_value();
}

bool CIni::IsFileExist() const {
    if (!path_) return false;
    std::error_code ec;
    return std::filesystem::exists(*path_, ec);
}

int CIni::GetSectionNamesLength() const {
    // The length of the zero-separated name list (each name and its zero) plus 2.
    size_t length = 0;
    if (path_)
        for (const std::string &name : platform::profile::sectionNames(*path_)) length += name.size() + 1;
    // E.g. sections "A" and "Bc" give 2 + 3 + 2 = 7.
    return static_cast<int>(length + 2);
}

int CIni::IsSectionExist(const char *section) const {
    if (!section) return 0;
    std::string list;
    if (path_)
        for (const std::string &name : platform::profile::sectionNames(*path_)) {
            list += name;
            list += '\0';
        }
    // The final zero ends the list even when it has no sections, so the search stops.
    list += '\0';
    // The search returns 0 when found, which this maps to 1.
    return FindInMultiString(list.c_str(), &CIni::CompareNoCase, section) == 0 ? 1 : 0;
}

// Returns 0 when a zero-separated entry matches and 1 otherwise or for null input; a null compare
// falls back to case-insensitive.
int CIni::FindInMultiString(const char *list, int (*compare)(const char *, const char *), const char *name) {
    if (!list || !name) return 1;
    if (!compare) compare = &CIni::CompareNoCase;
    for (const char *entry = list; *entry; entry += std::strlen(entry) + 1)
        if (compare(entry, name) == 0) return 0;
    return 1;
}

// Null counts as empty text; returns 0 when equal, ignoring case.
int CIni::CompareNoCase(const char *a, const char *b) { return strcasecmp(a ? a : "", b ? b : "") != 0 ? 1 : 0; }

int CIni::IsReadyZoneKeyExist(const char *key) const {
    if (!key) return 0;
    // A stored value equal to kSentinel counts as missing.
    return ReadString("MaxReadyZone_Offset", key, kSentinel) != kSentinel ? 1 : 0;
}

int CIni::IsKeyExist() const { return ReadString("ChildWindow", "SaveScrollPos", kSentinel) != kSentinel ? 1 : 0; }
