// Reading a device's description file: the URL in its first URL register, then the file from its memory.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "nodemap/errors.h"
#include "nodemap/port.h"

namespace nodemap {

/// A "Local:" URL: file name, address and length in device memory, and an
/// optional "?SchemaVersion=x.y.z".
struct DeviceUrl {
    std::string fileName;
    uint64_t address = 0;
    uint64_t length = 0;
    std::string schemaVersion;
    bool zipped = false;  // the file name ends in ".zip" (any case)
};

/// Parses "Local:name.xml;addr;len" (address and length hexadecimal, with or
/// without 0x; the scheme in any case). Other schemes ("File:", "http:") and
/// missing parts fail with Code::BadUrl.
Result<DeviceUrl> parseDeviceUrl(std::string_view url);

struct DeviceDescription {
    DeviceUrl url;
    std::vector<uint8_t> bytes;  // as stored in the device (zipped or text)
};

/// Largest description file read from a device.
constexpr uint64_t kMaxDeviceDescription = 32u << 20;

/// Reads the URL register at `urlAddress` (512 bytes) and then the file, in
/// pieces of at most 512 bytes (GVCP READMEM carries at most 536).
Result<DeviceDescription> readDeviceDescription(Port &port, uint64_t urlAddress = 0x0200);

}  // namespace nodemap
