// UnitCore: frames from the camera SDK's grab thread into the image rings, the shot-event callbacks, the
// TraceEnd trigger and the image getters.
#include <cstring>

#include "feature_io.h"
#include "log_category.h"
#include "shared/kt_file_log.h"
#include "unit_core.h"
#include "unit_text.h"

namespace ktr8cam {

namespace {

constexpr uint8_t kKindSearch = 0;
constexpr uint8_t kKindMultiBall = 1;
constexpr uint8_t kKindShot = 2;

// The newest and the previous block id that any kiosk unit of the process received; only its lost-image
// line shows them, so two units streaming at once may show each other's.
std::atomic<uint32_t> gNewestBlockId{0};
std::atomic<uint32_t> gPreviousBlockId{0};

}  // namespace

void UnitCore::imageCallback(KTSDK::OBJECT_INFO *record, KTSDK::IMAGE_INFO *frame) {
    // Frames that arrive before Open has finished have no unit yet.
    UnitCore *unit = unitOf(record);
    if (!unit || !frame) return;
    unit->onImage(*frame);
}

uint64_t UnitCore::timestampUs(uint64_t ticks) const {
    if (tickFrequency_ == 0) return 0;
    // Whole seconds and the rest apart, so no product overflows for any tick frequency up to 18 THz.
    return ticks / tickFrequency_ * 1000000u + ticks % tickFrequency_ * 1000000u / tickFrequency_;
}

unsigned UnitCore::searchSensor(uint32_t blockId) {
    // Each wrap from 65535 to 1 adds the odd 65535 to the count, flipping the parity of what follows.
    const uint32_t last = searchLastBlockId_.load(std::memory_order_relaxed);
    uint32_t wraps = searchWraps_.load(std::memory_order_relaxed);
    if (last != 0 && blockId < last) searchWraps_.store(wraps ^= 1, std::memory_order_relaxed);
    searchLastBlockId_.store(blockId, std::memory_order_relaxed);
    return (blockId & 1) ^ (wraps & 1);
}

bool UnitCore::kioskFrameChecks(const KTSDK::IMAGE_INFO &frame) {
    gPreviousBlockId.store(gNewestBlockId.exchange(frame.blockId, std::memory_order_relaxed),
                           std::memory_order_relaxed);
    KTSDK::KtCamera *camera = camera_.load();
    if (frame.frameInfo != kKindShot && camera) {
        uint64_t lost = 0;
        (void)camera->GetNumLostImage(lost);
        if (lost != lastLostImages_) {
            writeLog("LostImg detected(%llu -> %llu), BID(%u -> %u)\n", (unsigned long long)lastLostImages_,
                     (unsigned long long)lost, gPreviousBlockId.load(std::memory_order_relaxed),
                     frame.blockId);
            lastLostImages_ = lost;
        }
    }
    if (frame.imageStatus == 0) return true;
    uint64_t lost = 0, corrupted = 0;
    if (camera) {
        (void)camera->GetNumLostImage(lost);
        (void)camera->GetNumCorruptedImage(corrupted);
    }
    writeLog("GetDeviceImageEvent - CamStatus(%d) ImageStatus(%d-%d) BufferIndex(%d) TimeStamp(%llu) "
             "lostImg(%llu) corrputedImg(%llu)",
             status_.load(), int(frame.imageStatus), int(frame.frameInfo), int(frame.blockId),
             (unsigned long long)frame.timestamp, (unsigned long long)lost, (unsigned long long)corrupted);
    // A damaged shot image is still one image of the shot: the shot keeps its count and order.
    return frame.frameInfo == kKindShot;
}

void UnitCore::onImage(const KTSDK::IMAGE_INFO &frame) {
    if (kiosk()) {
        if (!kioskFrameChecks(frame)) return;
    } else if (frame.imageStatus != 0) {
        writeLog("GetDeviceImageEvent - CamStatus(%d) ImageStatus(%d-%d)", status_.load(),
                 int(frame.imageStatus), int(frame.frameInfo));
        return;
    }
    const uint64_t stamp = timestampUs(frame.timestamp);
    switch (frame.frameInfo) {
    case kKindSearch:
        onSearchFrame(frame, stamp);
        return;
    case kKindMultiBall:
        onMultiBallFrame(frame, frame.blockId & 1, stamp);
        return;
    case kKindShot:
        onShotFrame(frame, frame.blockId & 1, stamp);
        return;
    default:
        return;
    }
}

void UnitCore::onSearchFrame(const KTSDK::IMAGE_INFO &frame, uint64_t stampUs) {
    const unsigned sensor = searchSensor(frame.blockId);
    KtBuffer &ring = searchRings_[sensor];
    if (KtImage *read = ring.GetReadImage(); read && read->GetHeight() != frame.height) return;
    // The ring moves on only for a frame it takes.
    const KtImage *first = ring.GetImageAt(0);
    const size_t bytes = size_t(frame.width) * frame.height;
    if (first && first->GetImage() && bytes > first->GetSize()) {
        writeLog("Search Image : %ux%u does not fit the ring's %ux%u, dropped, BID=%u", frame.width,
                 frame.height, first->GetWidth(), first->GetHeight(), frame.blockId);
        return;
    }
    KtImage *image = ring.GetWriteImage();
    if (!image || !image->GetImage()) {
        writeLog("Search Image : pImage returns NULL, index=%d", int(frame.blockId));
        return;
    }
    std::memcpy(image->GetImage(), frame.pImage, bytes);
    image->SetTimeStamp(stampUs);
    image->SetBID(frame.blockId);
    latestSearch_[sensor].store(image);
    searchEvents_[sensor].Set();
}

void UnitCore::onMultiBallFrame(const KTSDK::IMAGE_INFO &frame, unsigned sensor, uint64_t stampUs) {
    KtBuffer &ring = shotRings_[sensor];
    const KtImage *first = ring.GetImageAt(0);
    const size_t bytes = size_t(frame.width) * frame.height;
    if (!first) {
        writeLog("Multiball Image : pKtImage returns NULL, cam=%d, index=%d\n", int(sensor),
                 ring.GetReadIndex());
        return;
    }
    if (first->GetImage() && bytes > first->GetSize()) {
        writeLog("Multiball Image : %ux%u does not fit the ring's %ux%u, dropped, cam=%d, BID=%u",
                 frame.width, frame.height, first->GetWidth(), first->GetHeight(), int(sensor),
                 frame.blockId);
        return;
    }
    KtImage *image = ring.GetWriteImage();
    const int index = ring.GetReadIndex();
    if (!image) {
        writeLog("Multiball Image : pKtImage returns NULL, cam=%d, index=%d\n", int(sensor), index);
        return;
    }
    if (!image->GetImage()) {
        writeLog("Multiball Image : pImage == NULL, cam=%d, index=%d\n", int(sensor), index);
        return;
    }
    std::memcpy(image->GetImage(), frame.pImage, bytes);
    image->SetTimeStamp(stampUs);
    image->SetBID(frame.blockId);
    if (ShotEventCallbackFn callback = shotCallback_.load())
        callback(sensor, unsigned(index), 1, shotUser_.load());
}

void UnitCore::onShotFrame(const KTSDK::IMAGE_INFO &frame, unsigned sensor, uint64_t stampUs) {
    KtBuffer &ring = shotRings_[sensor];
    const uint32_t blockId = frame.blockId;
    // A shot holds the shot image count of images, and a ring no more than its own: a block id beyond
    // both is no image of this shot (and would ask for billions of blank fills).
    const uint32_t limit = std::min<uint32_t>(ring.GetCount(), shotImageCount_.load());
    const uint32_t e = blockId >= 1 ? (blockId - 1) / 2 : limit;
    if (e >= limit) {
        writeLog("Shot Image : BID=%u lies beyond the shot's %u images, dropped, cam=%d", blockId, limit,
                 int(sensor));
        return;
    }
    std::atomic<uint32_t> &counter = shotCounters_[sensor];
    const uint32_t n = counter.load();
    if (n < e) {
        // The frames n .. e - 1 of this sensor were lost on the way: each index still gets an image.
        const uint32_t missing = e - n;
        for (uint32_t i = 0; i < missing; ++i) {
            const uint32_t k = counter.load();
            fillMissingShot(sensor, sensor == 0 ? 2 * k + 2 : 2 * k + 1, frame.width, frame.height);
        }
    }
    const uint32_t index = counter.load();
    KtImage *image = ring.GetImageAt(index);
    if (!image) {
        writeLog("Shot Image : pKtImage returns NULL, cam=%d, index=%d\n", int(sensor), int(index));
        return;
    }
    if (!image->GetImage()) {
        writeLog("Shot Image : pImage == NULL, cam=%d, index=%d BID=%d\n", int(sensor), int(index),
                 int(blockId));
        counter.fetch_add(1);
        return;
    }
    const size_t bytes = size_t(frame.width) * frame.height;
    if (bytes > image->GetSize()) {
        // Dropped as if lost: the next frame of this sensor fills the index with a blank image.
        writeLog("Shot Image : %ux%u does not fit the ring's %ux%u, dropped, cam=%d, index=%d BID=%d",
                 frame.width, frame.height, image->GetWidth(), image->GetHeight(), int(sensor), int(index),
                 int(blockId));
        return;
    }
    std::memcpy(image->GetImage(), frame.pImage, bytes);
    image->SetTimeStamp(stampUs);
    image->SetBID(blockId);
    writeLog("Shot Image : cam=%d, index=%d, Width=%d, Height=%d BID=%d\n", int(sensor), int(index),
             int(frame.width), int(frame.height), int(blockId));
    reportShotImage(sensor, index);
    counter.fetch_add(1);
}

void UnitCore::fillMissingShot(unsigned sensor, uint32_t blockId, uint32_t width, uint32_t height) {
    std::atomic<uint32_t> &counter = shotCounters_[sensor];
    const uint32_t n = counter.load();
    KtImage *image = shotRings_[sensor].GetImageAt(n);
    if (!image) {
        writeLog("TraceImageMissingEvent : pKtImage returns NULL, cam=%d, index=%d\n", int(sensor), int(n));
        return;
    }
    if (!image->GetImage()) {
        writeLog("TraceImageMissingEvent : pImage == NULL, cam=%d, index=%d BID=%d\n", int(sensor), int(n),
                 int(blockId));
        counter.fetch_add(1);
        return;
    }
    std::memset(image->GetImage(), 0, std::min(size_t(width) * height, image->GetSize()));
    image->SetTimeStamp(0);
    image->SetBID(blockId);
    writeLog("Fill Missing Shot Image : cam=%d, index=%d, Width=%d, Height=%d BID=%d\n", int(sensor), int(n),
             int(width), int(height), int(blockId));
    reportShotImage(sensor, n);
    counter.fetch_add(1);
}

void UnitCore::reportShotImage(unsigned sensor, uint32_t index) {
    if (index < shotImageCount_.load() / 2) {
        if (ShotEventCallbackFn callback = shotCallback_.load()) callback(sensor, index, 0, shotUser_.load());
    } else {
        writeLog("pCam->_pShotEvent ImageCount=%d", int(index));
    }
}

void UnitCore::traceEndCallback(char *, KtGenICam::EVENT_DATA *data) {
    if (!data || !data->user) return;
    static_cast<UnitCore *>(data->user)->onTraceEnd(data->eventId);
}

void UnitCore::onTraceEnd(uint16_t eventId) {
    KTSDK::KtCamera *camera = camera_.load();
    if (!camera || !opened_.load() || !connected_.load()) return;
    self_.LockCamStatus();
    status_ = CAM_STATUS_IDLE;
    shotCounters_[0] = 0;
    shotCounters_[1] = 0;
    // The unit holds the shot images until the host has reset its counters: released only now.
    (void)writeFeature(camera, "StreamHold", "0");
    writeLog("Trigger!!");
    writeLog("DeviceEventControl : id - %d\n", int(eventId));
    shotTrigger_ = 1;
    // Read here directly: this thread must not wait for the unit lock, which a Close holds while it
    // waits for this thread.
    status_ = readSequenceState(camera);
    writeLog("DeviceEventControl : CamStatus(%d)", status_.load());
    self_.UnlockCamStatus();
}

void UnitCore::capturedEvent(const SNIFF_TRIGGER::PACKET_HEADER *header,
                             const SNIFF_TRIGGER::EVENT_CMD *command) {
    if (!header || !command) return;
    const uint8_t *h = header->bytes;
    const uint16_t eventId = uint16_t(command->bytes[10] << 8 | command->bytes[11]);
    const uint16_t srcPort = uint16_t(h[36] << 8 | h[37]), dstPort = uint16_t(h[38] << 8 | h[39]);
    const std::string src =
        dottedAddress(uint32_t(h[28]) << 24 | uint32_t(h[29]) << 16 | uint32_t(h[30]) << 8 | h[31]);
    const std::string dst =
        dottedAddress(uint32_t(h[32]) << 24 | uint32_t(h[33]) << 16 | uint32_t(h[34]) << 8 | h[35]);
    if (KtFileLog *log = log_.load()) {
        char text[256];
        std::snprintf(text, sizeof text,
                      "[PCap] Event Captured - [EventID : %d] [Src IP : %s:%d] [Dst IP : %s:%d]",
                      int(eventId), src.c_str(), int(srcPort), dst.c_str(), int(dstPort));
        log->AddLine(text);
    }
    // A packet to the unit's own host port is left to the normal event path.
    if (messageHostPort_ == 0 || dstPort == 0 || dstPort == messageHostPort_) return;
    if (KtFileLog *log = log_.load()) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "[PCap] Trigger generate - [EventID : %d] [Rcv Port : %d] [Current Port : %d]",
                      int(eventId), int(dstPort), int(messageHostPort_));
        log->AddLine(text);
    }
    onTraceEnd(eventId);
}

KtImage *UnitCore::latestPreviewFrame(ECAM_POS sensor) {
    const int s = sensor == CAM_POS_SECONDARY ? 1 : 0;
    if (searchEvents_[s].Wait(100) != 0) return nullptr;
    return latestSearch_[s].load();
}

KtImage *UnitCore::shotFrame(ECAM_POS sensor, unsigned index) {
    return shotRings_[sensor == CAM_POS_SECONDARY ? 1 : 0].GetImageAt(index);
}

unsigned UnitCore::lostImageCount() {
    std::lock_guard unit(unitLock_);
    if (!cameraReady()) return 0;
    uint64_t n = 0;
    (void)camera_.load()->GetNumLostImage(n);
    return unsigned(n);
}

unsigned UnitCore::corruptedImageCount() {
    std::lock_guard unit(unitLock_);
    if (!cameraReady()) return 0;
    uint64_t n = 0;
    (void)camera_.load()->GetNumCorruptedImage(n);
    return unsigned(n);
}

void UnitCore::setShotEventCallback(ShotEventCallbackFn callback, void *user) {
    shotUser_ = user;
    shotCallback_ = callback;
}

void UnitCore::setDisconnectionCallback(DisconnectionCallbackFn callback, void *user) {
    disconnectionUser_ = user;
    disconnectionCallback_ = callback;
}

}  // namespace ktr8cam
