// A named lock that two processes cannot both hold (in place of a named mutex).
#pragma once

#include <string_view>

#include "shared/result.h"

namespace platform {

enum class InstanceCode { AlreadyHeld = 1, Io };

/// An advisory lock on "<runtime folder>/<name>.lock", the runtime folder
/// being $XDG_RUNTIME_DIR/quillon (or /tmp/quillon-<uid>). Released when
/// destroyed or when the process ends. Move-only.
class NamedLock {
public:
    /// AlreadyHeld when another process (or another NamedLock) holds it.
    static shared::Result<NamedLock> acquire(std::string_view name);

    NamedLock(NamedLock &&other) noexcept;
    NamedLock &operator=(NamedLock &&other) noexcept;
    NamedLock(const NamedLock &) = delete;
    NamedLock &operator=(const NamedLock &) = delete;
    ~NamedLock();

private:
    explicit NamedLock(int fd) : fd_(fd) {}
    int fd_ = -1;
};

}  // namespace platform
