// FilterDevice: one open handle of the in-process stream receiver, serving the control codes with their byte
// records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "completion_port.h"
#include "ktfilter/records.h"
#include "stream_receiver.h"

namespace ktfilter {

/// Outcome of one request, in the manner of an overlapped device call.
enum class IoResult { Done, Pending, Failed };

/// What a device handle is to the library: requests go in by control code
/// with their input and output records. One open handle serves one stream.
/// One caller at a time (the library serialises a stream's calls), except
/// that get-image and free-buffer requests may come from different threads.
class FilterDevice {
public:
    /// Opens the device by name; null for any other name.
    static std::unique_ptr<FilterDevice> open(const std::string &name = kDeviceName);
    ~FilterDevice();

    /// Where overlapped requests complete (none: get-image requests fail).
    void associate(CompletionPort *port) { port_ = port; }

    /// Serves one request. Put buffer and get image take `request` (their
    /// overlapped record) and stay pending; all others complete at once.
    IoResult control(uint32_t code, const void *in, size_t inSize, void *out, size_t outSize,
                     FLT_REQUEST *request = nullptr);

    /// Cancels the outstanding get-image request, as closing a handle does.
    /// May be called while another thread waits for that request.
    void cancelIo() {
        if (receiver_) receiver_->cancelGetImage();
    }

    /// Text of the last refused open-stream request, for diagnostics.
    const std::string &lastError() const { return lastError_; }

    /// The process-wide GVCP request id counter (never 0).
    static uint16_t nextRequestId();

private:
    FilterDevice() = default;

    CompletionPort *port_ = nullptr;
    std::unique_ptr<StreamReceiver> receiver_;
    ReceiverOptions options_;
    uint32_t packetTypeMode_ = 0;
    std::string lastError_;
};

}  // namespace ktfilter
