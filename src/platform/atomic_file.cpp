// Whole-file reads, atomic replacement and side-file locks shared by the profile and key-store layers.
#include "atomic_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::detail {
namespace fs = std::filesystem;

// The GNU strerror_r may write its text into the 256-byte buffer, so the std::string is built, as
// a copy, before the buffer goes out of scope.
std::string errnoText(int err) {
    char buffer[256];
    // The GNU strerror_r returns its text, which may not be the buffer.
    return std::string(strerror_r(err, buffer, sizeof buffer));
}

namespace {

// Keeps err as the error code and builds text of the form "<what> <path>: <errno text>".
shared::Error ioError(int err, std::string_view what, const fs::path &path) {
    return shared::Error(err, std::string(what) + " " + path.string() + ": " + errnoText(err));
}

// Repeats write until every byte is out, since write may take only part of the data; EINTR
// retries. On false, errno still holds the failure, which the caller reads.
bool writeAll(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// Failures to open or flush the folder are ignored.
void syncFolder(const fs::path &folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

// Reads in 16 KiB chunks until read returns 0, so an empty file gives an empty string. errno is
// saved before close, which could overwrite it.
shared::Result<std::string> readWholeFile(const fs::path &file) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return ioError(errno, "cannot open", file);
    std::string content;
    char buffer[16384];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            ::close(fd);
            return ioError(err, "cannot read", file);
        }
        if (n == 0) break;
        content.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return content;
}

// Creates parents first through recursion. For "a/b/c" with only "a" present, it creates "a/b",
// then "a/b/c". An empty path succeeds. An existing non-folder gives ENOTDIR. EEXIST from mkdir
// counts as success, for a folder created meanwhile.
shared::Status makeFolders(const fs::path &folder, mode_t mode) {
    if (folder.empty()) return {};
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return {};
        return ioError(ENOTDIR, "not a folder:", folder);
    }
    if (folder.has_parent_path() && folder.parent_path() != folder) {
        auto parent = makeFolders(folder.parent_path(), mode);
        if (!parent) return parent;
    }
    if (::mkdir(folder.c_str(), mode) != 0 && errno != EEXIST)
        return ioError(errno, "cannot create folder", folder);
    return {};
}

shared::Status replaceFileAtomically(const fs::path &file, std::string_view content, mode_t mode) {
    fs::path target = file;
    // Replacing a symbolic link would turn it into a plain file: write where it points.
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(target, ec))) {
        fs::path resolved = fs::weakly_canonical(target, ec);
        // If resolving fails, the link path itself is kept as the target.
        if (!ec) target = resolved;
    }
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");

    struct stat st {};
    // The existing file's permission bits, setuid and sticky included, replace the mode argument.
    if (::stat(target.c_str(), &st) == 0) mode = st.st_mode & 07777;

    // The temporary file sits in the target's folder so that the rename stays within one file
    // system. mkostemp fills the six X's, the length that removeStaleTemporaries matches.
    std::string tmpl = (folder / ("." + target.filename().string() + ".tmp.XXXXXX")).string();
    int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd < 0) return ioError(errno, "cannot create a temporary file in", folder);
    auto fail = [&](int err, std::string_view what) {
        ::close(fd);
        ::unlink(tmpl.c_str());
        return ioError(err, what, fs::path(tmpl));
    };
    if (::fchmod(fd, mode) != 0) return fail(errno, "cannot set the mode of");
    if (!writeAll(fd, content)) return fail(errno, "cannot write");
    if (::fsync(fd) != 0) return fail(errno, "cannot flush");
    // Handled outside fail because the descriptor is already closed, and fail would close it
    // again.
    if (::close(fd) != 0) {
        int err = errno;
        ::unlink(tmpl.c_str());
        return ioError(err, "cannot close", fs::path(tmpl));
    }
    if (::rename(tmpl.c_str(), target.c_str()) != 0) {
        int err = errno;
        ::unlink(tmpl.c_str());
        return ioError(err, "cannot replace", target);
    }
    // The rename itself lives in the folder: flush it too so the new name survives a power cut.
    syncFolder(folder);
    return {};
}

// Removes only names of exactly the prefix plus six characters. A folder that cannot be read ends
// the scan quietly, and removal errors are ignored.
void removeStaleTemporaries(const fs::path &file) {
    const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    const std::string prefix = "." + file.filename().string() + ".tmp.";
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0) {
            std::error_code ignored;
            fs::remove(it->path(), ignored);
        }
    }
}

shared::Result<FileLock> FileLock::lock(const fs::path &lockFile) {
    // O_NOFOLLOW refuses a lock file that is a symbolic link, and a new lock file is created
    // readable only by its owner.
    int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return ioError(errno, "cannot open lock file", lockFile);
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno == EINTR) continue;
        int err = errno;
        ::close(fd);
        return ioError(err, "cannot lock", lockFile);
    }
    return FileLock(fd);
}

// Releases the lock this object holds before taking over the other's. Self-assignment changes
// nothing.
FileLock &FileLock::operator=(FileLock &&other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

FileLock::~FileLock() {
    // Closing the descriptor releases the flock.
    if (fd_ >= 0) ::close(fd_);
}

// For example, "data/profile.json" gives "data/.profile.json.lock", and a bare "profile.json"
// gives "./.profile.json.lock".
fs::path lockFileFor(const fs::path &file) {
    const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    return folder / ("." + file.filename().string() + ".lock");
}

}  // namespace platform::detail
