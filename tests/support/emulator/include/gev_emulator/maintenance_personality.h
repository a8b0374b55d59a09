// The emulator as a camera that takes maintenance transfers: the access mode, the command and busy registers,
// the data window, the stored downloads, compressed uploads and a new description file.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "gev_emulator/emulator.h"

namespace gevemu {

/// Where the camera keeps its maintenance registers. All are 32-bit big-endian.
namespace maintregs {
constexpr uint32_t kAccess = 0x1000A100;        ///< the access word enters the mode, 0 leaves it
constexpr uint32_t kAccessStatus = 0x1000A104;  ///< 1 while the mode is on
constexpr uint32_t kCommand = 0x107FFF00;       ///< opcode in the top byte, 24-bit length below
constexpr uint32_t kStatus = 0x107FFF04;        ///< nonzero while a command runs
constexpr uint32_t kDataWindow = 0x10200000;
/// The largest data window that ends below the command register.
constexpr uint32_t kDataWindowMax = kCommand - kDataWindow;
/// Memory that serves a description file placed by a "Local:" location text.
constexpr uint32_t kDescriptionMemory = 0x1FE00000;
constexpr uint32_t kDescriptionMemorySize = 0x00200000;
}  // namespace maintregs

struct MaintenanceOptions {
    /// The word that enters the access mode; any other word leaves the mode off.
    uint32_t accessWord = 0;
    uint32_t dataWindowSize = 0x00100000;
    /// How long the status register reads busy after each command.
    std::chrono::milliseconds busyTime{20};
};

/// One access to the maintenance registers, as the camera saw it.
struct MaintenanceLogEntry {
    enum class Kind : uint8_t { Command, Write } kind = Kind::Write;
    uint32_t address = 0;
    uint32_t size = 0;  ///< bytes of the write as it arrived (whole words on the wire)
    uint32_t word = 0;  ///< the command word
    bool operator==(const MaintenanceLogEntry &) const = default;
};

/// An Emulator with the maintenance registers on register hooks. Thread-safe.
///
/// Downloads (0x81 MCU, 0x82 FPGA, 0x83 defect map, 0x84 flat-field data, 0x85 and 0x86 the two LUTs) are
/// inflated from the data window and kept by opcode; an upload command (0xC3 to 0xC6) puts the matching
/// download back into the window compressed and its length into the command register's low 24 bits. 0x88
/// takes the compressed location text of a description file ("Local:name;address;length"), and 0x07 the file
/// itself: it is then served at the text's address and the first URL register names it. A command written
/// outside the access mode is logged and ignored; one that cannot be carried out (a corrupt payload, an
/// unknown opcode) leaves the camera busy for ever, as a stuck camera would.
class MaintenancePersonality {
public:
    MaintenancePersonality(Options base, MaintenanceOptions maintenance);
    ~MaintenancePersonality();
    MaintenancePersonality(const MaintenancePersonality &) = delete;
    MaintenancePersonality &operator=(const MaintenancePersonality &) = delete;

    Emulator &emulator() { return *emulator_; }

    void setAccessWord(uint32_t word);
    void setBusyTime(std::chrono::milliseconds busy);

    // Faults.
    /// Writes to the access register are taken but the mode stays off.
    void refuseAccessMode(bool refuse);
    /// The status register reads busy for ever after the next command.
    void stayBusy(bool busy);
    /// The n-th data-window write from now (1 the next) fails with an error status.
    void failNthWrite(unsigned n);
    /// Reads of the status registers fail.
    void failStatusReads(bool fail);
    /// The next upload reports `extra` bytes more than it serves.
    void oversizeNextUpload(uint32_t extra);
    /// The next upload's compressed bytes are garbled.
    void corruptNextUpload();

    bool accessModeOn() const;
    /// Whether the access register was ever written (with any value) since start or clearLog().
    bool accessRegisterTouched() const;
    /// A download as inflated, by its opcode.
    std::optional<std::vector<uint8_t>> download(uint8_t opcode) const;
    /// Data an upload serves (stored as a download of the matching opcode would be).
    void setStored(uint8_t downloadOpcode, std::vector<uint8_t> data);
    /// The last description file and its location text.
    std::optional<std::vector<uint8_t>> descriptionFile() const;
    std::string locationText() const;
    std::vector<MaintenanceLogEntry> log() const;
    void clearLog();

    struct State;

private:
    std::shared_ptr<State> state_;
    std::unique_ptr<Emulator> emulator_;
};

}  // namespace gevemu
