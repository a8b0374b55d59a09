// Profile files (sections of key=value lines) with the private-profile semantics callers rely on.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shared/result.h"

namespace platform::profile {

enum class Code { Io = 1, InvalidArgument };

// Section and key names match without regard to case (ASCII). Values are the
// text after '=' with surrounding blanks removed and one pair of enclosing
// quotes stripped, as the private-profile reader does. A missing file, section
// or key reads as the default. Lines starting with ';' are comments.

std::string getString(const std::filesystem::path &file, std::string_view section, std::string_view key,
                      std::string_view defaultValue);
/// GetPrivateProfileInt: leading decimal digits (with an optional sign,
/// wrapping at 32 bits as the unsigned original does); none gives 0, a missing
/// key or an empty value gives the default.
int getInt(const std::filesystem::path &file, std::string_view section, std::string_view key, int defaultValue);
/// Whether the key is present (even with an empty value).
bool hasKey(const std::filesystem::path &file, std::string_view section, std::string_view key);

/// Section names in file order, as written in the file.
std::vector<std::string> sectionNames(const std::filesystem::path &file);
/// The key=value pairs of one section in file order (keys as written).
std::vector<std::pair<std::string, std::string>> section(const std::filesystem::path &file,
                                                         std::string_view section);

/// Writes one key, keeping every other line and comment of the file; adds the
/// section at the end when it is missing. nullopt removes the key. The file is
/// replaced atomically (temporary file and rename), so a crash leaves either
/// the old or the new file, never a half one. Safe against concurrent writers
/// of the same file in other processes (advisory lock).
shared::Status writeString(const std::filesystem::path &file, std::string_view section, std::string_view key,
                           std::optional<std::string_view> value);
/// Replaces a whole section's lines with the given pairs (an empty list keeps
/// the header and no keys).
shared::Status writeSection(const std::filesystem::path &file, std::string_view section,
                            const std::vector<std::pair<std::string, std::string>> &pairs);
shared::Status deleteSection(const std::filesystem::path &file, std::string_view section);

}  // namespace platform::profile
