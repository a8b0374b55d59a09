// The emulator as a camera that takes maintenance transfers, on four register hooks: access registers, command
// and status registers, the data window, and the memory of a new description file.
#include "gev_emulator/maintenance_personality.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "gev/byte_order.h"

namespace gevemu {

using gev::GvcpStatus;
using Clock = std::chrono::steady_clock;
namespace mr = maintregs;

namespace {

// True when [address, address+size) lies within [base, base+length), using 64-bit arithmetic so
// large sizes cannot wrap. With base 0x100 and length 8, address 0x104 with size 4 fits (4+4 ≤ 8),
// but size 8 does not (12 > 8).
bool inside(uint32_t address, size_t size, uint32_t base, size_t length) {
    return address >= base && uint64_t(address) - base + size <= length;
}

/// Inflates a zlib stream of unknown inflated size, up to `limit` bytes.
std::optional<std::vector<uint8_t>> inflateAll(const uint8_t *data, size_t size, size_t limit) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return std::nullopt;
    std::vector<uint8_t> out;
    z.next_in = const_cast<uint8_t *>(data);
    z.avail_in = uInt(size);
    int rc = Z_OK;
    // Output grows in steps of at most 64 KiB up to limit, and the whole input is offered at once.
    // Any return other than Z_OK ends the loop, and only Z_STREAM_END counts as success, so
    // hitting the limit or truncated input yields nullopt.
    while (rc == Z_OK) {
        if (out.size() >= limit) break;
        const size_t have = out.size();
        out.resize(std::min(limit, have + 65536));
        z.next_out = out.data() + have;
        z.avail_out = uInt(out.size() - have);
        rc = inflate(&z, Z_NO_FLUSH);
        // Trims the buffer back to the bytes inflate actually wrote.
        out.resize(out.size() - z.avail_out);
        if (rc == Z_BUF_ERROR && z.avail_in == 0) break;
    }
    inflateEnd(&z);
    if (rc != Z_STREAM_END) return std::nullopt;
    return out;
}

// Compresses at zlib's default level into a buffer of compressBound size, then trims it. It
// returns an empty vector on failure, which executeLocked treats as a failed command.
std::vector<uint8_t> deflateAll(const std::vector<uint8_t> &data) {
    uLongf size = compressBound(uLong(data.size()));
    std::vector<uint8_t> out(size);
    if (compress2(out.data(), &size, data.data(), uLong(data.size()), Z_DEFAULT_COMPRESSION) != Z_OK) return {};
    out.resize(size);
    return out;
}

}  // namespace

// Owned through a shared_ptr while the register hooks hold only weak_ptrs. Once the personality is
// gone, every hook access answers InvalidAddress.
struct MaintenancePersonality::State {
    explicit State(const MaintenanceOptions &o) : options(o), window(o.dataWindowSize), description(mr::kDescriptionMemorySize) {}

    GvcpStatus readAccess(uint32_t address, std::span<uint8_t> out);
    GvcpStatus writeAccess(uint32_t address, std::span<const uint8_t> data);
    GvcpStatus readCommand(uint32_t address, std::span<uint8_t> out);
    GvcpStatus writeCommand(uint32_t address, std::span<const uint8_t> data);
    GvcpStatus readWindow(uint32_t address, std::span<uint8_t> out);
    GvcpStatus writeWindow(uint32_t address, std::span<const uint8_t> data);
    GvcpStatus readDescription(uint32_t address, std::span<uint8_t> out);
    /// Carries out one command word; false leaves the camera stuck.
    bool executeLocked(uint32_t word);
    // Busy while forced, while stuck, or until busyTime has passed since the last command executed
    // in access mode.
    bool busyLocked() const { return stayBusy || stuck || Clock::now() < busyUntil; }

    Emulator *emulator = nullptr;  // set once the emulator exists; for the first URL register

    mutable std::mutex lock;  // guards everything below
    MaintenanceOptions options;
    bool accessOn = false;
    bool accessTouched = false;
    bool refuseAccess = false;
    bool stayBusy = false;
    bool stuck = false;
    bool failStatus = false;
    // For example, failNthWrite(3) makes the third data-window write from then on return Error,
    // after which the counter is 0 and writes succeed again.
    unsigned failWriteIn = 0;  // 0: no fault; else the data-window write that fails, counted down
    // Added once to the length reported by the next upload, then reset to 0.
    uint32_t oversize = 0;
    bool corrupt = false;
    uint32_t commandWord = 0;
    Clock::time_point busyUntil{};
    std::vector<uint8_t> window;
    std::vector<uint8_t> description;
    std::map<uint8_t, std::vector<uint8_t>> downloads;
    std::optional<std::vector<uint8_t>> descriptionFile;
    std::string location;
    std::vector<MaintenanceLogEntry> log;
};

// Serves an 8-byte image whose first word is 0 and whose second word is 1 in access mode. The hook
// has already bounded address and size to these 8 bytes.
GvcpStatus MaintenancePersonality::State::readAccess(uint32_t address, std::span<uint8_t> out) {
    std::lock_guard guard(lock);
    if (failStatus) return GvcpStatus::Error;
    uint8_t image[8] = {};
    gev::store32(image + 4, accessOn ? 1 : 0);
    std::memcpy(out.data(), image + (address - mr::kAccess), out.size());
    return GvcpStatus::Success;
}

GvcpStatus MaintenancePersonality::State::writeAccess(uint32_t address, std::span<const uint8_t> data) {
    // Only a single 4-byte write at the first register is accepted; the check needs no lock.
    if (address != mr::kAccess || data.size() != 4) return GvcpStatus::WriteProtect;
    std::lock_guard guard(lock);
    accessTouched = true;
    const uint32_t word = gev::load32(data.data());
    // Zero always leaves access mode, and the configured word enters it unless refused. Any other
    // word is recorded as a touch but changes nothing.
    if (word == 0) accessOn = false;
    else if (word == options.accessWord && !refuseAccess) accessOn = true;
    return GvcpStatus::Success;
}

GvcpStatus MaintenancePersonality::State::readCommand(uint32_t address, std::span<uint8_t> out) {
    std::lock_guard guard(lock);
    // Fails only reads that reach bytes at or beyond kStatus, so a read of the command word alone
    // still succeeds.
    if (failStatus && address + out.size() > mr::kStatus) return GvcpStatus::Error;
    uint8_t image[8] = {};
    gev::store32(image, commandWord);
    gev::store32(image + 4, busyLocked() ? 1 : 0);
    std::memcpy(out.data(), image + (address - mr::kCommand), out.size());
    return GvcpStatus::Success;
}

GvcpStatus MaintenancePersonality::State::writeCommand(uint32_t address, std::span<const uint8_t> data) {
    if (address != mr::kCommand || data.size() != 4) return GvcpStatus::WriteProtect;
    std::lock_guard guard(lock);
    const uint32_t word = gev::load32(data.data());
    // Logged and echoed back even when access mode is off.
    log.push_back({MaintenanceLogEntry::Kind::Command, address, 4, word});
    commandWord = word;
    if (!accessOn) return GvcpStatus::Success;  // no service command outside the access mode
    // A failed command leaves stuck set; nothing in this file clears it, so the status stays busy.
    if (!executeLocked(word)) stuck = true;
    // The busy period restarts after every executed command, failed or not.
    busyUntil = Clock::now() + options.busyTime;
    return GvcpStatus::Success;
}

bool MaintenancePersonality::State::executeLocked(uint32_t word) {
    // The top byte is the opcode and the low 24 bits the length; 0x88000020 gives opcode 0x88 and
    // length 32.
    const uint8_t opcode = uint8_t(word >> 24);
    const uint32_t length = word & 0xFFFFFF;
    // Uploads 0xC3 to 0xC6 return the data stored under opcode minus 0x40, so 0xC4 reads back
    // download 0x84. A missing entry compresses an empty vector.
    if (opcode >= 0xC3 && opcode <= 0xC6) {
        auto stored = downloads.find(uint8_t(opcode - 0x40));
        std::vector<uint8_t> packed = deflateAll(stored == downloads.end() ? std::vector<uint8_t>{} : stored->second);
        if (packed.empty() || packed.size() > window.size()) return false;
        if (corrupt) {
            // Flips every third byte from index 2, leaving the two-byte zlib header intact, and
            // applies to one upload only.
            for (size_t i = 2; i < packed.size(); i += 3) packed[i] ^= 0x5A;
            corrupt = false;
        }
        std::copy(packed.begin(), packed.end(), window.begin());
        // Replaces the length bits with the compressed size plus any oversize, masked to 24 bits,
        // so the host reads the size from the command register.
        commandWord = (word & 0xFF000000) | ((uint32_t(packed.size()) + oversize) & 0xFFFFFF);
        oversize = 0;
        return true;
    }
    if (length > window.size()) return false;
    if (opcode == 0x07) {
        // The file goes where the location text sent before it says.
        unsigned addr = 0, size = 0;
        // The location must start with "Local:" and, after its first ';', hold two hex numbers
        // separated by ';'. The address must be kDescriptionMemory and the size must equal the
        // command length; for example, a size of 1A0 requires a length of 416.
        const size_t semi = location.find(';');
        if (location.rfind("Local:", 0) != 0 || semi == std::string::npos ||
            std::sscanf(location.c_str() + semi + 1, "%X;%X", &addr, &size) != 2 || addr != mr::kDescriptionMemory ||
            size != length || size > description.size())
            return false;
        descriptionFile.emplace(window.begin(), window.begin() + length);
        // Zeroed first so a shorter file leaves no bytes of an earlier one.
        std::fill(description.begin(), description.end(), 0);
        std::copy(descriptionFile->begin(), descriptionFile->end(), description.begin());
        if (emulator) emulator->setFirstUrl(location);
        return true;
    }
    // Inflation is capped at 256 MiB (256 << 20); a larger or truncated stream fails the command.
    auto inflated = inflateAll(window.data(), length, 256u << 20);
    if (!inflated) return false;
    if (opcode == 0x88) {
        // The location text must end in a NUL, which is dropped before it is stored.
        if (inflated->empty() || inflated->back() != 0) return false;
        location.assign(reinterpret_cast<const char *>(inflated->data()), inflated->size() - 1);
        return true;
    }
    if ((opcode >= 0x81 && opcode <= 0x86)) {
        // Replaces any earlier download under the same opcode; only 0x83 to 0x86 can be read back
        // by upload commands.
        downloads[opcode] = std::move(*inflated);
        return true;
    }
    return false;
}

GvcpStatus MaintenancePersonality::State::readWindow(uint32_t address, std::span<uint8_t> out) {
    std::lock_guard guard(lock);
    std::memcpy(out.data(), window.data() + (address - mr::kDataWindow), out.size());
    return GvcpStatus::Success;
}

GvcpStatus MaintenancePersonality::State::writeWindow(uint32_t address, std::span<const uint8_t> data) {
    std::lock_guard guard(lock);
    // Logged before the fault check, so a failing write still appears in the log.
    log.push_back({MaintenanceLogEntry::Kind::Write, address, uint32_t(data.size()), 0});
    if (failWriteIn != 0 && --failWriteIn == 0) return GvcpStatus::Error;
    std::memcpy(window.data() + (address - mr::kDataWindow), data.data(), data.size());
    return GvcpStatus::Success;
}

GvcpStatus MaintenancePersonality::State::readDescription(uint32_t address, std::span<uint8_t> out) {
    std::lock_guard guard(lock);
    std::memcpy(out.data(), description.data() + (address - mr::kDescriptionMemory), out.size());
    return GvcpStatus::Success;
}

MaintenancePersonality::MaintenancePersonality(Options base, MaintenanceOptions maintenance) {
    // The window is clamped to kDataWindowMax before both State and the window hook use its size.
    maintenance.dataWindowSize = std::min(maintenance.dataWindowSize, mr::kDataWindowMax);
    state_ = std::make_shared<State>(maintenance);
    // Builds a hook covering [address, address+size) that bounds each access with inside() and
    // dispatches to a State member function.
    auto hook = [this](uint32_t address, uint32_t size, auto read, auto write) {
        RegisterHook h;
        h.category = "Maintenance";
        h.address = address;
        h.size = size;
        std::weak_ptr<State> weak = state_;
        h.read = [weak, read, address, size](uint32_t a, std::span<uint8_t> out) {
            auto s = weak.lock();
            if (!s || !inside(a, out.size(), address, size)) return GvcpStatus::InvalidAddress;
            return ((*s).*read)(a, out);
        };
        // The description memory passes a null write pointer, so its hook gets no write callback
        // and is read-only.
        if (write)
            h.write = [weak, write, address, size](uint32_t a, std::span<const uint8_t> data) {
                auto s = weak.lock();
                if (!s || !inside(a, data.size(), address, size)) return GvcpStatus::InvalidAddress;
                return ((*s).*write)(a, data);
            };
        return h;
    };
    using S = State;
    base.registerHooks.push_back(hook(mr::kAccess, 8, &S::readAccess, &S::writeAccess));
    base.registerHooks.push_back(hook(mr::kCommand, 8, &S::readCommand, &S::writeCommand));
    base.registerHooks.push_back(
        hook(mr::kDataWindow, maintenance.dataWindowSize, &S::readWindow, &S::writeWindow));
    base.registerHooks.push_back(hook(mr::kDescriptionMemory, mr::kDescriptionMemorySize, &S::readDescription,
                                      static_cast<GvcpStatus (S::*)(uint32_t, std::span<const uint8_t>)>(nullptr)));
    emulator_ = std::make_unique<Emulator>(std::move(base));
    std::lock_guard guard(state_->lock);
    // Set under the lock because executeLocked reads this pointer under the same lock.
    state_->emulator = emulator_.get();
}

MaintenancePersonality::~MaintenancePersonality() {
    // The pointer is cleared under the lock so a command in progress cannot call setFirstUrl
    // through it afterwards.
    emulator_->stop();
    std::lock_guard guard(state_->lock);
    state_->emulator = nullptr;
}

void MaintenancePersonality::setAccessWord(uint32_t word) {
    std::lock_guard guard(state_->lock);
    state_->options.accessWord = word;
}
void MaintenancePersonality::setBusyTime(std::chrono::milliseconds busy) {
    std::lock_guard guard(state_->lock);
    state_->options.busyTime = busy;
}
void MaintenancePersonality::refuseAccessMode(bool refuse) {
    std::lock_guard guard(state_->lock);
    state_->refuseAccess = refuse;
}
void MaintenancePersonality::stayBusy(bool busy) {
    std::lock_guard guard(state_->lock);
    state_->stayBusy = busy;
}
void MaintenancePersonality::failNthWrite(unsigned n) {
    std::lock_guard guard(state_->lock);
    state_->failWriteIn = n;
}
void MaintenancePersonality::failStatusReads(bool fail) {
    std::lock_guard guard(state_->lock);
    state_->failStatus = fail;
}
void MaintenancePersonality::oversizeNextUpload(uint32_t extra) {
    std::lock_guard guard(state_->lock);
    state_->oversize = extra;
}
void MaintenancePersonality::corruptNextUpload() {
    std::lock_guard guard(state_->lock);
    state_->corrupt = true;
}
bool MaintenancePersonality::accessModeOn() const {
    std::lock_guard guard(state_->lock);
    return state_->accessOn;
}
bool MaintenancePersonality::accessRegisterTouched() const {
    std::lock_guard guard(state_->lock);
    return state_->accessTouched;
}
std::optional<std::vector<uint8_t>> MaintenancePersonality::download(uint8_t opcode) const {
    std::lock_guard guard(state_->lock);
    auto it = state_->downloads.find(opcode);
    if (it == state_->downloads.end()) return std::nullopt;
    return it->second;
}
// Seeds the data that the matching upload command (opcode + 0x40) returns.
void MaintenancePersonality::setStored(uint8_t downloadOpcode, std::vector<uint8_t> data) {
    std::lock_guard guard(state_->lock);
    state_->downloads[downloadOpcode] = std::move(data);
}
std::optional<std::vector<uint8_t>> MaintenancePersonality::descriptionFile() const {
    std::lock_guard guard(state_->lock);
    return state_->descriptionFile;
}
std::string MaintenancePersonality::locationText() const {
    std::lock_guard guard(state_->lock);
    return state_->location;
}
std::vector<MaintenanceLogEntry> MaintenancePersonality::log() const {
    std::lock_guard guard(state_->lock);
    return state_->log;
}
void MaintenancePersonality::clearLog() {
    std::lock_guard guard(state_->lock);
    state_->log.clear();
    // Also resets accessTouched, so a test can check whether the access register was written after
    // this point.
    state_->accessTouched = false;
}

}  // namespace gevemu
