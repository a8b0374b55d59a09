// Text forms of feature values.
#include "feature_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace KTSDK::detail {

namespace {
// Converts feature values between numbers and text: integers as plain decimal, floats narrowed to
// single precision and printed with seven decimals, and parsers that trim blanks and reject text
// not wholly consumed.
std::string_view trimmed(std::string_view t) {
    auto blank = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    };
    while (!t.empty() && blank(t.front()))
        t.remove_prefix(1);
    while (!t.empty() && blank(t.back()))
        t.remove_suffix(1);
    return t;
}
}  // namespace

std::string formatInteger(int64_t value) {
    return std::to_string(value);
}

std::string formatFloat(double value) {
    char text[400];
    // Narrowing to float first means 0.1 prints as "0.1000000", though float holds 0.10000000149.
    std::snprintf(text, sizeof text, "%.7f", double(static_cast<float>(value)));
    return text;
}

std::optional<int64_t> parseInteger(std::string_view text) {
    std::string_view t = trimmed(text);
    // from_chars takes no '+', so one is stripped here; "++5" or a lone "+" gives nothing.
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    if (t.empty() || t.front() == '+') return std::nullopt;
    int64_t v = 0;
    auto r = std::from_chars(t.data(), t.data() + t.size(), v, 10);
    if (r.ec != std::errc() || r.ptr != t.data() + t.size()) return std::nullopt;
    return v;
}

std::optional<double> parseFloat(std::string_view text) {
    std::string t(trimmed(text));
    if (t.empty()) return std::nullopt;
    char *end = nullptr;
    double v = std::strtod(t.c_str(), &end);
    // Rejects trailing text, and also "inf", "nan" and overflow to infinity.
    if (end != t.c_str() + t.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

}  // namespace KTSDK::detail
