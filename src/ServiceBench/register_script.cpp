// The register script reader.
#include "register_script.h"

#include <cctype>

namespace {

// Lines longer than this fail the whole script, even when they are comments.
constexpr size_t kLineMax = 16383;

// Accepts 1 to 8 hex digits in either case and shifts each one in: "1A" gives 26. Eight digits
// cannot overflow 32 bits. "0x10" is refused because 'x' is not a hex digit.
bool parseToken(const std::string &token, uint32_t &value) {
    // A token longer than eight digits would not fit a register: it is refused, never cut.
    if (token.empty() || token.size() > 8) return false;
    value = 0;
    for (unsigned char c : token) {
        if (!std::isxdigit(c)) return false;
        value = value << 4 | uint32_t(std::isdigit(c) ? c - '0' : std::tolower(c) - 'a' + 10);
    }
    return true;
}

shared::Error syntax(int line, const std::string &why) {
    return shared::Error(1, "line " + std::to_string(line) + ": " + why);
}

}  // namespace

// Reads character by character. LF, CR and CRLF each end a line, and a final line without a
// terminator is still read. number counts every line, skipped ones included, so an error names the
// line as it appears in the file. The first error ends parsing with no commands returned.
shared::Result<std::vector<ScriptCommand>> parseRegisterScript(std::istream &in) {
    std::vector<ScriptCommand> commands;
    std::string line;
    int number = 0;
    char c = 0;
    bool more = true;
    while (more) {
        line.clear();
        more = false;
        while (in.get(c)) {
            if (c == '\n') {
                more = true;
                break;
            }
            if (c == '\r') {
                if (in.peek() == '\n') in.get(c);
                more = true;
                break;
            }
            line.push_back(c);
        }
        // Reading stops only when the stream ran out with nothing read; a terminated empty line is
        // counted and skipped.
        if (!more && line.empty()) break;
        ++number;
        // Length is checked before the comment test, so an over-long comment line is an error too.
        if (line.size() > kLineMax) return syntax(number, "longer than 16383 characters");
        if (line.empty() || line[0] == '#') continue;
        ScriptCommand command;
        command.line = number;
        bool haveAddress = false;
        size_t at = 0;
        while (at < line.size()) {
            // Only a space separates tokens; a tab becomes part of a token and fails the hex
            // check.
            if (line[at] == ' ') {
                ++at;
                continue;
            }
            const size_t end = line.find(' ', at);
            const std::string token = line.substr(at, end == std::string::npos ? std::string::npos : end - at);
            at = end == std::string::npos ? line.size() : end;
            uint32_t value = 0;
            if (!parseToken(token, value)) return syntax(number, "\"" + token + "\" is no 1 to 8 digit hexadecimal number");
            if (!haveAddress) {
                command.address = value;
                haveAddress = true;
            } else {
                // Each data word is appended most significant byte first: 0x12345678 becomes 12 34
                // 56 78.
                for (int shift = 24; shift >= 0; shift -= 8)
                    command.data.push_back(uint8_t(value >> shift));
            }
        }
        // A line holding only spaces has no token and ends up here.
        if (!haveAddress) return syntax(number, "no address");
        commands.push_back(std::move(command));
    }
    return commands;
}
