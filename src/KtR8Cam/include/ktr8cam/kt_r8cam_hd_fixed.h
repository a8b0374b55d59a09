// CKtR8CamHDFixed: the unit driver of the fixed unit model.
#pragma once

#include "ktr8cam/unit_driver.h"

/// Drives one fixed unit. Its hand type lives in the driver (a left-handed flag), not on the device;
/// DeviceUserID keeps it once SaveHandTypeToDeviceUserID has run.
class QS_EXPORT CKtR8CamHDFixed : public ktr8cam::UnitDriver {
public:
    /// log: lent, may be null. Registers the unit with the process-wide camera-SDK holder.
    CKtR8CamHDFixed(TR8CAM_INIT_PARAM *param, KtFileLog *log);
    CKtR8CamHDFixed(TR8CAM_INIT_PARAM *param, TDEVICE_IP_RANGE range, KtFileLog *log);
    ~CKtR8CamHDFixed() override;

    static constexpr int CLUBHEAD_ROI_WIDTH = 416;
    static constexpr int CLUBHEAD_ROI_HEIGHT = 220;
    static constexpr int CLUBHEAD_ROI_WIDTH_INPUT = 424;
    static constexpr int CLUBHEAD_ROI_HEIGHT_INPUT = 220;

    using ktr8cam::UnitDriver::GetHandType;
    /// DeviceUserID "R8F_L" or "R8F_R" from the left-handed flag, then the user set is saved.
    void SaveHandTypeToDeviceUserID();
    /// Kept in the unit object; nothing reads it.
    void SetMemberDeviceID(const wchar_t *id);

    /// A trigger source for a packet-capture component that sees the unit's event packets (`unit`: a
    /// camera unit driver): an event that went to another host port than the unit's triggers the unit.
    static void RecvMessageChannelCallback(SNIFF_TRIGGER::PACKET_HEADER *header,
                                           SNIFF_TRIGGER::EVENT_CMD *command, void *unit);
};
