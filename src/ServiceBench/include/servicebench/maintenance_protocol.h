// The camera maintenance register protocol: access mode, busy poll, command word, data-window writes, the
// download and upload sequences, and the zlib forms of the payloads.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stop_token>
#include <vector>

#include "servicebench/maintenance_clock.h"
#include "servicebench/maintenance_port.h"
#include "shared/export.h"

namespace servicebench {

/// The camera's maintenance registers; all hold 32-bit big-endian words.
constexpr uint64_t kMaintenanceAccessRegister = 0x1000A100;
constexpr uint64_t kMaintenanceAccessStatusRegister = 0x1000A104;
constexpr uint64_t kMaintenanceCommandRegister = 0x107FFF00;
constexpr uint64_t kMaintenanceStatusRegister = 0x107FFF04;
constexpr uint64_t kMaintenanceDataWindow = 0x10200000;

enum MaintenanceOpcode : uint8_t {
    kOpcodeMcu = 0x81,
    kOpcodeFpga = 0x82,
    kOpcodeDefectMap = 0x83,
    kOpcodeFlatField = 0x84,
    kOpcodeLuminanceLut = 0x85,
    kOpcodeKneeLut = 0x86,
    kOpcodeDescriptionLocation = 0x88,
    kOpcodeDescriptionFile = 0x07,
    kOpcodeDefectMapUpload = 0xC3,
    kOpcodeFlatFieldUpload = 0xC4,
    kOpcodeLuminanceLutUpload = 0xC5,
    kOpcodeKneeLutUpload = 0xC6,
};

/// The codes a transfer reports (DeviceUpdateCallback): 0 to 90 progress, 100 done, 0 once after a failure.
enum MaintenanceCode : int {
    kCodeDone = 100,
    kCodeReset = 0,
    kCodeFile = -1,          ///< the file cannot be opened, read or used
    kCodeAccessMode = -2,    ///< entering the access mode failed, or leaving it after a good transfer
    kCodeReadCommand = -3,   ///< reading the command register failed
    kCodeWriteCommand = -4,  ///< writing the command word (a script: a register) failed
    kCodeBusy = -5,          ///< the busy poll failed or timed out
    kCodeSyntax = -6,        ///< a register script does not parse
    kCodeStopped = -7,       ///< internal: the owner asked the transfer to stop; never reported
};

/// The command word as it travels: opcode in the top byte, a 24-bit length below (larger lengths are cut).
constexpr uint32_t commandWord(uint8_t opcode, uint32_t length) {
    return uint32_t(opcode) << 24 | (length & 0xFFFFFF);
}

/// The size passed to the transport for a data-window chunk of `bytes` (at most 512): 517 for a full chunk,
/// ((r >> 2) x 4) + 5 for a last chunk of r; `exactLast` passes a last chunk's own size.
constexpr size_t chunkWriteSize(size_t bytes, bool exactLast = false) {
    if (bytes >= 512) return 517;
    return exactLast ? bytes : ((bytes >> 2) * 4) + 5;
}

/// zlib deflate (default level, one finishing pass) into `destination`, which must hold length + 1024
/// bytes. False when the stream does not end within that room.
QS_EXPORT bool CompressBuffer(const uint8_t *source, uint32_t length, uint8_t *destination, uint32_t *compressed);

/// zlib inflate of `length` bytes into `destination` of `capacity` bytes. False for a stream that is corrupt,
/// incomplete or would inflate beyond the capacity; nothing is written past it.
QS_EXPORT bool InflateBuffer(const uint8_t *source, uint32_t length, uint8_t *destination, uint32_t capacity,
                             uint32_t *inflated);

/// The poll gives up at its first look after this much busy time.
constexpr std::chrono::seconds kBusyPollLimit{360};
constexpr std::chrono::milliseconds kBusyPollInterval{500};

/// The protocol on one port for one transfer. One caller at a time (the transfer's worker thread); a stop
/// request is honoured between chunks and during the busy poll.
class QS_EXPORT MaintenanceProtocol {
public:
    using Progress = std::function<void(int percent)>;

    MaintenanceProtocol(MaintenancePort &port, MaintenanceClock &clock, std::stop_token stop = {});

    /// Mode 1 enters the access mode, any other leaves it; up to three tries. 1 on success, 0 after three
    /// failed tries (entering also fails when the access word setting is missing).
    int SetMaintenanceAccess(int mode);
    int SetMaintenanceAccessOnce(int mode);
    /// 1 once the status register reads 0; 0 when a read fails, the limit passes or a stop is requested.
    int TryCAMStatusReg();

    /// Writes a payload from offset 0 in 512-byte chunks; after each chunk reports min(90, written x 100 / N).
    /// False at the first failed write or a stop request.
    bool writeDataWindow(std::span<const uint8_t> payload, const Progress &progress, bool exactLast = false);
    /// One write of exactly the payload's size at offset 0.
    bool writeDataWindowOnce(std::span<const uint8_t> payload);
    /// Reads the command register, writes the word and waits until the camera is idle: 0, or -3, -4, -5.
    int commandPhase(uint32_t word);
    /// After an upload command: the result's length from the command register, its bytes from the window,
    /// inflated into at most `capacity` bytes. Fails with -3 (length), -1 (too long, unreadable or corrupt).
    int readUpload(uint32_t capacity, std::vector<uint8_t> &out);

    /// A download of an already built payload: enter, compress, write, command. 100 on success, else the
    /// failure's code (0 for a failed data write or a stop, which have none); in every case the access mode
    /// has been left (-2 when only that failed).
    int download(uint8_t opcode, std::span<const uint8_t> payload, const Progress &progress);
    /// An upload with that command word into at most `capacity` bytes; 100 or a failure code.
    int upload(uint32_t word, uint32_t capacity, std::vector<uint8_t> &out);

    bool stopRequested() const { return stop_.stop_requested(); }
    /// Called with true before a download's command phase and with false after it (the page's animation).
    std::function<void(bool)> animation;

    std::optional<uint32_t> readWord(uint64_t address);
    bool writeWord(uint64_t address, uint32_t value);

private:
    MaintenancePort &port_;
    MaintenanceClock &clock_;
    std::stop_token stop_;
};

}  // namespace servicebench
