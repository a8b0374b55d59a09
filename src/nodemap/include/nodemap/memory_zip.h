// A zip archive held in memory, opened for reading with minizip's unz* functions.
#pragma once

#include <cstdint>
#include <span>

namespace nodemap {

/// Opens `archive`, which must outlive this object, through an in-memory file
/// interface. handle() is the unzFile, null when the bytes are no zip archive;
/// it is closed with the object.
class MemoryZip {
public:
    explicit MemoryZip(std::span<const uint8_t> archive);
    ~MemoryZip();
    MemoryZip(const MemoryZip &) = delete;
    MemoryZip &operator=(const MemoryZip &) = delete;

    void *handle() const { return handle_; }

    struct Source {
        std::span<const uint8_t> data;
        uint64_t pos = 0;
    };

private:
    Source source_;  // minizip's callbacks read through this; the object never moves
    void *handle_ = nullptr;
};

}  // namespace nodemap
