// The maintenance register protocol on one port: access mode, busy poll, data window, command phase, and the
// download and upload sequences.
#include "servicebench/maintenance_protocol.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "log_category.h"
#include "operator_record.h"
#include "shared/maintenance_access.h"

namespace servicebench {

namespace {

// Swaps all four bytes unconditionally, so one function serves both directions: readWord turns the
// register's bytes into a value with it and writeWord turns a value back, e.g. 0x00000001 becomes
// 0x01000000.
uint32_t bigEndian(uint32_t v) {
    return __builtin_bswap32(v);
}

}  // namespace

MaintenanceProtocol::MaintenanceProtocol(MaintenancePort &port, MaintenanceClock &clock, std::stop_token stop)
    : port_(port), clock_(clock), stop_(std::move(stop)) {}

// Fails on a port error and also on a short read, since the port may lower size to the count it
// actually transferred.
std::optional<uint32_t> MaintenanceProtocol::readWord(uint64_t address) {
    uint32_t raw = 0;
    size_t size = 4;
    if (port_.read(address, &raw, &size) != 0 || size != 4) return std::nullopt;
    return bigEndian(raw);
}

// Success means only a port status of 0; unlike readWord, the size left in size after the call is
// not checked.
bool MaintenanceProtocol::writeWord(uint64_t address, uint32_t value) {
    const uint32_t raw = bigEndian(value);
    size_t size = 4;
    return port_.write(address, &raw, &size) == 0;
}

// Returns 1 once the status register shows the wanted mode and 0 otherwise. Entering counts any
// nonzero status as already inside; leaving counts any status other than 1 as already outside.
// Entering writes the stored key word and leaving writes 0, and either way the status is read back
// to confirm.
int MaintenanceProtocol::SetMaintenanceAccessOnce(int mode) {
    auto status = readWord(kMaintenanceAccessStatusRegister);
    if (!status) return 0;
    // Only mode 1 enters: 0, 2 or any other value leaves.
    const bool enter = mode == 1;
    // Already in the wanted mode: the access register is not touched.
    if (enter ? *status != 0 : *status != 1) return 1;
    uint32_t word = 0;
    if (enter) {
        // Without the stored key nothing is written; the operator gets a record naming the missing
        // setting.
        auto setting = shared::maintenanceAccessWord();
        if (!setting) {
            recordForOperator(std::string("cannot enter the maintenance access mode: the key-store DWORD ") +
                              shared::kMaintenanceAccessWordValue + " under " + shared::kMaintenanceSettingsKey +
                              " is not set");
            return 0;
        }
        word = *setting;
    }
    if (!writeWord(kMaintenanceAccessRegister, word)) return 0;
    // A failed read leaves the status as it was, which is never the wanted one.
    const uint32_t wanted = enter ? 1 : 0;
    if (auto again = readWord(kMaintenanceAccessStatusRegister)) status = again;
    return *status == wanted ? 1 : 0;
}

// Up to three immediate attempts with no pause between them; the operator record is written once,
// only after the third failure.
int MaintenanceProtocol::SetMaintenanceAccess(int mode) {
    for (int attempt = 0; attempt < 3; ++attempt)
        if (SetMaintenanceAccessOnce(mode)) return 1;
    recordForOperator(std::string(mode == 1 ? "entering" : "leaving") +
                      " the camera's maintenance access mode failed after 3 tries");
    return 0;
}

// Polls the status register until it reads 0. It returns 0 on a read failure, on a stop during the
// sleep, or once the elapsed time passes kBusyPollLimit. Callers tell a stop from the other cases
// only by checking stop_.stop_requested().
int MaintenanceProtocol::TryCAMStatusReg() {
    const auto start = clock_.now();
    for (;;) {
        auto status = readWord(kMaintenanceStatusRegister);
        if (!status) {
            LOG(ServiceBench, Warning) << "maintenance status register not readable";
            return 0;
        }
        if (*status == 0) return 1;
        if (!clock_.sleepFor(kBusyPollInterval, stop_)) return 0;
        // The limit is checked after the sleep and before the next read, so the register is not
        // read again once the time is up.
        if (clock_.now() - start > kBusyPollLimit) {
            LOG(ServiceBench, Warning) << "camera still busy after " << kBusyPollLimit.count() << " s";
            return 0;
        }
    }
}

// Writes the payload in 512-byte chunks, each at kMaintenanceDataWindow plus its offset. A stop is
// checked before each chunk. Progress is capped at 90 so that 100 is left to the caller: 1300
// bytes go out as 512, 512 and 276 bytes, reporting 39, 78 and then 90 instead of 100. An empty
// payload writes nothing, never calls progress and returns true.
bool MaintenanceProtocol::writeDataWindow(std::span<const uint8_t> payload, const Progress &progress,
                                          bool exactLast) {
    // Each chunk goes from a zeroed buffer larger than the size passed, so the bytes past the payload
    // that a size of 517 or ((r >> 2) x 4) + 5 takes along are zeros.
    std::array<uint8_t, 520> chunk{};
    size_t offset = 0;
    while (offset < payload.size()) {
        if (stop_.stop_requested()) return false;
        const size_t bytes = std::min<size_t>(512, payload.size() - offset);
        // The buffer is refilled with zeros before every chunk; without this, a shorter last chunk
        // would carry the bytes of the chunk before it past its end.
        chunk.fill(0);
        std::memcpy(chunk.data(), payload.data() + offset, bytes);
        size_t size = chunkWriteSize(bytes, exactLast);
        if (port_.write(kMaintenanceDataWindow + offset, chunk.data(), &size) != 0) {
            LOG(ServiceBench, Warning) << "data-window write at offset " << offset << " failed";
            return false;
        }
        offset += bytes;
        if (progress) {
            const int percent = int(double(offset) / double(payload.size()) * 100.0);
            progress(std::min(percent, 90));
        }
    }
    return true;
}

// A single write of the whole payload at the start of the window, with no chunking, stop check or
// progress.
bool MaintenanceProtocol::writeDataWindowOnce(std::span<const uint8_t> payload) {
    size_t size = payload.size();
    if (port_.write(kMaintenanceDataWindow, payload.data(), &size) != 0) {
        LOG(ServiceBench, Warning) << "data-window write of " << payload.size() << " bytes failed";
        return false;
    }
    return true;
}

// The command register is read before it is written, so a port that cannot be read fails with
// kCodeReadCommand before anything is sent. The camera is then polled until it is idle again.
int MaintenanceProtocol::commandPhase(uint32_t word) {
    if (!readWord(kMaintenanceCommandRegister)) return kCodeReadCommand;
    if (!writeWord(kMaintenanceCommandRegister, word)) return kCodeWriteCommand;
    // TryCAMStatusReg gives 0 both for a stop and for a timeout or read failure; only the stop
    // flag separates kCodeStopped from kCodeBusy.
    if (!TryCAMStatusReg()) return stop_.stop_requested() ? kCodeStopped : kCodeBusy;
    return 0;
}

// Enters the access mode, compresses the payload, writes it to the data window, then sends the
// command word that carries the opcode and the compressed size. The access mode is left on every
// path after entering. A failure code takes precedence over the result of leaving.
int MaintenanceProtocol::download(uint8_t opcode, std::span<const uint8_t> payload, const Progress &progress) {
    if (!SetMaintenanceAccess(1)) return kCodeAccessMode;
    std::optional<int> failure;
    // The output buffer gets 1024 bytes more than the input, the same margin that readUpload
    // allows.
    std::vector<uint8_t> packed(payload.size() + 1024);
    uint32_t packedSize = 0;
    if (!CompressBuffer(payload.data(), uint32_t(payload.size()), packed.data(), &packedSize)) {
        // Nothing of an incomplete stream goes out.
        failure = kCodeFile;
    } else if (!writeDataWindow({packed.data(), packedSize}, progress)) {
        failure = kCodeReset;  // a failed write has no code of its own
    } else {
        if (animation) animation(true);
        const int code = commandPhase(commandWord(opcode, packedSize));
        if (animation) animation(false);
        // A stop during the command phase is reported as kCodeReset, the same code a failed data
        // write gets.
        if (code != 0) failure = code == kCodeStopped ? kCodeReset : code;
    }
    if (failure) {
        (void)SetMaintenanceAccess(0);
        return *failure;
    }
    // Even a transfer that went through reports kCodeAccessMode if the mode cannot be left
    // afterwards.
    return SetMaintenanceAccess(0) ? kCodeDone : kCodeAccessMode;
}

// Takes the compressed length from the low 24 bits of the command register: 0x01000400 gives 1024
// and the top byte is ignored. It reads exactly that many bytes from the data window and inflates
// them into out. On failure out is empty or untouched.
int MaintenanceProtocol::readUpload(uint32_t capacity, std::vector<uint8_t> &out) {
    auto word = readWord(kMaintenanceCommandRegister);
    if (!word) return kCodeReadCommand;
    const uint32_t length = *word & 0xFFFFFF;
    // A compressed form of `capacity` bytes is never much longer than they are: anything longer is not
    // read into the page's buffer.
    if (length == 0 || uint64_t(length) > uint64_t(capacity) + 1024) {
        LOG(ServiceBench, Warning) << "upload of " << length << " bytes refused (room " << capacity << ")";
        return kCodeFile;
    }
    std::vector<uint8_t> packed(length);
    size_t size = length;
    if (port_.read(kMaintenanceDataWindow, packed.data(), &size) != 0 || size != length) return kCodeFile;
    // out is sized to the full capacity first so that InflateBuffer has room, then trimmed to the
    // inflated count.
    out.assign(capacity, 0);
    uint32_t inflated = 0;
    if (!InflateBuffer(packed.data(), length, out.data(), capacity, &inflated)) {
        out.clear();
        return kCodeFile;
    }
    out.resize(inflated);
    return 0;
}

// The order is: enter the access mode, run the command phase, read and inflate the data, wait
// until the camera is idle again, then leave the mode. A stop in either wait comes back as
// kCodeReset.
int MaintenanceProtocol::upload(uint32_t word, uint32_t capacity, std::vector<uint8_t> &out) {
    if (!SetMaintenanceAccess(1)) return kCodeAccessMode;
    int code = commandPhase(word);
    if (code == 0) code = readUpload(capacity, out);
    if (code == 0 && !TryCAMStatusReg()) code = stop_.stop_requested() ? kCodeStopped : kCodeBusy;
    if (code != 0) {
        (void)SetMaintenanceAccess(0);
        return code == kCodeStopped ? kCodeReset : code;
    }
    return SetMaintenanceAccess(0) ? kCodeDone : kCodeAccessMode;
}

}  // namespace servicebench
