// The unit driver of each sensor type, and the driver that lists the attached units.
#pragma once

#include <memory>
#include <string>

#include "kiv/kiv_types.h"

class KtFileLog;

namespace kiv {

struct UnitRequest {
    ESensorType type = SENSOR_TYPE_STANDARD;
    TR8CAM_INIT_PARAM *param = nullptr;      ///< kept by the driver: must outlive it
    const TDEVICE_IP_RANGE *range = nullptr; ///< null: every address
    KtFileLog *log = nullptr;                ///< lent, may be null
    std::string paths[4];                    ///< image-file unit: ready files, folder, calibration file
};

/// The driver of the request's sensor type; null for a type without one.
std::unique_ptr<CKtR8Cam> createUnitDriver(const UnitRequest &request);
/// A driver only for Discovery: no logger, never opened.
std::unique_ptr<CKtR8Cam> createListingDriver(TR8CAM_INIT_PARAM *param);

/// UTF-8 to wide text and back.
std::wstring toWide(const std::string &utf8);
std::string fromWide(const wchar_t *text);

}  // namespace kiv
