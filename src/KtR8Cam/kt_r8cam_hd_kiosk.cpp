// CKtR8CamHDKiosk: the kiosk unit model's driver.
#include "ktr8cam/kt_r8cam_hd_kiosk.h"

#include "ktr8cam/kt_r8cam_hd_fixed.h"
#include "unit_core.h"

namespace {
// Kind Kiosk makes the core keep the hand type on the device and run its kiosk frame checks on
// every grabbed image. The tag starts each log line.
const ktr8cam::UnitModel kKioskModel{ktr8cam::UnitModel::Kind::Kiosk, "CKtR8CamHDKiosk", "[KtR8CamHDK]"};
}  // namespace

CKtR8CamHDKiosk::CKtR8CamHDKiosk(TR8CAM_INIT_PARAM *param, KtFileLog *log)
    : UnitDriver(kKioskModel, param, TDEVICE_IP_RANGE{}, log) {}

CKtR8CamHDKiosk::CKtR8CamHDKiosk(TR8CAM_INIT_PARAM *param, TDEVICE_IP_RANGE range, KtFileLog *log)
    : UnitDriver(kKioskModel, param, range, log) {}

// Exceptions are dropped without a log line here, unlike UnitDriver's guards, because one leaving
// a destructor would end the program.
CKtR8CamHDKiosk::~CKtR8CamHDKiosk() {
    try {
        core().destroy();
    } catch (...) {
    }
}

void CKtR8CamHDKiosk::SetHandTypeToDeviceUserID() {
    try {
        core().setHandTypeToDeviceUserID();
    } catch (...) {
    }
}

void CKtR8CamHDKiosk::RecvMessageChannelCallback(SNIFF_TRIGGER::PACKET_HEADER *header,
                                                 SNIFF_TRIGGER::EVENT_CMD *command, void *unit) {
    // Shares the fixed model's handler unchanged.
    CKtR8CamHDFixed::RecvMessageChannelCallback(header, command, unit);
}
