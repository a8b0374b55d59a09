// The emulator as a launch-monitor unit: two sensors behind SourceSelector, the unit's sequence states, its
// features and memory, the serial trigger, and a stream of search, multi-ball and shot frames.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "gev_emulator/emulator.h"

namespace gevemu {

/// The id of the unit's TraceEnd event (EventSelector "TraceEnd", EventTraceEnd).
constexpr uint16_t kEventTraceEnd = 0x9010;

/// Where the unit keeps its registers and memory.
namespace unitregs {
constexpr uint32_t kBase = 0x10000000;
constexpr uint32_t kSize = 0x1000;
/// Plain memory around the 8-byte shot counter, which starts at the unaligned kShotCounter.
constexpr uint32_t kCounterMemory = 0x100003F0;
constexpr uint32_t kCounterMemorySize = 16;
constexpr uint32_t kShotCounter = 0x100003F7;
constexpr uint32_t kUserInfo = 0x10000400;  ///< DeviceUserInfo, 512 bytes
constexpr uint32_t kUserInfoSize = 512;
constexpr uint32_t kLeftHandedText = 0x10000600;  ///< LeftHanded as a text feature, 16 bytes
}  // namespace unitregs

/// The frame kind the unit puts in the low byte of each frame's information.
enum class UnitFrameKind : uint8_t { Search = 0, MultiBall = 1, Shot = 2 };

/// A rectangle of sensor pixels.
struct UnitWindow {
    uint32_t x = 0, y = 0, width = 0, height = 0;
};

/// What the unit's sensors see. Called on the emulator's threads without its locks held; must be
/// thread-safe and deterministic (the same arguments give the same pixels).
class UnitSceneRenderer {
public:
    virtual ~UnitSceneRenderer() = default;
    /// width × height 8-bit pixels of a window of sensor 0 (primary) or 1 at scene time tUs (from impact;
    /// negative before it). `index` is the image's index of its kind and sensor.
    virtual std::vector<uint8_t> render(UnitFrameKind kind, int sensor, int index, double tUs,
                                        const UnitWindow &window) const = 0;
    /// The scene time of a sensor's shot image.
    virtual double shotTimeUs(int sensor, int index) const = 0;
};

/// A renderer without a scene: each image a flat grey level of its kind, sensor and index
/// (kind · 64 + sensor · 32 + index + 16), so tests can tell every image apart.
class FlatUnitRenderer final : public UnitSceneRenderer {
public:
    std::vector<uint8_t> render(UnitFrameKind kind, int sensor, int index, double tUs,
                                const UnitWindow &window) const override;
    double shotTimeUs(int sensor, int index) const override;
    static uint8_t level(UnitFrameKind kind, int sensor, int index);
};

struct UnitOptions {
    /// DeviceVersion: the MCU version after "M:" and the FPGA version after "F:".
    std::string deviceVersion = "M: 2.0.0 F: 1.0.0";
    /// LeftHanded: "0" or "1" as the boolean feature, any other text as a text feature, nullopt for a
    /// unit without it.
    std::optional<std::string> leftHanded = std::string("0");
    /// The word that the serial command "aar" must carry before "wfpga 0x3600 1" triggers a shot; empty:
    /// every word is refused.
    std::string accessWord;
    /// Null: the flat renderer.
    std::shared_ptr<const UnitSceneRenderer> renderer;
    /// Scene time of the first search frame, and the latest scene time that search and multi-ball frames
    /// reach while no shot comes (so the scene changes at first and then holds still).
    double sceneStartUs = -2'500'000.0;
    double sceneHoldUs = -100'000.0;
    /// Multi-ball images rendered per sensor when the unit is armed, then streamed round and round.
    int multiBallImages = 8;
};

/// One write to a unit feature, as the emulator's log of feature writes keeps it.
struct UnitFeatureWrite {
    std::string name;
    std::string selector;  ///< "Master" or "Slave" for per-source features, "LineOut0"/"LineOut1" per line
    std::string value;     ///< decimal, the entry name of an enumeration, or the float's shortest text
    bool operator==(const UnitFeatureWrite &) const = default;
};

/// An emulated unit: an Emulator with the unit's register hook and frame source. Thread-safe.
///
/// States: writes of SequenceState set it (INIT re-initialises the unit, which then reports IDLE). SEARCH streams full frames of both sensors at
/// AcquisitionFrameRate, the primary's on even frame counts (the count runs on across the block-id
/// wrap); READY streams multi-ball frames of the programmed windows at the primary's
/// MultiBallAcquisitionFrameRate, the primary's on even block ids. A trigger (the serial commands, or
/// trigger()) in READY goes to SHOT, holds the shot images (StreamHold 1), goes to TRACE and sends
/// TraceEnd when it is switched on; once the host writes StreamHold 0, AcquisitionFrameCount shot frames
/// follow at AcquisitionFrameRate with block ids from 1 (the secondary's odd), and the unit falls back to
/// IDLE. Frames go out only while the camera acquires (AcquisitionStart).
class UnitPersonality {
public:
    /// `base` gives the identity and address; the unit's version, features and frames are added.
    UnitPersonality(Options base, UnitOptions unit);
    ~UnitPersonality();
    UnitPersonality(const UnitPersonality &) = delete;
    UnitPersonality &operator=(const UnitPersonality &) = delete;

    Emulator &emulator() { return *emulator_; }

    /// A shot, as the unit's sensor would report it; false when the unit is not armed (READY).
    bool trigger();
    /// The unit goes back to IDLE by itself, as after a time-out.
    void fallBackToIdle();
    std::string sequenceState() const;
    /// Frames with these block ids are lost on the way (their ids are used up).
    void dropBlockIds(std::set<uint16_t> ids);
    /// Frames with these block ids lose their first data packet on the way: a receiver that asks for no
    /// resend gets them incomplete.
    void damageBlockIds(std::set<uint16_t> ids);

    std::vector<UnitFeatureWrite> writes() const;
    void clearWrites();
    /// Reads of DeviceUserInfo that began at its first byte.
    uint64_t userInfoReads() const;
    /// A feature's raw register value for a selector ("Master", "Slave", "LineOut0", "LineOut1"; empty for
    /// global features); nullopt for an unknown name. Floats come as their value.
    std::optional<double> value(std::string_view name, std::string_view selector = {}) const;
    /// Sets a feature as the device would (no log entry), e.g. a window larger than the host programmed;
    /// a global feature's selector is ignored, and SequenceState and StreamHold act as when written.
    bool setValue(std::string_view name, std::string_view selector, double value);
    /// Shot frames sent since the last trigger, and multi-ball and search frames since start.
    struct FrameCounts {
        uint64_t search = 0, multiBall = 0, shot = 0;
    };
    FrameCounts frameCounts() const;

    struct State;

private:
    class Source;
    std::shared_ptr<State> state_;
    std::unique_ptr<Emulator> emulator_;
    // Triggers asked for over the serial channel run here, away from the emulator's control thread.
    std::mutex triggerMutex_;  // guards triggerAsked_
    std::condition_variable triggerWake_;
    bool triggerAsked_ = false;
    std::jthread triggerWorker_;
};

}  // namespace gevemu
