// The decimal and field readers of the maintenance pages' text files.
#pragma once

#include "shared/export.h"

#include <optional>
#include <string>
#include <string_view>

namespace servicebench {

/// A decimal integer with an optional leading sign; blanks before and after the number are allowed. Any
/// other character, an empty number or a value beyond int refuses the text.
QS_EXPORT std::optional<int> ParseDecimalInt(std::string_view text);

/// A decimal number with at most one point and an optional leading sign; an empty text gives 0. Digits
/// are weighed by their place (the power in double, the sum in float). Other characters count as digits
/// of their code minus '0', as the edit that feeds this reader lets only digits and a point through.
QS_EXPORT float ParseDecimalFloat(std::string_view text);

/// The n-th field (from 0) of `text` split at `separator`: field 0 counts even when empty, later empty
/// fields are skipped. Nullopt when there is no such field.
QS_EXPORT std::optional<std::string> ExtractField(std::string_view text, int n, char separator);

/// `text` without any of the characters in `drop`.
QS_EXPORT std::string withoutChars(std::string_view text, std::string_view drop);

}  // namespace servicebench
