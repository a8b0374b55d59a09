// The entry of the outside device-maintenance library that the unit drivers call for flat-field data, and
// the settings the drivers keep in the key store.
#pragma once

/// Loaded from the camera library's own folder when a flat-field transfer is asked for.
constexpr const char *kDeviceMaintenanceFile = "KtDeviceMaintenance.so";
constexpr const char *kUpdateDeviceExport = "KtUpdateDevice";

/// Flat-field transfers: kind 6 sends the file at `path` (UTF-8) to the device, kind 5 fetches the
/// device's data into it. `device` is the camera's transport device handle, `reserved` 0, `timeoutMs`
/// 300000. The library runs the transfer itself; its result is not judged.
using KtUpdateDeviceFn = int (*)(int kind, void *device, const char *path, int reserved, unsigned timeoutMs);
constexpr int kUpdateKindFlatFieldToDevice = 6;
constexpr int kUpdateKindFlatFieldFromDevice = 5;

/// The key-store key of the camera library's settings, and its value that holds the unit's serial-command
/// access word (eight lower-case letters; the unit accepts only the word it was built with). The word has
/// no value in the library: without the setting ForceTrigger sends nothing.
constexpr const char *kKtR8CamSettingsKey = "HKEY_CURRENT_USER\\Software\\Kestrana\\KtR8Cam";
constexpr const char *kSerialAccessWordValue = "SerialAccessWord";
