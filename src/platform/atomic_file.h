// Whole-file reads, atomic replacement (temporary file, fsync, rename) and advisory locks on side files.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <sys/types.h>

#include "shared/result.h"

namespace platform::detail {

/// Error codes of these helpers are errno values; callers map them to their own codes.

/// Reads the whole file. ENOENT when it does not exist.
shared::Result<std::string> readWholeFile(const std::filesystem::path &file);

/// Replaces `file` with `content` so that a crash at any point leaves either
/// the old or the new file: the text goes to a temporary file in the same
/// folder, is flushed to disk and renamed over the target, then the folder is
/// flushed. An existing file keeps its permission bits; a new one gets `mode`.
/// A symbolic link is followed and its target replaced.
shared::Status replaceFileAtomically(const std::filesystem::path &file, std::string_view content,
                                     mode_t mode = 0644);

/// Removes temporary files that a writer of `file` killed mid-write left
/// behind. Call only while holding the file's lock.
void removeStaleTemporaries(const std::filesystem::path &file);

/// Creates the folder and its parents (new folders get `mode`).
shared::Status makeFolders(const std::filesystem::path &folder, mode_t mode = 0755);

/// An exclusive advisory lock (flock) on a side file, held until destroyed.
/// Blocks until the lock is granted. Excludes other processes and other
/// FileLock objects of this process alike. Move-only.
class FileLock {
public:
    static shared::Result<FileLock> lock(const std::filesystem::path &lockFile);

    FileLock(FileLock &&other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    FileLock &operator=(FileLock &&other) noexcept;
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;
    ~FileLock();

private:
    explicit FileLock(int fd) : fd_(fd) {}
    int fd_ = -1;
};

/// "<folder>/.<name>.lock": the side lock file of `file`.
std::filesystem::path lockFileFor(const std::filesystem::path &file);

/// strerror text for an errno value.
std::string errnoText(int err);

}  // namespace platform::detail
