// The emulated unit's state, shared by its register hook, its frame source and the test's controls.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "gev_emulator/unit_personality.h"

namespace gevemu {

/// Which selector a feature's value follows.
enum class UnitScope : uint8_t { Global, Source, Line };
/// Features whose writes do more than keep a value.
enum class UnitRole : uint8_t {
    Plain,
    ReadOnly,
    SourceSelector,
    LineSelector,
    EventSelector,
    SequenceState,
    StreamHold
};
/// SequenceState's values.
enum class UnitSequence : uint8_t { Init = 0, Idle, Search, Ready, Shot, Trace, Sync };

struct UnitFeatureDef {
    std::string name;
    HookFeature::Kind kind = HookFeature::Kind::Integer;
    UnitScope scope = UnitScope::Global;
    UnitRole role = UnitRole::Plain;
    uint32_t address = 0;
    uint32_t initial = 0;  ///< raw register value (a float's bits)
    int64_t min = 0, max = 0x7FFFFFFF;
    double floatMin = 0.0, floatMax = 1.0e6;
    std::vector<std::pair<std::string, uint32_t>> entries;
};

/// One frame of the stream, rendered or to be rendered.
struct UnitFrame {
    UnitFrameKind kind = UnitFrameKind::Search;
    int sensor = 0;
    int index = 0;
    uint16_t blockId = 0;  ///< 0: the stream's next
    UnitWindow window;
    std::shared_ptr<const std::vector<uint8_t>> pixels;
};

/// Guarded by `mutex`: every member below it. The renderer runs without it.
struct UnitPersonality::State {
    explicit State(const UnitOptions &unit);

    static std::vector<UnitFeatureDef> buildFeatures(const UnitOptions &unit);
    RegisterHook hook(const std::shared_ptr<State> &self) const;

    gev::GvcpStatus read(uint32_t address, std::span<uint8_t> out);
    gev::GvcpStatus write(uint32_t address, std::span<const uint8_t> data);
    /// The serial commands of the trigger; `triggerNow` set when a shot was asked for.
    std::optional<std::string> serial(std::string_view command, bool &triggerNow);
    /// Renders the shot images of the armed windows and holds them; false when not armed.
    bool prepareShot(bool &notifyTraceEnd);
    /// The next frame of the stream (see FrameSource).
    std::optional<SourcedFrame> nextFrame(uint16_t nextBlockId, std::chrono::steady_clock::time_point now,
                                          std::chrono::steady_clock::time_point &askAgain);

    // Under the lock.
    int slotOf(const UnitFeatureDef &f) const;
    uint32_t readFeature(size_t index) const;
    /// A host's write (logged, read-only features refused) or the device's own (`fromHost` false).
    gev::GvcpStatus writeFeature(size_t index, uint32_t raw, bool fromHost);
    void enterLocked(UnitSequence next);
    uint8_t *memoryByte(uint32_t address);
    uint32_t get(std::string_view name, int slot) const;
    double getNumber(std::string_view name, int slot) const;
    UnitWindow windowLocked(std::string_view x, std::string_view y, std::string_view width,
                            std::string_view height, int sensor) const;
    double sceneTimeUs(std::chrono::steady_clock::time_point now) const;
    static std::string valueText(const UnitFeatureDef &f, uint32_t raw);

    const UnitOptions options;
    const std::shared_ptr<const UnitSceneRenderer> renderer;
    const std::vector<UnitFeatureDef> features;
    std::map<std::string, size_t> byName;
    std::map<uint32_t, size_t> byAddress;
    const std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();

    mutable std::mutex mutex;
    std::vector<std::array<uint32_t, 2>> values;  ///< per feature: the value of each selector slot
    UnitSequence sequence = UnitSequence::Init;
    bool streamHold = false;
    bool traceEndNotify = false;
    bool unlocked = false;
    std::array<uint8_t, unitregs::kCounterMemorySize> counterMemory{};
    std::array<uint8_t, unitregs::kUserInfoSize> userInfo{};
    std::array<uint8_t, 16> leftHandedText{};
    bool hasLeftHandedText = false;
    uint64_t userInfoReads = 0;
    std::vector<UnitFeatureWrite> log;
    std::set<uint16_t> drops;
    std::set<uint16_t> damaged;
    UnitPersonality::FrameCounts counts;

    // Stream.
    std::chrono::steady_clock::time_point nextDue{};
    bool searchCounting = false;  ///< the frame count of SEARCH has started
    uint64_t searchCount = 0;     ///< the count of the last search frame, running on across the wrap
    std::vector<std::shared_ptr<const std::vector<uint8_t>>> multiBallCache[2];
    int multiBallIndex[2] = {0, 0};
    std::vector<UnitFrame> burst;  ///< the held or streaming shot frames
    size_t burstNext = 0;
    std::chrono::steady_clock::time_point burstDue{};
};

/// The unit's frame source over its state.
std::shared_ptr<FrameSource> makeFrameSource(std::shared_ptr<UnitPersonality::State> state);

}  // namespace gevemu
