// DeviceFile: a file kept in the device, read and written through the GenICam file-access features.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "nodemap/errors.h"

namespace nodemap {

class NodeMap;

enum class FileOpenMode { Read, Write, ReadWrite };

/// Drives FileSelector, FileOperationSelector, FileOpenMode, FileAccessOffset,
/// FileAccessLength, FileAccessBuffer, FileOperationExecute, FileOperationStatus
/// and FileOperationResult. One caller at a time; the map must outlive the file.
/// Each operation waits for FileOperationExecute to report done, at most
/// `timeout`, and fails with Code::Timeout after that.
class DeviceFile {
public:
    /// Opens the file named by a FileSelector entry. NotFound when the device
    /// has no file-access features or no such file; FileAccess when it refuses.
    static Result<DeviceFile> open(NodeMap &map, std::string_view fileName, FileOpenMode mode,
                                   std::chrono::milliseconds timeout = std::chrono::seconds(10));
    /// Deletes a device file.
    static Status remove(NodeMap &map, std::string_view fileName,
                         std::chrono::milliseconds timeout = std::chrono::seconds(10));

    DeviceFile(DeviceFile &&other) noexcept;
    DeviceFile &operator=(DeviceFile &&) = delete;
    ~DeviceFile();  // closes the file when still open

    /// Reads from the current position; returns the number of bytes read,
    /// fewer than asked at the end of the file.
    Result<size_t> read(std::span<uint8_t> out);
    /// Writes at the current position; all bytes or an error.
    Status write(std::span<const uint8_t> in);
    Status close();
    /// FileSize of the selected file.
    Result<int64_t> size();
    bool isOpen() const { return open_; }

private:
    DeviceFile(NodeMap &map, std::string name, std::chrono::milliseconds timeout)
        : map_(&map), name_(std::move(name)), timeout_(timeout) {}
    static Status select(NodeMap &map, std::string_view fileName);
    static Result<int64_t> operation(NodeMap &map, std::string_view fileName, std::string_view op,
                                     std::chrono::milliseconds timeout);

    NodeMap *map_;
    std::string name_;
    std::chrono::milliseconds timeout_;
    uint64_t position_ = 0;
    bool open_ = false;
};

}  // namespace nodemap
