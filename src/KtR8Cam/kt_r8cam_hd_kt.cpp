// CKtR8CamHDKt: the standard unit model's driver.
#include "ktr8cam/kt_r8cam_hd_kt.h"

#include "unit_core.h"

namespace {
// Kind Standard keeps the hand type on the device but skips the kiosk-only frame checks.
const ktr8cam::UnitModel kStandardModel{ktr8cam::UnitModel::Kind::Standard, "CKtR8CamHDKt", "[KtR8CamHDKt]"};
}  // namespace

CKtR8CamHDKt::CKtR8CamHDKt(TR8CAM_INIT_PARAM *param, KtFileLog *log)
    : UnitDriver(kStandardModel, param, TDEVICE_IP_RANGE{}, log) {}

CKtR8CamHDKt::CKtR8CamHDKt(TR8CAM_INIT_PARAM *param, TDEVICE_IP_RANGE range, KtFileLog *log)
    : UnitDriver(kStandardModel, param, range, log) {}

// Closes a camera left open and deinitializes. Any exception is dropped, since it must not leave a
// destructor.
CKtR8CamHDKt::~CKtR8CamHDKt() {
    try {
        core().destroy();
    } catch (...) {
    }
}
