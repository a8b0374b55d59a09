// CKtR8CamHDKiosk: the unit driver of the kiosk unit model.
#pragma once

#include "ktr8cam/unit_driver.h"

/// Drives one kiosk unit: as the fixed driver does, except that the hand type lives on the device
/// (LeftHanded, with ReverseX mirroring the sensors of a left-handed unit, both saved in the user set),
/// every horizontal window position written for a left-handed unit is mirrored (the getters report the
/// unmirrored ones), the unit code is kept in DeviceUserID, the camera SDK runs its queue manager, an
/// opened unit is left programmed for IDLE, and shot frames the SDK marks as damaged are kept.
/// GetHandType(index) reads the probed camera's LeftHanded: 0 when it cannot be read, 2 for "1", 1 for
/// "0", 3 for any other text.
class QS_EXPORT CKtR8CamHDKiosk : public ktr8cam::UnitDriver {
public:
    /// log: lent, may be null. Registers the unit with the process-wide camera-SDK holder.
    CKtR8CamHDKiosk(TR8CAM_INIT_PARAM *param, KtFileLog *log);
    CKtR8CamHDKiosk(TR8CAM_INIT_PARAM *param, TDEVICE_IP_RANGE range, KtFileLog *log);
    ~CKtR8CamHDKiosk() override;

    static constexpr int CLUBHEAD_ROI_WIDTH = 416;
    static constexpr int CLUBHEAD_ROI_HEIGHT = 220;
    static constexpr int CLUBHEAD_ROI_WIDTH_INPUT = 424;
    static constexpr int CLUBHEAD_ROI_HEIGHT_INPUT = 220;

    using ktr8cam::UnitDriver::GetHandType;
    /// DeviceUserID "R8_L" when the device's LeftHanded reads 1, else "R8_R"; the user set is not saved.
    void SetHandTypeToDeviceUserID();

    /// A trigger source for a packet-capture component that sees the unit's event packets, as the fixed
    /// driver's (`unit`: a camera unit driver).
    static void RecvMessageChannelCallback(SNIFF_TRIGGER::PACKET_HEADER *header,
                                           SNIFF_TRIGGER::EVENT_CMD *command, void *unit);
};
