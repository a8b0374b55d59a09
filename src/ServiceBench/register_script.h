// RegisterScript: a register script (".isc") read into its register writes, before anything is sent.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

#include "shared/result.h"

/// One command: the words to write, in big-endian byte order, from the address on.
struct ScriptCommand {
    uint32_t address = 0;
    std::vector<uint8_t> data;  ///< 4 bytes a word
    int line = 0;
};

/// Lines end with LF, CR or both; an empty line or one that starts with '#' is skipped. Every other line
/// holds the address and its words as 1 to 8 hexadecimal digits each, separated by spaces. Anything else
/// (a longer token, a stray character, a line of blanks, a line longer than 16383 characters) is a syntax
/// error naming its line.
shared::Result<std::vector<ScriptCommand>> parseRegisterScript(std::istream &in);
