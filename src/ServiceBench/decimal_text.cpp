// ParseDecimalInt, ParseDecimalFloat, ExtractField: the readers of defect and LUT files.
#include "servicebench/decimal_text.h"

#include <cmath>
#include <limits>

namespace servicebench {

// Leading and trailing spaces and tabs are trimmed before the sign is read, so " -12\t" yields
// -12. A bare sign, or text that is only blanks, yields nullopt. Any magnitude above INT_MAX is
// refused, whatever the sign, so a result always lies between -INT_MAX and INT_MAX.
std::optional<int> ParseDecimalInt(std::string_view text) {
    size_t i = 0, end = text.size();
    while (i < end && (text[i] == ' ' || text[i] == '\t')) ++i;
    while (end > i && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
    bool negative = false;
    if (i < end && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    if (i == end) return std::nullopt;
    long long value = 0;
    for (; i < end; ++i) {
        const char ch = text[i];
        // A stray letter or a blank inside the number would otherwise add its code as a digit and
        // download a wrong value.
        if (ch < '0' || ch > '9') return std::nullopt;
        value = value * 10 + (ch - '0');
        // The check runs after every digit, so the long long never grows past INT_MAX times ten
        // plus nine.
        if (value > std::numeric_limits<int>::max()) return std::nullopt;
    }
    return int(negative ? -value : value);
}

// The place value comes from the position of each character relative to the point, which is then
// removed. For "-1.5" the point is at 2 and the text becomes "-15": '1' at k=1 gets power 0 and
// '5' at k=2 gets power -1, giving -1.5. A leading sign only counts as a sign at index 0.
float ParseDecimalFloat(std::string_view input) {
    std::string text(input);
    const size_t point = text.find('.');
    if (point != std::string::npos) text.erase(point, 1);
    const long long p = point == std::string::npos ? -1 : (long long)point;
    float sign = 1.0f;
    float sum = 0.0f;
    const long long length = (long long)text.size();
    for (long long k = 0; k < length; ++k) {
        const char ch = text[size_t(k)];
        if (k == 0 && (ch == '-' || ch == '+')) {
            sign = ch == '-' ? -1.0f : 1.0f;
            continue;
        }
        // Without a point, the last character has power 0; "42" gives 4*10 + 2.
        const double power = p >= 0 ? double(p - 1 - k) : double(length - 1 - k);
        sum += float(double(ch - '0') * std::pow(10.0, power));
    }
    return sign * sum;
}

// Field 0 counts even when it is empty, but later empty fields are skipped, so in "a,,b" field 1
// is "b". The result is nullopt when n is negative or the text holds fewer fields.
std::optional<std::string> ExtractField(std::string_view text, int n, char separator) {
    if (n < 0) return std::nullopt;
    int index = 0;
    size_t start = 0;
    for (;;) {
        const size_t stop = text.find(separator, start);
        const std::string_view field =
            text.substr(start, stop == std::string_view::npos ? std::string_view::npos : stop - start);
        if (index == 0 || !field.empty()) {
            if (index == n) return std::string(field);
            ++index;
        }
        if (stop == std::string_view::npos) return std::nullopt;
        start = stop + 1;
    }
}

// The result is a copy of the text with every character listed in drop left out.
std::string withoutChars(std::string_view text, std::string_view drop) {
    std::string out;
    out.reserve(text.size());
    for (char ch : text)
        if (drop.find(ch) == std::string_view::npos) out += ch;
    return out;
}

}  // namespace servicebench
