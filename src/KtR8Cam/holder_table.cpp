// The camera-SDK holder's table of users and its open state, and the unit codes of discovered cameras.
#include "holder_table.h"

#include <algorithm>

namespace ktr8cam {

int HolderTable::add(void *user, const OpenSystem &openSystem) {
    if (!user) return 1;
    if (std::find(users_.begin(), users_.end(), user) != users_.end()) return 2;
    auto slot = std::find(users_.begin(), users_.end(), nullptr);
    if (slot == users_.end()) return 1;
    *slot = user;
    if (opened_) return 0;
    const int result = openSystem();
    // A failed open is reported to this user and tried again at the next registration.
    opened_ = result == 0;
    return result;
}

int HolderTable::remove(void *user) {
    if (!user) return 1;
    std::replace(users_.begin(), users_.end(), user, static_cast<void *>(nullptr));
    return 0;
}

int HolderTable::count() const {
    return int(std::count_if(users_.begin(), users_.end(), [](void *u) { return u != nullptr; }));
}

int unitCodeIndex(std::string_view name) {
    constexpr std::string_view kCodes[] = {"R8_D", "R8_R", "R8_L", "YA_R", "YA_L"};
    for (int i = 0; i < int(std::size(kCodes)); ++i)
        if (name == kCodes[i]) return i;
    return int(std::size(kCodes));
}

}  // namespace ktr8cam
