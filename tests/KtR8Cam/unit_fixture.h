// Shared pieces of the unit library's network tests: scratch folders, emulated units in the peer
// namespace, a lent logger whose lines the test reads, bounded waits.
#pragma once

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "gev_emulator/unit_personality.h"
#include "ktr8cam/kt_r8cam.h"
#include "shared/kt_file_log.h"

extern char **environ;

namespace unittest {

inline std::string env(const char *name) {
    const char *v = std::getenv(name);
    return v ? v : "";
}

inline bool inTestNet() {
    return std::getenv("QUILLON_TESTNET_PEER_IP") != nullptr;
}

/// Runs a program with an argument vector (no shell); its exit status, or -1.
inline int run(const std::vector<std::string> &argv) {
    std::vector<char *> args;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

/// One more address on the peer's interface, for a further unit.
inline bool addPeerAddress(const std::string &address, int prefix = 16) {
    return run({"ip", "-n", env("QUILLON_TESTNET_PEER_NS"), "addr", "add",
                address + "/" + std::to_string(prefix), "dev", env("QUILLON_TESTNET_PEER_IF")}) == 0;
}

/// An emulated unit's identity at `address` on the peer's interface.
inline gevemu::Options unitAddress(const std::string &address, const std::string &serial, uint8_t macTail,
                                   const std::string &userName = {}) {
    gevemu::Options o;
    o.interfaceName = env("QUILLON_TESTNET_PEER_IF");
    o.networkNamespace = env("QUILLON_TESTNET_PEER_NS");
    o.address = address;
    o.netmask = "255.255.0.0";
    o.serial = serial;
    o.userName = userName;
    o.model = "R8-Unit";
    o.mac[5] = macTail;
    return o;
}

/// The key store and the event log of the whole program in a scratch folder: the camera SDK opens once
/// per process, so they are set before any test runs.
class ScratchFolders : public ::testing::Environment {
public:
    void SetUp() override {
        root_ = std::filesystem::temp_directory_path() / ("qs-ktr8cam-" + std::to_string(getpid()));
        std::filesystem::create_directories(root_ / "keys");
        std::filesystem::create_directories(root_ / "state");
        setenv("QUILLON_KEYSTORE_DIR", (root_ / "keys").c_str(), 1);
        setenv("QUILLON_STATE_DIR", (root_ / "state").c_str(), 1);
        setenv("QUILLON_EVENTLOG_SYSLOG", "0", 1);
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    static std::filesystem::path stateFolder() { return env("QUILLON_STATE_DIR"); }

private:
    std::filesystem::path root_;
};

/// A logger to lend to a unit, whose lines the test reads through its tap.
class TappedLog {
public:
    TappedLog() {
        log_.SetLineTap([this](const std::string &line) {
            std::lock_guard lock(mutex_);
            lines_.push_back(line);
        });
    }
    KtFileLog *get() { return &log_; }
    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    size_t count(std::string_view text) const {
        std::lock_guard lock(mutex_);
        size_t n = 0;
        for (const std::string &l : lines_)
            if (l.find(text) != std::string::npos) ++n;
        return n;
    }
    bool contains(std::string_view text) const { return count(text) > 0; }
    void clear() {
        std::lock_guard lock(mutex_);
        lines_.clear();
    }

private:
    KtFileLog log_;
    mutable std::mutex mutex_;  // guards lines_
    std::vector<std::string> lines_;
};

/// Polls until `ready` holds or `bound` has passed; the result of the last poll.
template <class F> bool eventually(F ready, std::chrono::milliseconds bound = std::chrono::seconds(15)) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (!ready()) {
        if (std::chrono::steady_clock::now() > end) return ready();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

/// Opens the first unit that discovery lists, once one answers.
inline bool openFirstUnit(CKtR8Cam &unit) {
    std::list<KTR8CAM_INFO> units;
    if (!eventually([&] {
            units.clear();
            return unit.Discovery(units) == 1 && !units.empty();
        }))
        return false;
    return unit.Open(units.front().strDeviceName.c_str()) == 1;
}

/// One unit of a test program's set.
struct UnitSpec {
    const char *address;
    const char *serial;
    const char *userName;
    std::optional<std::string> leftHanded;  ///< as UnitOptions takes it
    const char *version = "M: 2.0.0 F: 1.0.0";
};

/// Starts the units on the peer's interface, the first on the peer's own address. Called before any test:
/// the holder discovers once per process.
inline void startUnits(std::span<const UnitSpec> specs, uint8_t macBase,
                       std::vector<std::unique_ptr<gevemu::UnitPersonality>> &units) {
    for (size_t i = 0; i < specs.size(); ++i) {
        const UnitSpec &u = specs[i];
        if (i > 0) {
            ASSERT_TRUE(addPeerAddress(u.address));
        }
        gevemu::UnitOptions unit;
        unit.deviceVersion = u.version;
        unit.leftHanded = u.leftHanded;
        units.push_back(std::make_unique<gevemu::UnitPersonality>(
            unitAddress(u.address, u.serial, uint8_t(macBase + i), u.userName), unit));
        ASSERT_TRUE(units.back()->emulator().start().has_value()) << u.address;
    }
}

/// What Open programs into every unit model before its own steps, up to TraceHeadMode.
inline std::vector<gevemu::UnitFeatureWrite> openWrites(bool withTraceHeadMode = true) {
    std::vector<gevemu::UnitFeatureWrite> w{
        {"SequenceState", "", "INIT"},    {"StreamHold", "", "0"},          {"EventSelector", "", "TraceEnd"},
        {"EventNotification", "", "On"},  {"SourceSelector", "", "Slave"},  {"TransferEnable", "Slave", "1"},
        {"SourceSelector", "", "Master"}, {"TransferEnable", "Master", "1"}};
    if (withTraceHeadMode) w.push_back({"TraceHeadMode", "", "Off"});
    return w;
}

/// IDLE programming with the default exposure, strobe and thresholds; a unit that does not report IDLE
/// is sent INIT first.
inline std::vector<gevemu::UnitFeatureWrite> idleWrites(const char *multiBallWidth, bool reportsIdle = true) {
    std::vector<gevemu::UnitFeatureWrite> w;
    if (!reportsIdle) w.push_back({"SequenceState", "", "INIT"});
    w.push_back({"StreamHold", "", "0"});
    for (std::string s : {"Slave", "Master"}) {
        w.push_back({"SourceSelector", "", s});
        w.push_back({"ExposureTime", s, "60"});
        w.push_back({"BlackLevel", s, "5"});
        w.push_back({"StrobeOutWidth", s, "120"});
        w.push_back({"TransferEnable", s, "1"});
        if (s == "Slave") {
            w.push_back({"BallThreshold", s, "20"});
            w.push_back({"BallThreshold2", s, "20"});
            w.push_back({"ShotStrobe", s, "120"});
        }
        w.push_back({"MultiBallHeight", s, "300"});
        w.push_back({"MultiBallWidth", s, multiBallWidth});
        w.push_back({"HeadRoiHeight", s, "220"});
        w.push_back({"HeadRoiWidth", s, "424"});
        w.push_back({"MultiBallAcquisitionFrameRate", s, "0"});
    }
    return w;
}

inline std::vector<gevemu::UnitFeatureWrite> operator+(std::vector<gevemu::UnitFeatureWrite> a,
                                                       const std::vector<gevemu::UnitFeatureWrite> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace unittest
