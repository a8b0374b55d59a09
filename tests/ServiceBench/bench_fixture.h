// Pieces the maintenance tests share: scratch settings, ports over the emulator, a port that records and
// fails writes, a clock that only pretends to wait, the callbacks' record and small input files.
#pragma once

#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gev_emulator/maintenance_personality.h"
#include "platform/key_store.h"
#include "servicebench/maintenance_clock.h"
#include "servicebench/maintenance_port.h"
#include "servicebench/service_bench.h"
#include "shared/maintenance_access.h"

namespace sbtest {

constexpr uint32_t kAccessWord = 0x5A3C96E1;

/// A key store and state folder of the test's own, with the access word set (unless told otherwise).
class Scratch {
public:
    explicit Scratch(bool withWord = true) {
        static std::atomic<int> serial{0};
        dir_ = std::filesystem::temp_directory_path() /
               ("servicebench-" + std::to_string(::getpid()) + "-" + std::to_string(serial++));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_ / "keys");
        std::filesystem::create_directories(dir_ / "state");
        std::filesystem::create_directories(dir_ / "files");
        ::setenv("QUILLON_KEYSTORE_DIR", (dir_ / "keys").c_str(), 1);
        ::setenv("QUILLON_STATE_DIR", (dir_ / "state").c_str(), 1);
        ::setenv("QUILLON_EVENTLOG_SYSLOG", "0", 1);
        if (withWord) {
            EXPECT_TRUE(platform::KeyStore::writeDword(shared::kMaintenanceSettingsKey,
                                                       shared::kMaintenanceAccessWordValue, kAccessWord));
        }
    }
    ~Scratch() {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    std::filesystem::path file(const std::string &name) const { return dir_ / "files" / name; }
    std::filesystem::path state() const { return dir_ / "state"; }
    std::string write(const std::string &name, const std::vector<uint8_t> &bytes) const {
        std::ofstream out(file(name), std::ios::binary);
        out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
        return file(name).string();
    }
    std::string writeText(const std::string &name, const std::string &text) const {
        return write(name, std::vector<uint8_t>(text.begin(), text.end()));
    }

private:
    std::filesystem::path dir_;
};

inline std::vector<uint8_t> randomBytes(size_t n, uint32_t seed = 7) {
    std::mt19937 gen(seed);
    std::vector<uint8_t> out(n);
    for (auto &b : out) b = uint8_t(gen());
    return out;
}

/// The emulator's registers reached directly, as a GVCP client would reach them (no network).
class EmulatorPort final : public servicebench::MaintenancePort {
public:
    explicit EmulatorPort(gevemu::Emulator &e) : e_(e) {}
    GC_ERROR read(uint64_t address, void *buffer, size_t *size) override {
        auto got = e_.readMemory(uint32_t(address), *size);
        if (!got) return GC_ERR_IO;
        std::memcpy(buffer, got->data(), *size);
        return GC_ERR_SUCCESS;
    }
    GC_ERROR write(uint64_t address, const void *buffer, size_t *size) override {
        // The transport pads to whole words, taking zeros past the caller's bytes.
        std::vector<uint8_t> padded((*size + 3) / 4 * 4, 0);
        std::memcpy(padded.data(), buffer, *size);
        return e_.writeMemory(uint32_t(address), padded) ? GC_ERR_SUCCESS : GC_ERR_IO;
    }

private:
    gevemu::Emulator &e_;
};

/// One write as the port was asked for it.
struct PortWrite {
    uint64_t address;
    size_t size;
    bool operator==(const PortWrite &) const = default;
    friend void PrintTo(const PortWrite &w, std::ostream *os) { *os << std::hex << "{0x" << w.address << std::dec << ", " << w.size << "}"; }
};

/// Passes every access on and records the writes' addresses and sizes; can fail the n-th write and can
/// hold writes until released.
class RecordingPort final : public servicebench::MaintenancePort {
public:
    explicit RecordingPort(servicebench::MaintenancePort &inner) : inner_(inner) {}
    GC_ERROR read(uint64_t address, void *buffer, size_t *size) override { return inner_.read(address, buffer, size); }
    GC_ERROR write(uint64_t address, const void *buffer, size_t *size) override {
        {
            std::unique_lock lock(m_);
            writes_.push_back({address, *size});
            held_ += hold_ ? 1 : 0;
            wake_.notify_all();
            wake_.wait(lock, [this] { return !hold_; });
            if (failAt_ != 0 && writes_.size() == failAt_) return GC_ERR_IO;
        }
        return inner_.write(address, buffer, size);
    }
    std::vector<PortWrite> writes() const {
        std::lock_guard lock(m_);
        return writes_;
    }
    /// The writes into the data window (below the command register).
    std::vector<PortWrite> windowWrites() const {
        std::vector<PortWrite> out;
        for (const PortWrite &w : writes())
            if (w.address >= gevemu::maintregs::kDataWindow && w.address < gevemu::maintregs::kCommand) out.push_back(w);
        return out;
    }
    void failWrite(size_t n) {
        std::lock_guard lock(m_);
        failAt_ = n;
    }
    void hold(bool on) {
        std::lock_guard lock(m_);
        hold_ = on;
        wake_.notify_all();
    }
    /// Waits until a write is held.
    bool waitHeld() {
        std::unique_lock lock(m_);
        return wake_.wait_for(lock, std::chrono::seconds(10), [this] { return held_ > 0; });
    }

private:
    servicebench::MaintenancePort &inner_;
    mutable std::mutex m_;  // guards everything below
    std::condition_variable wake_;
    std::vector<PortWrite> writes_;
    size_t failAt_ = 0;
    bool hold_ = false;
    int held_ = 0;
};

/// Time that moves only when the protocol pauses: a 360 s poll passes at once.
class FakeClock final : public servicebench::MaintenanceClock {
public:
    std::chrono::steady_clock::time_point now() override {
        std::lock_guard lock(m_);
        return now_;
    }
    bool sleepFor(std::chrono::milliseconds d, std::stop_token stop) override {
        std::lock_guard lock(m_);
        now_ += d;
        ++sleeps_;
        return !stop.stop_requested();
    }
    int sleeps() const {
        std::lock_guard lock(m_);
        return sleeps_;
    }

private:
    mutable std::mutex m_;
    std::chrono::steady_clock::time_point now_{};
    int sleeps_ = 0;
};

/// The maintenance personality reached directly, through a recording port, on the pretended clock; busy
/// for no time after a command.
struct DirectCamera {
    DirectCamera() : camera_(gevemu::Options{}, options()), direct_(camera_.emulator()), port_(direct_) {}
    static gevemu::MaintenanceOptions options() {
        gevemu::MaintenanceOptions o;
        o.accessWord = kAccessWord;
        o.busyTime = std::chrono::milliseconds(0);
        return o;
    }
    gevemu::MaintenancePersonality camera_;
    EmulatorPort direct_;
    RecordingPort port_;
    FakeClock clock_;
};

/// What DeviceUpdateCallback received, for callbacks that are plain function pointers.
struct Codes {
    static std::vector<int> take() {
        std::lock_guard lock(m());
        auto out = std::move(v());
        v().clear();
        return out;
    }
    static void callback(void *, int code) {
        std::lock_guard lock(m());
        v().push_back(code);
    }
    static std::mutex &m() {
        static std::mutex mutex;
        return mutex;
    }
    static std::vector<int> &v() {
        static std::vector<int> codes;
        return codes;
    }
};

/// A description file that the node-map engine and aravis both load, padded with a comment to `size`
/// bytes.
inline std::string descriptionXml(size_t size) {
    const std::string head =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<RegisterDescription ModelName=\"QSMaint\" VendorName=\"Quillon\" ToolTip=\"maintenance test\" "
        "StandardNameSpace=\"None\" SchemaMajorVersion=\"1\" SchemaMinorVersion=\"1\" SchemaSubMinorVersion=\"0\" "
        "MajorVersion=\"1\" MinorVersion=\"0\" SubMinorVersion=\"0\" ProductGuid=\"0\" VersionGuid=\"0\" "
        "xmlns=\"http://www.genicam.org/GenApi/Version_1_1\">\n"
        "<Category Name=\"Root\"><pFeature>Width</pFeature></Category>\n"
        "<IntReg Name=\"Width\"><Address>0x10000</Address><Length>4</Length><AccessMode>RW</AccessMode>"
        "<pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>BigEndian</Endianess></IntReg>\n"
        "<Port Name=\"Device\"/>\n<!--";
    const std::string tail = "-->\n</RegisterDescription>\n";
    std::string xml = head;
    if (size > head.size() + tail.size()) xml.append(size - head.size() - tail.size(), 'x');
    xml += tail;
    return xml;
}

}  // namespace sbtest
