// CKiv: finding the unit of a hand type or of a device name among the attached units, and the hand type
// of the opened unit.
#include <list>

#include "kiv/kiv.h"
#include "kiv_state.h"
#include "log_category.h"
#include "unit_factory.h"

namespace {

constexpr const char *kFixedModel = "R8F-2400K-Q731";

bool contains(const std::string &text, const char *part) {
    return text.find(part) != std::string::npos;
}

bool startsWith(const std::string &text, const char *prefix) {
    return text.rfind(prefix, 0) == 0;
}

}  // namespace

int CKiv::ListUnits(std::list<KTR8CAM_INFO> &units) {
    // A driver of its own with the default windows, never opened: the search keeps no state.
    TR8CAM_INIT_PARAM param = kiv::defaultUnitParam(false);
    std::unique_ptr<CKtR8Cam> lister = kiv::createListingDriver(&param);
    return lister->Discovery(units);
}

int CKiv::GetCameraNameAndIndexbyHandType(std::string &name, ECAM_HAND_TYPE hand) {
    std::list<KTR8CAM_INFO> units;
    if (!ListUnits(units)) return -1;
    int position = 0;
    for (const KTR8CAM_INFO &u : units) {
        bool take = false;
        if (!contains(u.strDeviceName, kFixedModel)) {
            take = u.eHandType == hand;
        } else {
            // A fixed unit serves either hand; which one is coded at the start of its user ID.
            take = hand == HAND_TYPE_LEFT ? startsWith(u.strUserID, "R8F_L") : startsWith(u.strUserID, "R8F_R");
        }
        if (take) {
            name = u.strDeviceName;
            return position;
        }
        ++position;
    }
    return -1;
}

int CKiv::GetCameraIndexbyHandType(ECAM_HAND_TYPE hand) {
    std::string name;
    return GetCameraNameAndIndexbyHandType(name, hand);
}

int CKiv::GetCameraNamebyHandType(std::string &name, ECAM_HAND_TYPE hand) {
    return GetCameraNameAndIndexbyHandType(name, hand) >= 0 ? 1 : 0;
}

int CKiv::GetCameraIndexAndHandTypebyCameraName(int &position, ECAM_HAND_TYPE &hand, const std::string &name) {
    hand = HAND_TYPE_UNKNOWN;
    std::list<KTR8CAM_INFO> units;
    if (!ListUnits(units)) return 0;
    int at = 0;
    for (const KTR8CAM_INFO &u : units) {
        if (u.strDeviceName == name) {
            position = at;
            hand = ECAM_HAND_TYPE(u.eHandType);
            if (contains(u.strDeviceName, kFixedModel)) {
                hand = contains(u.strUserID, "R8F_R") ? HAND_TYPE_RIGHT : HAND_TYPE_LEFT;
                LOG(Kiv, Debug) << "fixed unit user ID " << u.strUserID;
            }
            return 1;
        }
        ++at;
    }
    return 0;
}

int CKiv::SetHandType(ECAM_HAND_TYPE hand) {
    if (!s_->unit) return 0;
    s_->leftHanded = hand == HAND_TYPE_LEFT ? 1 : 0;
    s_->unit->SetHandType(hand);
    return 1;
}

int CKiv::SetHandTypeFromAPI(ECAM_HAND_TYPE hand) {
    LOG(Kiv, Debug) << "SetHandTypeFromAPI Start";
    if (!s_->unit) return 0;
    LOG(Kiv, Debug) << "SetHandTypeFromAPI 1";
    if (s_->sensorType != SENSOR_TYPE_FIXED) return 0;
    LOG(Kiv, Debug) << "SetHandTypeFromAPI 2";
    SetHandType(hand);
    return 1;
}

int CKiv::GetHandType(ECAM_HAND_TYPE &hand) {
    if (!s_->unit) return 0;
    s_->unit->GetHandType(hand);
    return 1;
}
