// The emulator as a launch-monitor unit: its features over one register hook, its states and memory, the
// serial trigger.
#include "gev_emulator/unit_personality.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <map>

#include "gev/byte_order.h"
#include "unit_state.h"

namespace gevemu {

using gev::GvcpStatus;
using Kind = HookFeature::Kind;

namespace {

// Indexed by the UnitSequence value: sequenceState and the SequenceState entries both rely on this
// order.
constexpr const char *kSequenceStates[] = {"INIT", "IDLE", "SEARCH", "READY", "SHOT", "TRACE", "SYNC"};

// Entries INIT = 0 to SYNC = 6, matching the SequenceState maximum of 6.
std::vector<std::pair<std::string, uint32_t>> sequenceEntries() {
    std::vector<std::pair<std::string, uint32_t>> out;
    for (uint32_t i = 0; i < std::size(kSequenceStates); ++i)
        out.emplace_back(kSequenceStates[i], i);
    return out;
}

// Float features keep the raw float bits in their 32-bit register.
uint32_t floatBits(float v) {
    return std::bit_cast<uint32_t>(v);
}

}  // namespace

// ---- The feature table ----

std::vector<UnitFeatureDef> UnitPersonality::State::buildFeatures(const UnitOptions &unit) {
    using S = UnitScope;
    using R = UnitRole;
    // The order of the add calls sets every address: kBase plus 4 times the index. An optional
    // LeftHanded boolean therefore moves DeviceLinkSpeed and all source features 4 bytes on.
    std::vector<UnitFeatureDef> d;
    // Defaults: min 0, max 0x7FFFFFFF, plain role. The returned reference points into d and holds
    // only until the next push_back, which is why callers set entries or float limits at once.
    auto add = [&](const char *name, Kind kind, S scope, uint32_t initial, int64_t min = 0,
                   int64_t max = 0x7FFFFFFF, R role = R::Plain) -> UnitFeatureDef & {
        UnitFeatureDef f;
        f.name = name;
        f.kind = kind;
        f.scope = scope;
        f.initial = initial;
        f.min = min;
        f.max = max;
        f.role = role;
        d.push_back(f);
        return d.back();
    };
    // Float feature whose initial value is stored as its bits; floatMin keeps its default unless
    // the caller sets it.
    auto flt = [&](const char *name, S scope, float initial, double max) -> UnitFeatureDef & {
        UnitFeatureDef &f = add(name, Kind::Float, scope, floatBits(initial));
        f.floatMax = max;
        return f;
    };

    // Selects slot 0 or 1 for every source-scoped feature; slotOf reads it.
    add("SourceSelector", Kind::Enumeration, S::Global, 0, 0, 1, R::SourceSelector).entries = {{"Master", 0},
                                                                                               {"Slave", 1}};
    add("SequenceState", Kind::Enumeration, S::Global, 0, 0, 6, R::SequenceState).entries = sequenceEntries();
    add("SequenceMode", Kind::Enumeration, S::Global, 0, 0, 0, R::ReadOnly).entries = {{"Normal", 0}};
    add("StreamHold", Kind::Boolean, S::Global, 0, 0, 1, R::StreamHold);
    flt("AcquisitionFrameRate", S::Global, 25.0f, 10000.0);
    add("AcquisitionFrameCount", Kind::Integer, S::Global, 20, 1, 65535);
    add("BallCenterX", Kind::Integer, S::Global, 0, 0, 4095);
    add("BallCenterY", Kind::Integer, S::Global, 0, 0, 4095);
    add("BallDiameter", Kind::Integer, S::Global, 0, 0, 4095);
    add("TraceHeadMode", Kind::Enumeration, S::Global, 0, 0, 1).entries = {{"Off", 0}, {"On", 1}};
    add("TraceHeadFrameCount", Kind::Integer, S::Global, 0, 0, 255);
    add("TraceHeadOffsetXDifference", Kind::Integer, S::Global, 0, 0, 4095);
    add("LineSelector", Kind::Enumeration, S::Global, 0, 0, 1, R::LineSelector).entries = {{"LineOut0", 0},
                                                                                           {"LineOut1", 1}};
    add("LineSource", Kind::Enumeration, S::Line, 0, 0, 1).entries = {{"Off", 0}, {"StrobeOut", 1}};
    add("EventSelector", Kind::Enumeration, S::Global, kEventTraceEnd, 0, 0xFFFF, R::EventSelector)
        .entries = {{"TraceEnd", kEventTraceEnd}};
    add("EventNotification", Kind::Enumeration, S::Global, 0, 0, 1).entries = {{"Off", 0}, {"On", 1}};
    add("EventTraceEnd", Kind::Integer, S::Global, kEventTraceEnd, 0, 0xFFFF, R::ReadOnly);
    add("ReverseX", Kind::Boolean, S::Global, 0, 0, 1);
    // Only "0" or "1" make LeftHanded a boolean register; any other text becomes the read-only
    // string set up in the constructor.
    if (unit.leftHanded && (*unit.leftHanded == "0" || *unit.leftHanded == "1"))
        add("LeftHanded", Kind::Boolean, S::Global, *unit.leftHanded == "1" ? 1u : 0u, 0, 1);
    add("DeviceLinkSpeed", Kind::Integer, S::Global, 1000, 0, 100000, R::ReadOnly);

    flt("ExposureTime", S::Source, 60.0f, 1000000.0).floatMin = 1.0;
    flt("Gain", S::Source, 1.0f, 48.0);
    add("Width", Kind::Integer, S::Source, 1280, 1, 1280);
    add("Height", Kind::Integer, S::Source, 1024, 1, 1024);
    add("OffsetX", Kind::Integer, S::Source, 0, 0, 1279);
    add("OffsetY", Kind::Integer, S::Source, 0, 0, 1023);
    add("BlackLevel", Kind::Integer, S::Source, 0, 0, 255);
    add("StrobeOutWidth", Kind::Integer, S::Source, 120, 0, 100000);
    add("TransferEnable", Kind::Boolean, S::Source, 0, 0, 1);
    add("BallThreshold", Kind::Integer, S::Source, 20, 0, 255);
    add("BallThreshold2", Kind::Integer, S::Source, 20, 0, 255);
    add("ShotStrobe", Kind::Integer, S::Source, 120, 0, 100000);
    add("MultiBallHeight", Kind::Integer, S::Source, 300, 1, 1024);
    add("MultiBallWidth", Kind::Integer, S::Source, 400, 1, 1280);
    add("HeadRoiHeight", Kind::Integer, S::Source, 220, 1, 1024);
    add("HeadRoiWidth", Kind::Integer, S::Source, 424, 1, 1280);
    add("MultiBallAcquisitionFrameRate", Kind::Integer, S::Source, 500, 0, 10000);
    add("MultiBallOffsetX", Kind::Integer, S::Source, 0, 0, 1280);
    add("MultiBallOffsetY", Kind::Integer, S::Source, 0, 0, 1024);
    add("HeadRoiOffsetX", Kind::Integer, S::Source, 0, 0, 1280);
    add("HeadRoiOffsetY", Kind::Integer, S::Source, 0, 0, 1024);
    add("Cam1Delay", Kind::Integer, S::Source, 526, 0, 1000000);

    for (size_t i = 0; i < d.size(); ++i)
        d[i].address = unitregs::kBase + uint32_t(4 * i);
    return d;
}

// Every feature gets two slots, both set to its initial value; global features use only slot 0.
// Without a renderer the flat one is used.
UnitPersonality::State::State(const UnitOptions &unit)
    : options(unit), renderer(unit.renderer ? unit.renderer : std::make_shared<FlatUnitRenderer>()),
      features(buildFeatures(unit)) {
    for (size_t i = 0; i < features.size(); ++i) {
        byName[features[i].name] = i;
        byAddress[features[i].address] = i;
        values.push_back({features[i].initial, features[i].initial});
    }
    if (unit.leftHanded && *unit.leftHanded != "0" && *unit.leftHanded != "1") {
        // Copies at most all but the last byte of the text, cutting longer text.
        std::memcpy(leftHandedText.data(), unit.leftHanded->data(),
                    std::min(unit.leftHanded->size(), leftHandedText.size() - 1));
        hasLeftHandedText = true;
    }
}

// Publishes the table to the emulator, listing for each selector the names it switches. The read
// and write lambdas hold self, which keeps the state alive.
RegisterHook UnitPersonality::State::hook(const std::shared_ptr<State> &self) const {
    RegisterHook h;
    h.category = "UnitControl";
    h.address = unitregs::kBase;
    h.size = unitregs::kSize;
    std::vector<std::string> perSource, perLine;
    for (const UnitFeatureDef &f : features) {
        if (f.scope == UnitScope::Source) perSource.push_back(f.name);
        if (f.scope == UnitScope::Line) perLine.push_back(f.name);
    }
    for (const UnitFeatureDef &f : features) {
        HookFeature hf;
        hf.kind = f.kind;
        hf.name = f.name;
        hf.address = f.address;
        // Access is only advertised here; writeFeature refuses host writes to read-only features.
        hf.access = f.role == UnitRole::ReadOnly ? "RO" : "RW";
        hf.min = f.min;
        hf.max = f.max;
        hf.floatMin = f.floatMin;
        hf.floatMax = f.floatMax;
        hf.entries = f.entries;
        if (f.role == UnitRole::SourceSelector) hf.selected = perSource;
        if (f.role == UnitRole::LineSelector) hf.selected = perLine;
        if (f.role == UnitRole::EventSelector) hf.selected = {"EventNotification"};
        h.features.push_back(hf);
    }
    // The event port has no address; it only names the TraceEnd event id.
    HookFeature port;
    port.kind = Kind::EventPort;
    port.name = "EventTraceEndPort";
    port.eventId = kEventTraceEnd;
    h.features.push_back(port);
    HookFeature info;
    info.kind = Kind::Bytes;
    info.name = "DeviceUserInfo";
    info.address = unitregs::kUserInfo;
    info.length = unitregs::kUserInfoSize;
    h.features.push_back(info);
    if (hasLeftHandedText) {
        HookFeature text;
        text.kind = Kind::String;
        text.name = "LeftHanded";
        text.address = unitregs::kLeftHandedText;
        text.length = uint32_t(leftHandedText.size());
        h.features.push_back(text);
    }
    // The emulator keeps the hook as long as it runs; the state outlives it through these references.
    h.read = [self](uint32_t address, std::span<uint8_t> out) { return self->read(address, out); };
    h.write = [self](uint32_t address, std::span<const uint8_t> data) { return self->write(address, data); };
    return h;
}

// ---- Register access ----

int UnitPersonality::State::slotOf(const UnitFeatureDef &f) const {
    switch (f.scope) {
    case UnitScope::Source:
        return int(values[byName.at("SourceSelector")][0] & 1);
    case UnitScope::Line:
        return int(values[byName.at("LineSelector")][0] & 1);
    default:
        return 0;
    }
}

uint32_t UnitPersonality::State::readFeature(size_t index) const {
    const UnitFeatureDef &f = features[index];
    // These features report live state, not the value table.
    if (f.role == UnitRole::SequenceState) return uint32_t(sequence);
    if (f.role == UnitRole::StreamHold) return streamHold ? 1 : 0;
    if (f.name == "EventNotification") return traceEndNotify ? 1 : 0;
    return values[index][slotOf(f)];
}

// Text for the write log: floats with %g (25.0 logs "25"), enumerations by entry name, anything
// else, including an unlisted enumeration value, in decimal.
std::string UnitPersonality::State::valueText(const UnitFeatureDef &f, uint32_t raw) {
    if (f.kind == Kind::Float) {
        char text[32];
        std::snprintf(text, sizeof text, "%g", double(std::bit_cast<float>(raw)));
        return text;
    }
    if (f.kind == Kind::Enumeration)
        for (const auto &[entry, value] : f.entries)
            if (value == raw) return entry;
    return std::to_string(raw);
}

// Checks run in order: read-only, unknown enumeration value, boolean above 1. Writes that pass are
// logged before the role handling, with an empty selector for global features.
GvcpStatus UnitPersonality::State::writeFeature(size_t index, uint32_t raw, bool fromHost) {
    const UnitFeatureDef &f = features[index];
    if (fromHost && f.role == UnitRole::ReadOnly) return GvcpStatus::WriteProtect;
    if (f.kind == Kind::Enumeration &&
        std::none_of(f.entries.begin(), f.entries.end(), [&](const auto &e) { return e.second == raw; }))
        return GvcpStatus::InvalidParameter;
    if (f.kind == Kind::Boolean && raw > 1) return GvcpStatus::InvalidParameter;
    const int slot = slotOf(f);
    std::string selector;
    if (f.scope == UnitScope::Source) selector = slot == 0 ? "Master" : "Slave";
    if (f.scope == UnitScope::Line) selector = slot == 0 ? "LineOut0" : "LineOut1";
    if (fromHost) log.push_back({f.name, selector, valueText(f, raw)});

    switch (f.role) {
    case UnitRole::SequenceState:
        // INIT re-initialises the unit, which then waits in IDLE.
        enterLocked(UnitSequence(raw) == UnitSequence::Init ? UnitSequence::Idle : UnitSequence(raw));
        return GvcpStatus::Success;
    case UnitRole::StreamHold:
        streamHold = raw != 0;
        // The held shot images follow as soon as the host lets them go.
        if (!streamHold && sequence == UnitSequence::Trace) burstDue = std::chrono::steady_clock::now();
        return GvcpStatus::Success;
    default:
        break;
    }
    // Kept in traceEndNotify rather than the table; readFeature reads it back from there.
    if (f.name == "EventNotification") {
        traceEndNotify = raw == 1;
        return GvcpStatus::Success;
    }
    values[index][slot] = raw;
    return GvcpStatus::Success;
}

// Caller holds the mutex. Entering Search restarts the count from the next block id; entering
// Ready forces the multi-ball images to be rendered again and restarts their indices.
void UnitPersonality::State::enterLocked(UnitSequence next) {
    sequence = next;
    if (next == UnitSequence::Search) searchCounting = false;
    if (next == UnitSequence::Ready) {
        multiBallCache[0].clear();
        multiBallCache[1].clear();
        multiBallIndex[0] = multiBallIndex[1] = 0;
    }
}

// Walks the span: bytes in a memory region are copied one at a time, features need all 4 bytes at
// their exact address. A partial or unaligned feature read fails with InvalidAddress, and bytes
// already filled stay filled. Reads counted are only those that start at kUserInfo.
GvcpStatus UnitPersonality::State::read(uint32_t address, std::span<uint8_t> out) {
    std::lock_guard lock(mutex);
    if (address == unitregs::kUserInfo && !out.empty()) ++userInfoReads;
    for (size_t i = 0; i < out.size();) {
        const uint32_t a = address + uint32_t(i);
        if (uint8_t *byte = memoryByte(a)) {
            out[i++] = *byte;
            continue;
        }
        auto it = byAddress.find(a);
        if (it == byAddress.end() || out.size() - i < 4) return GvcpStatus::InvalidAddress;
        // Byte order is whatever gev::store32 uses; load32 in write must match it.
        gev::store32(out.data() + i, readFeature(it->second));
        i += 4;
    }
    return GvcpStatus::Success;
}

// Same walk as read; a failing feature stops the write, and bytes and features written before it
// stay written.
GvcpStatus UnitPersonality::State::write(uint32_t address, std::span<const uint8_t> data) {
    std::lock_guard lock(mutex);
    for (size_t i = 0; i < data.size();) {
        const uint32_t a = address + uint32_t(i);
        if (uint8_t *byte = memoryByte(a)) {
            // The LeftHanded text is readable but never writable.
            if (a >= unitregs::kLeftHandedText && a < unitregs::kLeftHandedText + leftHandedText.size())
                return GvcpStatus::WriteProtect;
            *byte = data[i++];
            continue;
        }
        auto it = byAddress.find(a);
        if (it == byAddress.end() || data.size() - i < 4) return GvcpStatus::InvalidAddress;
        if (GvcpStatus s = writeFeature(it->second, gev::load32(data.data() + i), true);
            s != GvcpStatus::Success)
            return s;
        i += 4;
    }
    return GvcpStatus::Success;
}

// Maps an address to a byte of counter memory, user info or the optional LeftHanded text; anything
// else is a feature register or invalid.
uint8_t *UnitPersonality::State::memoryByte(uint32_t a) {
    if (a >= unitregs::kCounterMemory && a < unitregs::kCounterMemory + unitregs::kCounterMemorySize)
        return &counterMemory[a - unitregs::kCounterMemory];
    if (a >= unitregs::kUserInfo && a < unitregs::kUserInfo + unitregs::kUserInfoSize)
        return &userInfo[a - unitregs::kUserInfo];
    if (hasLeftHandedText && a >= unitregs::kLeftHandedText &&
        a < unitregs::kLeftHandedText + leftHandedText.size())
        return &leftHandedText[a - unitregs::kLeftHandedText];
    return nullptr;
}

// No locking; an unknown name throws from at.
uint32_t UnitPersonality::State::get(std::string_view name, int slot) const {
    return values[byName.at(std::string(name))][slot];
}

double UnitPersonality::State::getNumber(std::string_view name, int slot) const {
    const size_t i = byName.at(std::string(name));
    const uint32_t raw = values[i][slot];
    // Float features are decoded from their bits; the rest are converted from their integer value.
    return features[i].kind == Kind::Float ? double(std::bit_cast<float>(raw)) : double(raw);
}

// ---- The serial trigger ----

std::optional<std::string> UnitPersonality::State::serial(std::string_view command, bool &triggerNow) {
    // The unlock command sets the flag on a matching word and clears it on any other word; an
    // empty configured word never unlocks. Only the exact trigger command, and only while
    // unlocked, asks for a shot. Other commands return nullopt.
    constexpr std::string_view kUnlock = "aar ";
    std::lock_guard lock(mutex);
    if (command.substr(0, kUnlock.size()) == kUnlock) {
        const std::string_view word = command.substr(kUnlock.size());
        unlocked = !options.accessWord.empty() && word == options.accessWord;
        return std::string(unlocked ? "OK" : "ERR access denied");
    }
    if (command == "wfpga 0x3600 1") {
        if (!unlocked) return std::string("ERR access denied");
        triggerNow = true;
        return std::string("OK");
    }
    return std::nullopt;
}

// ---- The personality ----

UnitPersonality::UnitPersonality(Options base, UnitOptions unit) : state_(std::make_shared<State>(unit)) {
    base.deviceVersion = unit.deviceVersion;
    base.registerHooks.push_back(state_->hook(state_));
    base.frameSource = makeFrameSource(state_);
    emulator_ = std::make_unique<Emulator>(std::move(base));
    // A weak reference, so the handler answers nullopt once the state is gone.
    std::weak_ptr<State> weak = state_;
    emulator_->setSerialHandler([this, weak](std::string_view command) -> std::optional<std::string> {
        auto state = weak.lock();
        if (!state) return std::nullopt;
        bool triggerNow = false;
        std::optional<std::string> answer = state->serial(command, triggerNow);
        if (triggerNow) {
            // The handler runs under the emulator's lock: the shot is taken on the worker.
            std::lock_guard lock(triggerMutex_);
            triggerAsked_ = true;
            triggerWake_.notify_one();
        }
        return answer;
    });
    // triggerAsked_ merges requests: two triggers before the worker wakes give one trigger() call.
    triggerWorker_ = std::jthread([this](std::stop_token stop) {
        std::unique_lock lock(triggerMutex_);
        while (!stop.stop_requested()) {
            triggerWake_.wait(lock, [&] { return triggerAsked_ || stop.stop_requested(); });
            if (!triggerAsked_) continue;
            triggerAsked_ = false;
            // The lock is released while the shot runs, so the serial handler can queue the next
            // request.
            lock.unlock();
            (void)trigger();
            lock.lock();
        }
    });
}

// Stop is asked under the mutex so the wait predicate cannot miss it; the worker is joined before
// the emulator goes, since trigger uses emulator_.
UnitPersonality::~UnitPersonality() {
    {
        std::lock_guard lock(triggerMutex_);
        triggerWorker_.request_stop();
        triggerWake_.notify_one();
    }
    triggerWorker_.join();
    emulator_.reset();
}

bool UnitPersonality::trigger() {
    bool notify = false;
    // False unless the unit is Ready.
    if (!state_->prepareShot(notify)) return false;
    // The event goes out only with EventNotification on, after prepareShot has released the lock.
    if (notify) (void)emulator_->sendEvent(kEventTraceEnd);
    return true;
}

void UnitPersonality::fallBackToIdle() {
    std::lock_guard lock(state_->mutex);
    state_->enterLocked(UnitSequence::Idle);
}

std::string UnitPersonality::sequenceState() const {
    std::lock_guard lock(state_->mutex);
    return kSequenceStates[int(state_->sequence)];
}

// Replaces the whole set; the ids apply to whichever frame carries that block id next.
void UnitPersonality::dropBlockIds(std::set<uint16_t> ids) {
    std::lock_guard lock(state_->mutex);
    state_->drops = std::move(ids);
}

void UnitPersonality::damageBlockIds(std::set<uint16_t> ids) {
    std::lock_guard lock(state_->mutex);
    state_->damaged = std::move(ids);
}

std::vector<UnitFeatureWrite> UnitPersonality::writes() const {
    std::lock_guard lock(state_->mutex);
    return state_->log;
}

void UnitPersonality::clearWrites() {
    std::lock_guard lock(state_->mutex);
    state_->log.clear();
}

uint64_t UnitPersonality::userInfoReads() const {
    std::lock_guard lock(state_->mutex);
    return state_->userInfoReads;
}

namespace {
// Any other selector, empty included, means slot 0.
int slotOfSelector(std::string_view selector) {
    return selector == "Slave" || selector == "LineOut1" ? 1 : 0;
}
}  // namespace

// nullopt for an unknown name; otherwise the stored value, floats decoded.
std::optional<double> UnitPersonality::value(std::string_view name, std::string_view selector) const {
    std::lock_guard lock(state_->mutex);
    if (!state_->byName.count(std::string(name))) return std::nullopt;
    return state_->getNumber(name, slotOfSelector(selector));
}

// Stores straight into the table: no checks, no log entry, no state change. SequenceState,
// StreamHold and EventNotification keep reporting live state.
bool UnitPersonality::setValue(std::string_view name, std::string_view selector, double value) {
    std::lock_guard lock(state_->mutex);
    auto it = state_->byName.find(std::string(name));
    if (it == state_->byName.end()) return false;
    const bool isFloat = state_->features[it->second].kind == Kind::Float;
    state_->values[it->second][slotOfSelector(selector)] =
        isFloat ? floatBits(float(value)) : uint32_t(value);
    return true;
}

UnitPersonality::FrameCounts UnitPersonality::frameCounts() const {
    std::lock_guard lock(state_->mutex);
    return state_->counts;
}

// ---- The flat renderer ----

uint8_t FlatUnitRenderer::level(UnitFrameKind kind, int sensor, int index) {
    // Example: kind value 1, sensor 1, index 40 gives 64 + 32 + 8 + 16 = 120.
    return uint8_t(int(kind) * 64 + sensor * 32 + index % 32 + 16);
}

// One byte per pixel at a flat level; the scene time is ignored.
std::vector<uint8_t> FlatUnitRenderer::render(UnitFrameKind kind, int sensor, int index, double,
                                              const UnitWindow &window) const {
    return std::vector<uint8_t>(size_t(window.width) * window.height, level(kind, sensor, index));
}

double FlatUnitRenderer::shotTimeUs(int, int index) const {
    // Example: shot index 2 falls at 300 + 2e6 / 1900, about 1352.6 µs.
    return 300.0 + index * 1e6 / 1900.0;
}

}  // namespace gevemu
