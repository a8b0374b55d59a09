// Key store in place of the registry: "HKEY_CURRENT_USER\Software\..." keys as files under the user's configuration folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "shared/result.h"

namespace platform {

enum class KeyStoreCode { NotFound = 1, WrongType, Io, InvalidName };

enum class KeyValueType { Dword, String, Binary, Qword };

struct KeyValueInfo {
    std::string name;
    KeyValueType type;
};

/// Typed values under keys such as "HKEY_CURRENT_USER\Software\Kestrana\KortoData".
/// Each key is one file, under $QUILLON_KEYSTORE_DIR when set, else
/// $XDG_CONFIG_HOME/quillon/registry (~/.config/... without it). Key and value
/// names are matched without regard to case. Writes are atomic and locked
/// against other processes. A missing key or value reads as NotFound, a value
/// of another type as WrongType; never as garbage. Thread-safe.
class KeyStore {
public:
    static std::filesystem::path root();

    static shared::Result<uint32_t> readDword(std::string_view key, std::string_view name);
    static shared::Result<std::string> readString(std::string_view key, std::string_view name);
    static shared::Result<std::vector<uint8_t>> readBinary(std::string_view key, std::string_view name);
    /// A 64-bit value; a Dword value is another type, as it is the other way round.
    static shared::Result<uint64_t> readQword(std::string_view key, std::string_view name);

    static shared::Status writeDword(std::string_view key, std::string_view name, uint32_t value);
    static shared::Status writeString(std::string_view key, std::string_view name, std::string_view value);
    static shared::Status writeBinary(std::string_view key, std::string_view name, const std::vector<uint8_t> &value);
    static shared::Status writeQword(std::string_view key, std::string_view name, uint64_t value);

    static bool keyExists(std::string_view key);
    /// Creates the key (and its parents) when missing.
    static shared::Status createKey(std::string_view key);
    static shared::Status deleteValue(std::string_view key, std::string_view name);
    /// Deletes the key with its values and subkeys.
    static shared::Status deleteKey(std::string_view key);
    static std::vector<std::string> subkeys(std::string_view key);
    static std::vector<KeyValueInfo> values(std::string_view key);
};

}  // namespace platform
