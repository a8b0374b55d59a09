// UnitCore: the unit's sequence states (IDLE, SEARCH, armed) and the capture windows of each sensor.
#include <algorithm>
#include <cmath>
#include <string>

#include "feature_io.h"
#include "log_category.h"
#include "unit_core.h"

namespace ktr8cam {

namespace {

/// An odd value v becomes 2·trunc(v/2) (integer division truncates toward zero).
int64_t makeEven(int64_t v) {
    // Example: 7 gives 6 and -7 gives -6; even values pass unchanged.
    return v % 2 != 0 ? v / 2 * 2 : v;
}

/// A value that is not a multiple of 8 becomes 8·trunc(v/8).
int64_t multipleOf8(int64_t v) {
    // Example: 13 gives 8, -13 gives -8 and 16 stays 16.
    return v % 8 != 0 ? v / 8 * 8 : v;
}

/// Above limit gives limit (0 when the limit is negative), below 0 gives 0.
int64_t clampTo(int64_t v, int64_t limit) {
    // Example with limit 100: 150 gives 100, -4 gives 0 and 60 stays 60. With a negative limit
    // every value gives 0.
    if (v > limit) return std::max<int64_t>(limit, 0);
    return std::max<int64_t>(v, 0);
}

// Index 0 is the primary sensor, matching ballPos[0] and readyOrigin_[0]; index 1 is the
// secondary.
constexpr const char *kSources[2] = {"Master", "Slave"};

}  // namespace

bool UnitCore::cameraReady() const {
    // True only while the unit is open, still connected and holding a camera.
    return opened_.load() && connected_.load() && camera_.load();
}

KTSDK::RESULT UnitCore::write(const char *name, const char *value, bool verify) {
    return writeFeature(camera_.load(), name, value, verify);
}

KTSDK::RESULT UnitCore::write(const char *name, int64_t value, bool verify) {
    return writeFeature(camera_.load(), name, std::to_string(value).c_str(), verify);
}

std::optional<std::string> UnitCore::read(const char *name, size_t capacity) {
    return readFeature(camera_.load(), name, capacity);
}

// A missing feature reads as 0, and so does text that strtoll cannot parse.
int64_t UnitCore::readNumber(const char *name, size_t capacity) {
    const std::optional<std::string> text = read(name, capacity);
    return text ? std::strtoll(text->c_str(), nullptr, 10) : 0;
}

ECAM_STATUS UnitCore::readSequenceState(KTSDK::KtCamera *camera) {
    const std::optional<std::string> text = readFeature(camera, "SequenceState", 260);
    // A failed read and any state text not listed below both report INIT.
    if (!text) return CAM_STATUS_INIT;
    struct Named {
        const char *text;
        ECAM_STATUS status;
    } const names[] = {{"INIT", CAM_STATUS_INIT},  {"IDLE", CAM_STATUS_IDLE},   {"SEARCH", CAM_STATUS_SEARCH},
                       {"SYNC", CAM_STATUS_SYNC},  {"READY", CAM_STATUS_READY}, {"SHOT", CAM_STATUS_SHOT},
                       {"TRACE", CAM_STATUS_TRACE}};
    for (const Named &n : names)
        if (*text == n.text) return n.status;
    return CAM_STATUS_INIT;
}

void UnitCore::camStatus(ECAM_STATUS &status) {
    std::lock_guard unit(unitLock_);
    // Without a camera, status keeps what the caller put in it.
    if (KTSDK::KtCamera *camera = camera_.load()) status = readSequenceState(camera);
}

int UnitCore::grab() {
    // SEARCH is started only from a successful IDLE.
    if (setIdle() != 1) return 0;
    return setSearch();
}

int UnitCore::setIdle() {
    if (!opened_.load() || !connected_.load()) return 0;
    (void)self_.Abort();
    std::lock_guard unit(unitLock_);
    if (!camera_.load()) return 0;
    shotTrigger_ = 0;
    // A unit not yet in IDLE is sent back to INIT. The read that follows only refreshes the state,
    // and its value is not used.
    if (read("SequenceState", 32).value_or("") != "IDLE") {
        (void)write("SequenceState", "INIT");
        (void)read("SequenceState", 32);
    }
    (void)write("StreamHold", "0");
    const TR8CAM_INIT_PARAM &p = *param_;
    for (const char *source : {"Slave", "Master"}) {
        const bool slave = source[0] == 'S';
        (void)write("SourceSelector", source);
        (void)write("ExposureTime", int64_t(exposure_));
        (void)write("BlackLevel", "5");
        (void)write("StrobeOutWidth", int64_t(strobe_));
        (void)write("TransferEnable", "1");
        if (slave) {
            (void)write("BallThreshold", int64_t(thresholds_[0] ? thresholds_[0] : 20), false);
            (void)write("BallThreshold2", int64_t(thresholds_[1] ? thresholds_[1] : 20));
            (void)write("ShotStrobe", int64_t(2) * exposure_, false);
        }
        (void)write("MultiBallHeight", int64_t(p.nMultiBallHeight), false);
        (void)write("MultiBallWidth", int64_t(swingMotion_ == 1 ? p.nShotWidth : p.nMultiBallWidth), false);
        (void)write("HeadRoiHeight", int64_t(220), false);
        (void)write("HeadRoiWidth", int64_t(424), false);
        (void)write("MultiBallAcquisitionFrameRate", int64_t(multiBallFps_.load()), false);
    }
    return 1;
}

// Writes the offsets before the size, so the 1280 × 1024 window fits whatever offsets the previous
// READY left behind.
int UnitCore::setSearch() {
    std::lock_guard unit(unitLock_);
    KTSDK::KtCamera *camera = camera_.load();
    if (!opened_.load() || !connected_.load() || !camera) return 0;
    status_ = CAM_STATUS_SEARCH;
    for (const char *source : {"Slave", "Master"}) {
        (void)write("SourceSelector", source);
        (void)write("OffsetY", "0");
        (void)write("OffsetX", "0");
        (void)write("Width", "1280");
        (void)write("Height", "1024");
    }
    (void)camera->InvalidateNodes();
    (void)write("AcquisitionFrameRate", "25");
    // Events are reset and counters cleared before Grab, so nothing from the previous stream is
    // counted.
    for (KtEvent &e : searchEvents_)
        e.Reset();
    // The grab thread has ended (Abort): the new stream's search frames count from its first.
    searchLastBlockId_ = 0;
    searchWraps_ = 0;
    (void)camera->Grab();
    (void)write("SequenceState", "SEARCH");
    return 1;
}

// Two passes, each under its own lock and each aborting only a camera that reports a grab
// condition. A failure in either pass gives 0, and so does a missing camera.
int UnitCore::abort() {
    bool failed = false;
    for (int pass = 0; pass < 2; ++pass) {
        std::lock_guard unit(unitLock_);
        KTSDK::KtCamera *camera = camera_.load();
        if (!camera) return 0;
        if (camera->GetGrabCondition() != 0 && camera->Abort() != KTSDK::RESULT_SUCCESS) failed = true;
    }
    return failed ? 0 : 1;
}

// Places each sensor's shot window around its ball. Example with f2 640, f7 32, f3 320, f5 1280, x
// 500: left is 788, made a multiple of 8 it is 784, and the clamp to f5 − f3 (960) keeps 784.
// Mirrored, the device receives 1280 − 320 − 784 = 176. Only radius[0] sets the diameter.
int UnitCore::setReady(CPoint *ballPos, unsigned *radius, unsigned shotFps) {
    if (!ballPos || !radius) return 0;
    // The frame period is 1 000 000 / rate: a rate of 0 has none.
    if (shotFps == 0) {
        writeLog("SetReady : shot frame rate 0 refused");
        return 0;
    }
    std::lock_guard unit(unitLock_);
    KTSDK::KtCamera *camera = camera_.load();
    if (!camera) return 0;
    const TR8CAM_INIT_PARAM &p = *param_;
    const int64_t f0 = p.nMultiBallWidth, f1 = p.nMultiBallHeight, f2 = p.nShotReferenceWidth,
                  f3 = p.nShotWidth, f4 = p.nShotHeight, f5 = p.nSensorWidth, f6 = p.nSensorHeight,
                  f7 = p.nShotMarginX, f8 = p.nMultiBallMarginX;
    const int64_t D = 2 * int64_t(radius[0]);
    const int64_t x0 = ballPos[0].x, y0 = ballPos[0].y;

    (void)write("SequenceState", "SYNC", false);
    (void)camera->AcquisitionStop();
    // A left-handed kiosk unit's sensors are mirrored (ReverseX): every horizontal position goes to
    // the device mirrored, while the unit keeps the unmirrored ones its images are measured in.
    bool mirrored = false;
    if (kiosk()) {
        ECAM_HAND_TYPE hand = HAND_TYPE_DEFAULT;
        self_.GetHandType(hand);
        mirrored = hand == HAND_TYPE_LEFT;
        LOG(KtR8Cam, Debug) << "_ptBallInfo[EMASTER].x : " << x0;
    }
    for (int i = 0; i < 2; ++i) {
        const int64_t x = ballPos[i].x, y = ballPos[i].y;
        const int64_t left = x + f2 - f7 - f3;
        const int64_t top = y - f4 / 2;
        (void)write("SourceSelector", kSources[i], false);
        // Example with f4 240 and y 301: top is 181, made even it is 180, then clamped to f6 − f4.
        const int64_t offsetY = clampTo(makeEven(top), f6 - f4);
        const int64_t offsetX = clampTo(multipleOf8(left), f5 - f3);
        (void)write("Width", f3, false);
        (void)write("Height", f4, false);
        (void)write("OffsetX", mirrored ? std::max<int64_t>(0, f5 - f3 - offsetX) : offsetX, false);
        (void)write("OffsetY", offsetY, false);
        // What the device accepted is the window's origin; a mirrored one is the unit's own.
        const int64_t acceptedX = readNumber("OffsetX", 32);
        // readyOrigin_ ends up in unmirrored sensor coordinates either way, which readyBallInfo
        // and shotOffsetInfo hand out.
        readyOrigin_[i].x = uint32_t(mirrored ? offsetX : acceptedX);
        readyOrigin_[i].y = uint32_t(readNumber("OffsetY", 32));
        shotFps_[i] = shotFps;
        (void)write("Cam1Delay", int64_t(1000000 / shotFps), false);
        if (i == 0) {
            (void)write("AcquisitionFrameCount", int64_t(shotImageCount_.load()), false);
            (void)camera->InvalidateNodes();
            (void)write("AcquisitionFrameRate", int64_t(shotFps), false);
            // Not clamped: a negative centre goes as it is, for the device to judge.
            const std::string centreX = std::to_string(mirrored ? f5 - 3 * D - x0 + 424 : x0);
            (void)write("BallCenterX", centreX.c_str(), false);
            (void)write("BallCenterY", y0, false);
            if (kiosk()) {
                LOG(KtR8Cam, Debug) << "unBallCenX : " << centreX;
                LOG(KtR8Cam, Debug) << "unBallCenY : " << y0;
            }
            (void)write("BallDiameter", D, false);
        }
        // The multi-ball window is clamped to [0, f5] and [0, f6] only, not reduced by its own
        // size.
        int64_t mbX = multipleOf8(x + f8 - f0);
        mbX = std::min(std::max<int64_t>(mbX, 0), f5);
        int64_t mbY = makeEven(int64_t(std::trunc(double(y) - 0.5 * double(f1))));
        mbY = std::min(std::max<int64_t>(mbY, 0), f6);
        (void)write("MultiBallOffsetX", mirrored ? f5 - f0 - mbX : mbX, false);
        (void)write("MultiBallOffsetY", mbY, false);
        if (kiosk()) {
            LOG(KtR8Cam, Debug) << "MultiBallOffsetY : " << mbY;
        }
        // The first pass clears it and the second stores the secondary sensor's unmirrored origin,
        // so the primary's multi-ball origin is never kept.
        multiBallOrigin_ = i == 1 ? Origin{uint32_t(mbX), uint32_t(mbY)} : Origin{};
        if (i == 0) {
            // Example with x0 500 and D 20: 500 + 30 − 424 = 106, which rounds up to 112. The 424
            // × 220 box is the head ROI size that setIdle writes.
            int64_t hx = x0 + (3 * D) / 2 - 424;
            if (hx % 8 != 0) hx = hx / 8 * 8 + 8;
            hx = std::max<int64_t>(hx, 0);
            if (hx + 424 > f5) hx = f5 - 424;
            int64_t hy = makeEven(int64_t(std::trunc(double(y0) - 110.0)));
            hy = std::max<int64_t>(hy, 0);
            if (hy + 220 > f6) hy = f6 - 220;
            (void)write("HeadRoiOffsetX", mirrored ? std::max<int64_t>(0, f5 - hx - 424) : hx, false);
            (void)write("HeadRoiOffsetY", hy, false);
            if (kiosk()) {
                LOG(KtR8Cam, Debug) << "HeadRoiOffsetY : " << hy;
            }
            clubHeadOrigin_ = {uint32_t(hx), uint32_t(hy)};
        }
        if (p.nTraceHeadMode == 1) {
            (void)write("TraceHeadMode", "On");
            // The frame count is forced to 6 in the shared parameters, where shotOffsetInfo reads
            // it.
            param_->nTraceHeadFrameCount = 6;
            (void)write("TraceHeadFrameCount", int64_t(param_->nTraceHeadFrameCount), false);
            (void)write("TraceHeadOffsetXDifference", int64_t((p.nTraceHeadOffsetXDiff + 15) / 16 * 16),
                        false);
        }
    }
    (void)write("AcquisitionStart", "", false);
    (void)write("SequenceState", "READY", false);
    // Reads the state at most five times and stops early at SHOT. status_ then records whatever
    // state the device reports.
    for (int i = 0; i < 5; ++i)
        if (read("SequenceState", 260).value_or("") == "SHOT") break;
    status_ = readSequenceState(camera);
    return 1;
}

void UnitCore::readyBallInfo(unsigned &x, unsigned &y, ECAM_POS sensor) const {
    // Anything other than the secondary sensor reads the primary's origin.
    const Origin &o = readyOrigin_[sensor == CAM_POS_SECONDARY ? 1 : 0];
    x = o.x;
    y = o.y;
}

void UnitCore::shotOffsetInfo(unsigned &x, unsigned &y, ECAM_POS sensor, int index) const {
    readyBallInfo(x, y, sensor);
    const TR8CAM_INIT_PARAM &p = *param_;
    // Example with a difference of 20: x 100 becomes 80, and x 10 floors at 0. This applies only
    // to secondary frames below the trace-head frame count.
    if (p.nTraceHeadMode != 0 && sensor == CAM_POS_SECONDARY && index >= 0 &&
        unsigned(index) < p.nTraceHeadFrameCount)
        x = x > p.nTraceHeadOffsetXDiff ? x - p.nTraceHeadOffsetXDiff : 0;
}

int UnitCore::multiBallInfo(unsigned &x, unsigned &y) const {
    // Both stay zero until a setReady has run.
    x = multiBallOrigin_.x;
    y = multiBallOrigin_.y;
    return 1;
}

int UnitCore::clubHeadInfo(unsigned &x, unsigned &y) const {
    x = clubHeadOrigin_.x;
    y = clubHeadOrigin_.y;
    return 1;
}

// Example with a multi-ball height of 101 and a shot height of 240: second is min(50.5, 120),
// which is 50. first is 50 + min(50.5, 120) = 100.5, truncated to 100. The fixed kind computes the
// same in float.
int UnitCore::clubPathHeight(unsigned &first, unsigned &second) const {
    const TR8CAM_INIT_PARAM &p = *param_;
    if (model_.kind != UnitModel::Kind::Fixed) {
        const double half = 0.5 * p.nMultiBallHeight, shot = double(p.nShotHeight / 2);
        second = unsigned(std::min(half, shot));
        first = unsigned(second + std::min(double(p.nMultiBallHeight) - half, shot));
    } else {
        const float half = 0.5f * float(p.nMultiBallHeight), shot = float(p.nShotHeight / 2);
        second = unsigned(std::min(half, shot));
        first = unsigned(float(second) + std::min(float(p.nMultiBallHeight) - half, shot));
    }
    return 1;
}

void UnitCore::setTriggerThresholds(unsigned first, unsigned second) {
    // Only stored here. The next setIdle writes them, with 0 meaning 20.
    thresholds_[0] = first;
    thresholds_[1] = second;
}

}  // namespace ktr8cam
