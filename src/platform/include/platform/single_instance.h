// A named lock that two processes cannot both hold (in place of a named mutex).
#pragma once

#include <filesystem>
#include <string_view>

#include "shared/result.h"

namespace platform {

enum class InstanceCode { AlreadyHeld = 1, Io, InvalidName };

/// An advisory lock on "<runtime folder>/<name>.lock", the runtime folder
/// being $XDG_RUNTIME_DIR/quillon (or /tmp/quillon-<uid>). Released when
/// destroyed or when the process ends. Move-only.
class NamedLock {
public:
    /// AlreadyHeld when another process (or another NamedLock) holds it;
    /// InvalidName for an empty name or one with '/' or a leading '.'.
    static shared::Result<NamedLock> acquire(std::string_view name);

    /// The folder of the lock files, created (owner only) when missing; Io when
    /// it cannot be made or is not a private folder of this user.
    static shared::Result<std::filesystem::path> runtimeFolder();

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
