// The outside maintenance libraries: loaded by file name from the program's folder, one export each.
#pragma once

#include <filesystem>

#include "kortoops/korto_operator.h"
#include "platform/module.h"
#include "shared/result.h"

namespace kortoops {

constexpr const char *kKtDeviceMaintenanceFile = "KtDeviceMaintenance.so";
constexpr const char *kRunKtDeviceMaintenance = "RunKtDeviceMaintenance";

/// The library stays loaded while this lives.
struct MaintenanceFunction {
    platform::Module module;
    RunKtDeviceMaintenanceFn function = nullptr;
};

/// Loads `file` from `folder` (empty: the program's folder) and resolves
/// `exportName`. A missing file or export fails with a text naming both.
shared::Result<MaintenanceFunction> loadMaintenanceFunction(const std::filesystem::path &folder, const char *file,
                                                            const char *exportName);

}  // namespace kortoops
