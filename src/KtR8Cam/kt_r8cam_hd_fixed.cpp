// CKtR8CamHDFixed: the fixed unit model's driver.
#include "ktr8cam/kt_r8cam_hd_fixed.h"

#include "unit_core.h"

namespace {
// Model descriptor passed to UnitDriver by both constructors, which differ only in the device IP
// range (empty in the first).
const ktr8cam::UnitModel kFixedModel{ktr8cam::UnitModel::Kind::Fixed, "CKtR8CamHDFixed", "[CKtR8CamHDFixed]"};
}  // namespace

CKtR8Cam::~CKtR8Cam() = default;

CKtR8CamHDFixed::CKtR8CamHDFixed(TR8CAM_INIT_PARAM *param, KtFileLog *log)
    : UnitDriver(kFixedModel, param, TDEVICE_IP_RANGE{}, log) {}

CKtR8CamHDFixed::CKtR8CamHDFixed(TR8CAM_INIT_PARAM *param, TDEVICE_IP_RANGE range, KtFileLog *log)
    : UnitDriver(kFixedModel, param, range, log) {}

// Tears down the driver core; exceptions are swallowed so that none leaves the destructor.
CKtR8CamHDFixed::~CKtR8CamHDFixed() {
    try {
        core().destroy();
    } catch (...) {
    }
}

void CKtR8CamHDFixed::SaveHandTypeToDeviceUserID() {
    try {
        core().saveHandTypeToDeviceUserID();
    } catch (...) {
    }
}

void CKtR8CamHDFixed::SetMemberDeviceID(const wchar_t *id) {
    try {
        core().setMemberDeviceId(id);
    } catch (...) {
    }
}

void CKtR8CamHDFixed::RecvMessageChannelCallback(SNIFF_TRIGGER::PACKET_HEADER *header,
                                                 SNIFF_TRIGGER::EVENT_CMD *command, void *unit) {
    // unit is expected to point at a CKtR8Cam; the dynamic_cast gives null for one that is not a
    // UnitDriver, and the call then returns without touching the event.
    auto *driver = dynamic_cast<ktr8cam::UnitDriver *>(static_cast<CKtR8Cam *>(unit));
    if (!driver || !header || !command) return;
    try {
        // Exceptions are swallowed so that none escapes the callback.
        driver->core().capturedEvent(header, command);
    } catch (...) {
    }
}
