// The values file of one key-store key: its text format, written and read with every byte checked.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/key_store.h"
#include "shared/result.h"

// A text file:
//   quillon-key 1
//   name :<key name as written>
//   dword :<name> <decimal>
//   qword :<name> <decimal>
//   string :<name> :<text>
//   binary :<name> :<hex>
//   checksum <16 hex digits: FNV-1a 64 of every byte before this line>
// Fields are percent-encoded outside printable ASCII; the ':' keeps empty fields visible.

namespace platform::detail {

struct KeyValue {
    std::string name;
    KeyValueType type = KeyValueType::String;
    uint32_t dword = 0;
    uint64_t qword = 0;
    std::string data; // string text or binary bytes
};

struct KeyFile {
    std::string name;
    std::vector<KeyValue> values;
};

std::string serializeKeyFile(const KeyFile &key);
/// Io ("corrupt key file ...") unless the whole text parses and its checksum
/// matches: a damaged file is never read in part.
shared::Result<KeyFile> parseKeyFile(std::string_view text, const std::filesystem::path &file);

inline char hexDigit(unsigned v) {
    return "0123456789ABCDEF"[v & 15];
}

}  // namespace platform::detail
