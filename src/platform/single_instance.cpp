// Named locks: an flock on a lock file in the user's private runtime folder.
#include "platform/single_instance.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "atomic_file.h"

namespace platform {
namespace fs = std::filesystem;
using shared::Error;

shared::Result<fs::path> NamedLock::runtimeFolder() {
    fs::path folder;
    if (const char *dir = std::getenv("XDG_RUNTIME_DIR"); dir && *dir)
        folder = fs::path(dir) / "quillon";
    else
        folder = "/tmp/quillon-" + std::to_string(::getuid());
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return Error(InstanceCode::Io, "cannot create " + folder.string() + ": " + detail::errnoText(errno));
    // In a shared folder such as /tmp another user could have made it first:
    // only a real folder of ours, writable by us alone, will do.
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0)
        return Error(InstanceCode::Io, "cannot inspect " + folder.string() + ": " + detail::errnoText(errno));
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 022) != 0)
        return Error(InstanceCode::Io, folder.string() + " is not a private folder of this user");
    return folder;
}

shared::Result<NamedLock> NamedLock::acquire(std::string_view name) {
    if (name.empty() || name.front() == '.' ||
        name.find_first_of(std::string_view("/\0", 2)) != std::string_view::npos)
        return Error(InstanceCode::InvalidName, "bad lock name \"" + std::string(name) + "\"");
    auto folder = runtimeFolder();
    if (!folder) return folder.error();
    const fs::path file = *folder / (std::string(name) + ".lock");
    // Close-on-exec: a program we start must not keep holding our lock.
    int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return Error(InstanceCode::Io, "cannot open " + file.string() + ": " + detail::errnoText(errno));
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        int err = errno;
        ::close(fd);
        if (err == EWOULDBLOCK)
            return Error(InstanceCode::AlreadyHeld, "\"" + std::string(name) + "\" is held");
        return Error(InstanceCode::Io, "cannot lock " + file.string() + ": " + detail::errnoText(err));
    }
    // The holder's pid, for a person looking at the file; the lock alone decides.
    if (::ftruncate(fd, 0) == 0) {
        const std::string pid = std::to_string(::getpid()) + "\n";
        ssize_t written = ::pwrite(fd, pid.data(), pid.size(), 0);
        (void)written; // best effort
    }
    return NamedLock(fd);
}

NamedLock::NamedLock(NamedLock &&other) noexcept : fd_(other.fd_) {
    other.fd_ = -1;
}

NamedLock &NamedLock::operator=(NamedLock &&other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

NamedLock::~NamedLock() {
    if (fd_ >= 0) ::close(fd_); // closing releases the flock
}

}  // namespace platform
