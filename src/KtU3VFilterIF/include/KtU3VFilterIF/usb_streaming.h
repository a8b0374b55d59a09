// USB3 Vision streaming: a ring of queued bulk transfers into the caller's image buffers, served by one
// thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "shared/export.h"

class CKtUsbEndPnt;

/// The streaming interface registers as the handler keeps them (48 bytes, register order).
struct U3V_SIRM_INFO {
    uint32_t SI_Info;
    uint32_t SI_Control;
    uint64_t RequiredPayloadSize;
    uint32_t RequiredLeaderSize;
    uint32_t RequiredTrailerSize;
    uint32_t MaximumLeaderSize;
    uint32_t PayloadTransferSize;
    uint32_t PayloadTransferCount;
    uint32_t PayloadFinalTransfer1Size;
    uint32_t PayloadFinalTransfer2Size;
    uint32_t MaximumTrailerSize;
};

/// One delivered image, valid only during the callback (112 bytes).
struct U3V_IMAGE_INFO {
    void *pImage;
    uint64_t ValidPayloadSize;
    void *pImage2;
    uint8_t Reserved1[12];
    uint32_t ImageIndex;
    uint32_t BlockId;
    uint32_t Reserved2;
    uint64_t Timestamp;
    uint64_t Reserved3;
    uint64_t PixelFormat;
    uint64_t Width;
    uint64_t Height;
    uint32_t OffsetX;
    uint32_t OffsetY;
    uint32_t PaddingX;
    uint8_t Reserved4[12];
};
// Both records keep their fields at natural alignment, so the byte layout needs no packing.
static_assert(sizeof(U3V_SIRM_INFO) == 48 && offsetof(U3V_SIRM_INFO, MaximumTrailerSize) == 44);
static_assert(sizeof(U3V_IMAGE_INFO) == 112 && offsetof(U3V_IMAGE_INFO, ImageIndex) == 36 &&
              offsetof(U3V_IMAGE_INFO, Timestamp) == 48 && offsetof(U3V_IMAGE_INFO, PaddingX) == 96);

/// Image callback; runs on the streaming thread and must not throw.
typedef void (*U3V_IMAGE_CALLBACK)(U3V_IMAGE_INFO *info, void *user);

/// Receives images from the stream endpoint. Set-up and control calls come from one thread (the handler's
/// caller); the streaming thread delivers images to the callback. Readers may be called from any thread
/// and may see values of two different images.
class QS_EXPORT CUsbStreaming {
public:
    CUsbStreaming();
    ~CUsbStreaming();
    CUsbStreaming(const CUsbStreaming &) = delete;
    CUsbStreaming &operator=(const CUsbStreaming &) = delete;

    void SetEndPoint(CKtUsbEndPnt *endpoint);
    CKtUsbEndPnt *EndPoint() const { return endpoint_; }
    /// The layout from the SIRM and the size of each full payload transfer.
    void SetSirm(const U3V_SIRM_INFO &sirm, uint32_t payloadTransferSize);

    void CreateTempImageBuffer(int images);
    /// The caller's buffer for one image; it must hold the required payload size and stay valid until
    /// the stream is deinitialised.
    void SetImageBuffer(int index, void *buffer);
    /// Lays out the ring for `images` images; raises "CUsbStreaming::Open - Streaming endpoint is not
    /// defined" without a stream endpoint.
    void Open(int images);
    void SetCallbackFn(U3V_IMAGE_CALLBACK fn, void *user);
    /// Creates the streaming thread, waiting to be started; raises a text when that fails or the layout
    /// or a buffer is missing.
    void Initialize();
    void StreamOn();
    bool StreamOff();
    /// Stops after the image in progress (at most about 500 ms), cancels every queued transfer and waits
    /// for each to end, so the caller's buffers are free when it returns. Resets the counters.
    void Deinitialize();

    uint32_t TransfersPerImage() const { return perImage_; }
    uint32_t GetNumImageAccepted() const { return delivered_.load(std::memory_order_relaxed); }
    uint64_t GetCorruptImageCount() const { return lostBlocks_.load(std::memory_order_relaxed); }
    /// Frames and transfers rejected: malformed leader or trailer, out of step with the layout, failed.
    uint64_t GetErrorCount() const { return errors_.load(std::memory_order_relaxed); }
    uint64_t GetFrameTime() const { return frameTimeUs_.load(std::memory_order_relaxed); }
    uint64_t GetElapsedTime() const { return elapsedMs_.load(std::memory_order_relaxed); }
    double GetBytesPerSecond() const { return bytesPerSecond_.load(std::memory_order_relaxed); }
    uint64_t GetTotalBytes() const { return totalBytes_.load(std::memory_order_relaxed); }
    std::thread::native_handle_type GetGrabThreadHandle();
    bool IsRunning() const { return running_.load(); }

private:
    struct Ring;
    void run();
    bool busy() const;

    CKtUsbEndPnt *endpoint_ = nullptr;
    U3V_SIRM_INFO sirm_{};
    uint32_t transferSize_ = 0;
    std::vector<void *> images_;
    int imageCount_ = 0;
    uint32_t perImage_ = 0;
    uint32_t ringSize_ = 0;
    U3V_IMAGE_CALLBACK callback_ = nullptr;
    void *callbackUser_ = nullptr;

    std::mutex gateMutex_; // guards started_ for the start gate
    std::condition_variable gate_;
    bool started_ = false;
    std::atomic<bool> stop_{false};
    std::atomic<bool> pause_{false};
    std::atomic<bool> running_{false};
    std::atomic<bool> finished_{false};

    std::atomic<uint64_t> lastBlockId_{0};
    std::atomic<bool> haveBlockId_{false};
    std::atomic<uint64_t> lostBlocks_{0};
    std::atomic<uint64_t> errors_{0};
    std::atomic<uint32_t> delivered_{0};
    std::atomic<uint64_t> totalBytes_{0};
    std::atomic<uint64_t> frameTimeUs_{0};
    std::atomic<uint64_t> elapsedMs_{0};
    std::atomic<uint64_t> lastImageBytes_{0};
    std::atomic<double> bytesPerSecond_{0};

    std::thread thread_;
};
