// Loading an outside maintenance library and its export.
#include "kortoops/maintenance_library.h"

#include "platform/crash_report.h"

namespace kortoops {

// An empty folder means the program folder. Error texts name the file, or the export and the file;
// the load error's code is passed on unchanged. The result holds the module together with the
// function pointer taken from it.
shared::Result<MaintenanceFunction> loadMaintenanceFunction(const std::filesystem::path &folder, const char *file,
                                                            const char *exportName) {
    const std::filesystem::path from = folder.empty() ? platform::programFolder() : folder;
    auto module = platform::Module::load(from, file);
    if (!module) return shared::Error{module.error().code, std::string("Cannot load ") + file + ": " + module.error().text};
    auto fn = module->function<RunKtDeviceMaintenanceFn>(exportName);
    if (!fn) return shared::Error{fn.error().code, std::string(exportName) + " not found in " + file};
    MaintenanceFunction out;
    out.module = std::move(*module);
    out.function = *fn;
    return out;
}

}  // namespace kortoops
