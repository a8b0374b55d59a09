// FilterDevice: dispatch of the control codes to the stream receiver.
#include "filter_device.h"

#include <net/if.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/log.h"

LOG_CATEGORY(KtFilter)

namespace ktfilter {

namespace {

// Input shorter than four bytes, or a null pointer, reads as 0.
uint32_t loadValue(const void *in, size_t inSize) {
    uint32_t v = 0;
    if (in && inSize >= sizeof v) memcpy(&v, in, sizeof v);
    return v;
}

// UTF-16 code units to UTF-8 (adapter names are ASCII in practice).
std::string fromUtf16(const char16_t *s, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        uint32_t c = s[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (uint32_t(s[i + 1]) - 0xDC00);
            ++i;
        }
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | c >> 6);
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | c >> 12);
            out += char(0x80 | (c >> 6 & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | c >> 18);
            out += char(0x80 | (c >> 12 & 0x3F));
            out += char(0x80 | (c >> 6 & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

}  // namespace

std::unique_ptr<FilterDevice> FilterDevice::open(const std::string &name) {
    // Only the one known device name opens. Running out of memory gives null, the same as a wrong
    // name.
    if (name != kDeviceName) return nullptr;
    return std::unique_ptr<FilterDevice>(new (std::nothrow) FilterDevice);
}

FilterDevice::~FilterDevice() = default;

// The shared counter is cut to 16 bits and 0 is skipped: after 65535 the cut value is 0, so the
// loop takes the next one, 1.
uint16_t FilterDevice::nextRequestId() {
    static std::atomic<uint32_t> counter{0};
    for (;;) {
        uint16_t id = uint16_t(counter.fetch_add(1, std::memory_order_relaxed) + 1);
        if (id != 0) return id;
    }
}

IoResult FilterDevice::control(uint32_t code, const void *in, size_t inSize, void *out, size_t outSize,
                               FLT_REQUEST *request) {
    using namespace ioctl;
    switch (code) {
    case kOpenStream: {
        // One stream per handle. The input must be exactly one open record, and a completion port
        // must be set. A missing port or a bad record both give "bad open record".
        if (receiver_ || !in || inSize != sizeof(STREAM_OPEN_INFO) || !port_) {
            lastError_ = receiver_ ? "stream already open on this handle" : "bad open record";
            return IoResult::Failed;
        }
        STREAM_OPEN_INFO info;
        // The record is copied out first, so the caller's memory need not be aligned.
        memcpy(&info, in, sizeof info);
        auto r = StreamReceiver::open(info, *port_, options_);
        if (!r) {
            lastError_ = r.error().text;
            LOG(KtFilter, Warning) << "open stream refused: " << lastError_;
            return IoResult::Failed;
        }
        receiver_ = std::move(*r);
        return IoResult::Done;
    }
    case kReadStatistics:
        if (!receiver_ || !out || outSize < sizeof(STREAM_STATISTICS)) return IoResult::Failed;
        {
            STREAM_STATISTICS s;
            receiver_->statistics(s);
            memcpy(out, &s, sizeof s);
        }
        return IoResult::Done;
    case kPutBuffer:
        // The output area is the buffer itself. Pending means the request is finished later
        // through the completion port.
        if (!receiver_ || !out || outSize == 0 || !request) return IoResult::Failed;
        return receiver_->putBuffer(static_cast<uint8_t *>(out), outSize, request) ? IoResult::Pending
                                                                                   : IoResult::Failed;
    case kGetImage:
        // The output must be the request's own reply field, because completions are written into
        // request->reply.
        if (!receiver_ || !request || out != &request->reply || outSize < sizeof(FLT_GET_IMAGE_REPLY))
            return IoResult::Failed;
        return receiver_->getImage(request) ? IoResult::Pending : IoResult::Failed;
    case kFreeBuffer: {
        if (!receiver_ || !in || inSize < sizeof(uint64_t)) return IoResult::Failed;
        uint64_t address;
        memcpy(&address, in, sizeof address);
        // Done only for a delivered buffer not yet given back.
        return receiver_->freeBuffer(address) ? IoResult::Done : IoResult::Failed;
    }
    case kNextRequestId: {
        if (!out || outSize < sizeof(uint16_t)) return IoResult::Failed;
        uint16_t id = nextRequestId();
        memcpy(out, &id, sizeof id);
        return IoResult::Done;
    }
    case kSetStreamRecvOption:
        // The value is kept in options_ even with no stream open, so a stream opened later starts
        // with it. Short input sets 0.
        options_.recvBufferKiB = loadValue(in, inSize);
        if (receiver_) receiver_->setRecvBufferKiB(options_.recvBufferKiB);
        return IoResult::Done;
    case kSetBufferClearOption:
        options_.bufferClear = loadValue(in, inSize) != 0;
        if (receiver_) receiver_->setBufferClear(options_.bufferClear);
        return IoResult::Done;
    case kSetAcqAbortMode:
        options_.acqAbortMode = loadValue(in, inSize) != 0;
        if (receiver_) receiver_->setAcqAbortMode(options_.acqAbortMode);
        return IoResult::Done;
    case kSetPacketTypeMode:
        // The mode is only stored and read back here; no stream sees it.
        packetTypeMode_ = loadValue(in, inSize);
        return IoResult::Done;
    case kGetPacketTypeMode:
        if (!out || outSize < sizeof(uint32_t)) return IoResult::Failed;
        memcpy(out, &packetTypeMode_, sizeof packetTypeMode_);
        return IoResult::Done;
    case kFindAdapter: {
        // Answers the adapter's interface index, 0 when there is none.
        std::string name = in ? fromUtf16(static_cast<const char16_t *>(in), inSize / 2) : std::string();
        // if_nametoindex answers 0 for an unknown name, so no adapter and an empty name give the
        // same answer.
        uint32_t index = name.empty() ? 0 : if_nametoindex(name.c_str());
        // Done is returned even when there is no room to write the index.
        if (out && outSize >= sizeof index) memcpy(out, &index, sizeof index);
        return IoResult::Done;
    }
    case kDefineAdapter:
        // Accepted and ignored.
        return IoResult::Done;
    case kFlushStream:
        if (!receiver_) return IoResult::Failed;
        receiver_->flush();
        return IoResult::Done;
    case kResetStatistics:
        if (!receiver_) return IoResult::Failed;
        receiver_->resetStatistics();
        return IoResult::Done;
    case kSetReceiveMode:
        // Unlike the other setters, short input fails here rather than reading as 0.
        if (!in || inSize < sizeof(uint32_t)) return IoResult::Failed;
        options_.receiveMode = loadValue(in, inSize);
        if (receiver_) receiver_->setReceiveMode(options_.receiveMode);
        return IoResult::Done;
    case kGetReceivePath: {
        if (!receiver_ || !out || outSize < sizeof(FLT_RECEIVE_PATH)) return IoResult::Failed;
        FLT_RECEIVE_PATH answer{};
        std::string reason;
        answer.path = receiver_->receivePath(reason);
        // The reason is cut to one byte less than its field. The zeroed record keeps the text
        // terminated.
        const size_t n = std::min(reason.size(), sizeof answer.reason - 1);
        memcpy(answer.reason, reason.data(), n);
        memcpy(out, &answer, sizeof answer);
        return IoResult::Done;
    }
    default:
        return IoResult::Failed;
    }
}

}  // namespace ktfilter
