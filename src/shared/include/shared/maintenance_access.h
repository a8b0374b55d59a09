// The access word of the camera maintenance access mode: one setting for every deliverable that enters the mode.
#pragma once

#include <cstdint>

#include "shared/result.h"

namespace shared {

/// The key-store key and DWORD value that hold the word. It has no value in the source: a camera accepts
/// only the word it was built with, so the site sets it.
constexpr const char *kMaintenanceSettingsKey = "HKEY_CURRENT_USER\\Software\\Kestrana\\Maintenance";
constexpr const char *kMaintenanceAccessWordValue = "MaintenanceAccessWord";

/// The word, or the key store's error (NotFound when it is not set). Never log the value.
Result<uint32_t> maintenanceAccessWord();

}  // namespace shared
