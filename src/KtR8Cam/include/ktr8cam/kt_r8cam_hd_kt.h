// CKtR8CamHDKt: the unit driver of the standard unit model.
#pragma once

#include "ktr8cam/unit_driver.h"

/// Drives one standard unit: as the fixed driver does, except that the hand type lives on the device
/// (LeftHanded, saved in the user set) and an opened unit is left in IDLE. GetHandType(index) reads the
/// probed camera's LeftHanded: 0 when it cannot be read, 2 for "1", 1 for "0", 3 for any other text.
class QS_EXPORT CKtR8CamHDKt : public ktr8cam::UnitDriver {
public:
    /// log: lent, may be null. Registers the unit with the process-wide camera-SDK holder.
    CKtR8CamHDKt(TR8CAM_INIT_PARAM *param, KtFileLog *log);
    CKtR8CamHDKt(TR8CAM_INIT_PARAM *param, TDEVICE_IP_RANGE range, KtFileLog *log);
    ~CKtR8CamHDKt() override;

    static constexpr int CLUBHEAD_ROI_WIDTH = 416;
    static constexpr int CLUBHEAD_ROI_HEIGHT = 220;
    static constexpr int CLUBHEAD_ROI_WIDTH_INPUT = 424;
    static constexpr int CLUBHEAD_ROI_HEIGHT_INPUT = 220;
};
