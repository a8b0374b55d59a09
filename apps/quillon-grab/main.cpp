// quillon-grab: opens the first camera found through the camera SDK, grabs for a few seconds and prints
// frames received, frame rate, lost frames and the image size.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "ktgige/kt_camera.h"
#include "ktgige/kt_gige.h"

namespace {

using namespace KTSDK;

struct Tally {
    std::atomic<uint64_t> frames{0};
    std::atomic<uint64_t> incomplete{0};
    std::atomic<uint32_t> width{0}, height{0}, pixelFormat{0};
    std::atomic<bool> disconnected{false};
};
Tally tally;

void onImage(OBJECT_INFO *, IMAGE_INFO *image) {
    tally.frames.fetch_add(1, std::memory_order_relaxed);
    if (image->imageStatus != 0) tally.incomplete.fetch_add(1, std::memory_order_relaxed);
    tally.width.store(image->width, std::memory_order_relaxed);
    tally.height.store(image->height, std::memory_order_relaxed);
    tally.pixelFormat.store(image->pixelFormat, std::memory_order_relaxed);
}

void onDisconnect(OBJECT_INFO *, DISCONNECT_INFO) { tally.disconnected = true; }

int usage() {
    std::fprintf(stderr, "usage: quillon-grab [--seconds N]\n");
    return 2;
}

}  // namespace

int main(int argc, char **argv) {
    double seconds = 3.0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
            char *end = nullptr;
            seconds = std::strtod(argv[++i], &end);
            if (!end || *end || seconds <= 0 || seconds > 3600) return usage();
        } else {
            return usage();
        }
    }

    KtGigE sdk;
    (void)sdk.SetDiscoveryTimeout(1000);
    RESULT r = sdk.Open();
    unsigned cameras = 0;
    // A camera that has just started may miss the first discovery.
    for (int attempt = 0; attempt < 10 && (r == RESULT_SUCCESS || r == RESULT_ERROR_NO_CAMERAS); ++attempt) {
        if (sdk.GetNumCameras(&cameras) == RESULT_SUCCESS && cameras > 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        r = sdk.Discovery();
    }
    if (cameras == 0) {
        std::fprintf(stderr, "quillon-grab: no camera found (%s)\n", GetResultText(r));
        return 1;
    }
    KTCAMERA_INFO info;
    (void)sdk.GetCameraInfo(0u, &info);

    OBJECT_INFO user;
    KtCamera *camera = nullptr;
    r = sdk.OpenCamera(0u, &camera, 8, 0, 0, 0, &user, onImage, onDisconnect);
    if (r != RESULT_SUCCESS) {
        std::fprintf(stderr, "quillon-grab: cannot open %s: %s\n", info.deviceId, GetResultText(r));
        return 1;
    }
    user.pCamera = camera;
    std::printf("camera      %s %s (%s, %s)\n", info.manufacturer, info.modelName, info.currentIp, info.deviceId);

    const auto start = std::chrono::steady_clock::now();
    r = camera->Grab();
    if (r != RESULT_SUCCESS) {
        std::fprintf(stderr, "quillon-grab: grab refused: %s\n", GetResultText(r));
        (void)sdk.CloseCamera(camera);
        return 1;
    }
    const auto end = start + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end && !tally.disconnected)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    (void)camera->Abort();
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    uint64_t lost = 0, delivered = 0;
    (void)camera->GetNumLostImage(lost);
    (void)camera->GetNumDeliveredFrame(delivered);
    const uint64_t frames = tally.frames.load();
    std::printf("frames      %llu in %.2f s (%.1f frames/s)\n", static_cast<unsigned long long>(frames), elapsed,
                elapsed > 0 ? double(frames) / elapsed : 0.0);
    std::printf("lost        %llu (incomplete %llu, delivered by the stream %llu)\n",
                static_cast<unsigned long long>(lost), static_cast<unsigned long long>(tally.incomplete.load()),
                static_cast<unsigned long long>(delivered));
    std::printf("image       %u x %u, pixel format 0x%08X\n", tally.width.load(), tally.height.load(),
                tally.pixelFormat.load());
    if (tally.disconnected) std::printf("the camera was lost during the grab\n");
    (void)sdk.CloseCamera(camera);
    return frames > 0 ? 0 : 1;
}
