// The camera-SDK holder's table of users and its open state, and the unit codes of discovered cameras.
#pragma once

#include <array>
#include <functional>
#include <string_view>

namespace ktr8cam {

/// One caller at a time: the holder's lock guards it.
class HolderTable {
public:
    static constexpr int kSlots = 32;
    using OpenSystem = std::function<int()>;

    /// 1 for a null user or a full table, 2 for a user already in it; otherwise the user takes the lowest
    /// free slot and, while the system is not open, `openSystem` runs and its result is returned (0 opens
    /// the system for good; a failure is retried at the next registration).
    int add(void *user, const OpenSystem &openSystem);
    /// Clears every slot of the user; 1 for a null user, else 0.
    int remove(void *user);
    bool opened() const { return opened_; }
    int count() const;

private:
    std::array<void *, kSlots> users_{};
    bool opened_ = false;
};

/// Index of a camera's user-defined name among "R8_D", "R8_R", "R8_L", "YA_R", "YA_L" (exact match);
/// 5 for any other name.
int unitCodeIndex(std::string_view name);

}  // namespace ktr8cam
