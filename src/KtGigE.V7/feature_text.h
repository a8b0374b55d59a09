// Text forms of feature values as they cross the SDK: integers, floats, booleans.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace KTSDK::detail {

/// Signed decimal, no leading zeros or blanks.
std::string formatInteger(int64_t value);
/// The value converted to single precision, fixed with seven decimals ("%.7f").
std::string formatFloat(double value);

/// A whole decimal number: leading and trailing blanks allowed, an optional
/// sign, digits only, within 64 bits. Anything else (empty, "12abc", "0x10")
/// is no number.
std::optional<int64_t> parseInteger(std::string_view text);
/// A decimal floating-point text (strtod's forms, blanks around allowed),
/// finite; anything else is no number.
std::optional<double> parseFloat(std::string_view text);

}  // namespace KTSDK::detail
