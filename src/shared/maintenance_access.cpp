// The maintenance access word from the key store.
#include "shared/maintenance_access.h"

#include "platform/key_store.h"

namespace shared {

Result<uint32_t> maintenanceAccessWord() {
    return platform::KeyStore::readDword(kMaintenanceSettingsKey, kMaintenanceAccessWordValue);
}

}  // namespace shared
