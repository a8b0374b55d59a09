// The emulated unit's stream: search frames of both sensors, multi-ball frames while armed, the held shot
// frames after a trigger.
#include <algorithm>

#include "unit_state.h"

namespace gevemu {

namespace {

using clock = std::chrono::steady_clock;

// Sensor size that windowLocked clamps every window to, so a window never reaches past 1280 by
// 1024.
constexpr uint32_t kSensorWidth = 1280;
constexpr uint32_t kSensorHeight = 1024;

// Turns a frame rate into a steady_clock period, e.g. 25 fps gives 40 ms; every caller first
// replaces a zero or negative rate, so the division never sees zero.
clock::duration periodOf(double framesPerSecond) {
    return std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(1.0 / framesPerSecond));
}

/// Moves a frame's due time on by one period; a late frame is not made up for.
void advance(clock::time_point &due, clock::time_point now, double framesPerSecond) {
    due += periodOf(framesPerSecond);
    // Clamping to now keeps a stall from producing catch-up frames: due 10 ms, now 200 ms, period
    // 40 ms makes the next due 200 ms, not 50 ms.
    if (due < now) due = now;
}

// Repackages a unit frame for the sender, with the frame kind carried in fieldInfo; the pixels are
// shared through the pointer, so cached multi-ball images are handed out without copying, and a
// dropped search frame passes on a null pointer.
SourcedFrame sourced(const UnitFrame &f, bool drop, bool damaged) {
    SourcedFrame out;
    out.width = f.window.width;
    out.height = f.window.height;
    out.offsetX = f.window.x;
    out.offsetY = f.window.y;
    out.fieldInfo = uint16_t(f.kind);
    out.blockId = f.blockId;
    out.drop = drop;
    out.damaged = damaged;
    out.pixels = f.pixels;
    return out;
}

// Adapter the stream sender polls; holding the state by shared_ptr keeps it alive as long as the
// sender holds the source.
class UnitFrameSource final : public FrameSource {
public:
    explicit UnitFrameSource(std::shared_ptr<UnitPersonality::State> state) : state_(std::move(state)) {}
    std::optional<SourcedFrame> nextFrame(uint16_t nextBlockId, clock::time_point now,
                                          clock::time_point &askAgain) override {
        return state_->nextFrame(nextBlockId, now, askAgain);
    }

private:
    std::shared_ptr<UnitPersonality::State> state_;
};

}  // namespace

std::shared_ptr<FrameSource> makeFrameSource(std::shared_ptr<UnitPersonality::State> state) {
    return std::make_shared<UnitFrameSource>(std::move(state));
}

// Callers hold the state's mutex, since get reads the value table unlocked. Example: OffsetX 1200
// and Width 400 give x 1200 and width 80; OffsetX 5000 gives x 1279 and width 1.
UnitWindow UnitPersonality::State::windowLocked(std::string_view x, std::string_view y,
                                                std::string_view width, std::string_view height,
                                                int sensor) const {
    // The sensor cuts a window that reaches past its edge.
    UnitWindow w;
    w.x = std::min(get(x, sensor), kSensorWidth - 1);
    w.y = std::min(get(y, sensor), kSensorHeight - 1);
    w.width = std::clamp<uint32_t>(get(width, sensor), 1, kSensorWidth - w.x);
    w.height = std::clamp<uint32_t>(get(height, sensor), 1, kSensorHeight - w.y);
    return w;
}

double UnitPersonality::State::sceneTimeUs(clock::time_point now) const {
    const double elapsed = std::chrono::duration<double, std::micro>(now - started).count();
    // The scene runs from sceneStartUs and then freezes at sceneHoldUs.
    return std::min(options.sceneStartUs + elapsed, options.sceneHoldUs);
}

// Only a Ready unit takes a shot; anything else returns false and changes nothing. The frames are
// described under the lock, rendered without it and then published under it again.
bool UnitPersonality::State::prepareShot(bool &notifyTraceEnd) {
    std::vector<UnitFrame> frames;
    {
        std::lock_guard lock(mutex);
        if (sequence != UnitSequence::Ready) return false;
        sequence = UnitSequence::Shot;
        // Shot count comes from slot 0. Example: 4 gives ids 1 to 4, sensors 1, 0, 1, 0 and
        // indices 0, 0, 1, 1.
        const uint32_t count = get("AcquisitionFrameCount", 0);
        // Block ids from 1: odd ids are the secondary's, shot index (id - 1) / 2.
        for (uint32_t id = 1; id <= count && id <= 65535; ++id) {
            UnitFrame f;
            f.kind = UnitFrameKind::Shot;
            f.sensor = (id & 1) ? 1 : 0;
            f.index = int((id - 1) / 2);
            f.blockId = uint16_t(id);
            f.window = windowLocked("OffsetX", "OffsetY", "Width", "Height", f.sensor);
            frames.push_back(f);
        }
    }
    // Rendering runs unlocked; meanwhile the sequence is Shot, so nextFrame falls through to its
    // default and asks again in 100 ms.
    for (UnitFrame &f : frames)
        f.pixels = std::make_shared<const std::vector<uint8_t>>(
            renderer->render(f.kind, f.sensor, f.index, renderer->shotTimeUs(f.sensor, f.index), f.window));
    std::lock_guard lock(mutex);
    burst = std::move(frames);
    burstNext = 0;
    counts.shot = 0;
    // The images wait in the unit until the host has seen TraceEnd and releases the stream.
    streamHold = true;
    sequence = UnitSequence::Trace;
    // Handed back so the caller sends the TraceEnd event after the lock is released.
    notifyTraceEnd = traceEndNotify;
    return true;
}

// Returns the frame due now, or nullopt with askAgain set to when to poll next; the sender's next
// block id decides drops and damage for search and multi-ball frames.
std::optional<SourcedFrame> UnitPersonality::State::nextFrame(uint16_t nextBlockId, clock::time_point now,
                                                              clock::time_point &askAgain) {
    std::unique_lock lock(mutex);
    switch (sequence) {
    case UnitSequence::Search: {
        // searchCounting is cleared on entering Search, so the first search frame goes out at
        // once.
        if (searchCounting && now < nextDue) {
            askAgain = nextDue;
            return std::nullopt;
        }
        double rate = getNumber("AcquisitionFrameRate", 0);
        if (!(rate > 0.0)) rate = 25.0;
        // The primary's frames are those of even count; the count runs on where the block id wraps.
        const uint64_t count = searchCounting ? searchCount + 1 : nextBlockId;
        if (!searchCounting) nextDue = now;
        searchCounting = true;
        searchCount = count;
        advance(nextDue, now, rate);
        UnitFrame f;
        f.kind = UnitFrameKind::Search;
        f.sensor = int(count & 1);
        f.index = int(counts.search++ % 1000000);
        f.window = windowLocked("OffsetX", "OffsetY", "Width", "Height", f.sensor);
        const bool drop = drops.count(nextBlockId) != 0;
        const bool damage = damaged.count(nextBlockId) != 0;
        const double t = sceneTimeUs(now);
        // The lock is dropped before rendering; a frame marked for dropping is never rendered.
        lock.unlock();
        if (!drop)
            f.pixels = std::make_shared<const std::vector<uint8_t>>(
                renderer->render(f.kind, f.sensor, f.index, t, f.window));
        return sourced(f, drop, damage);
    }
    case UnitSequence::Ready: {
        const double rate = getNumber("MultiBallAcquisitionFrameRate", 0);
        if (!(rate > 0.0)) break;
        // enterLocked(Ready) empties the cache, so each arming renders the current multi-ball
        // windows once.
        if (multiBallCache[0].empty() || multiBallCache[1].empty()) {
            // The armed windows' images, rendered once and streamed round and round.
            UnitWindow windows[2];
            for (int s = 0; s < 2; ++s)
                windows[s] = windowLocked("MultiBallOffsetX", "MultiBallOffsetY", "MultiBallWidth",
                                          "MultiBallHeight", s);
            const double t = sceneTimeUs(now);
            // At least one image per sensor, each one frame period later in the scene: at 500 fps
            // they are 2000 µs apart.
            const int n = std::max(1, options.multiBallImages);
            lock.unlock();
            std::vector<std::shared_ptr<const std::vector<uint8_t>>> images[2];
            for (int s = 0; s < 2; ++s)
                for (int i = 0; i < n; ++i)
                    images[s].push_back(std::make_shared<const std::vector<uint8_t>>(
                        renderer->render(UnitFrameKind::MultiBall, s, i, t + i * 1e6 / rate, windows[s])));
            lock.lock();
            // The state may have left Ready while rendering ran unlocked; then the images are
            // thrown away and the default poll follows.
            if (sequence != UnitSequence::Ready) break;
            multiBallCache[0] = std::move(images[0]);
            multiBallCache[1] = std::move(images[1]);
            nextDue = now;
        }
        if (now < nextDue) {
            askAgain = nextDue;
            return std::nullopt;
        }
        advance(nextDue, now, rate);
        UnitFrame f;
        f.kind = UnitFrameKind::MultiBall;
        // Here the sensor follows the block id's parity rather than a running count.
        f.sensor = (nextBlockId & 1) ? 1 : 0;
        f.index = multiBallIndex[f.sensor]++;
        f.window = windowLocked("MultiBallOffsetX", "MultiBallOffsetY", "MultiBallWidth", "MultiBallHeight",
                                f.sensor);
        const auto &cache = multiBallCache[f.sensor];
        // With 3 cached images the indices cycle 0, 1, 2, 0, …
        f.pixels = cache[size_t(f.index) % cache.size()];
        ++counts.multiBall;
        return sourced(f, drops.count(nextBlockId) != 0, damaged.count(nextBlockId) != 0);
    }
    case UnitSequence::Trace: {
        // Nothing goes out while the host holds the stream or once the burst is spent; clearing
        // StreamHold sets burstDue to now.
        if (streamHold || burstNext >= burst.size()) break;
        if (now < burstDue) {
            askAgain = burstDue;
            return std::nullopt;
        }
        double rate = getNumber("AcquisitionFrameRate", 0);
        // Same 1900 fps spacing the flat renderer uses for shot times.
        if (!(rate > 0.0)) rate = 1900.0;
        advance(burstDue, now, rate);
        // Burst frames carry their own block ids, so drops and damage are looked up by those, not
        // by the sender's next id.
        const UnitFrame &f = burst[burstNext++];
        SourcedFrame out = sourced(f, drops.count(f.blockId) != 0, damaged.count(f.blockId) != 0);
        ++counts.shot;
        // The last shot frame ends the trace and leaves the unit Idle.
        if (burstNext == burst.size()) enterLocked(UnitSequence::Idle);
        return out;
    }
    default:
        break;
    }
    // States with nothing to stream are polled every 100 ms.
    askAgain = now + std::chrono::milliseconds(100);
    return std::nullopt;
}

}  // namespace gevemu
