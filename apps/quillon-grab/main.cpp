// quillon-grab: opens the first camera found through the camera SDK, grabs for a few seconds and prints
// frames received, frame rate, lost frames and the image size.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "grab_tally.h"
#include "ktgige/kt_camera.h"
#include "ktgige/kt_gige.h"

namespace {

using namespace KTSDK;

// The discovery time-out in milliseconds for each interface. It is also printed in the no-camera
// message.
constexpr unsigned kDiscoveryTimeoutMs = 1000;

// The SDK callbacks are plain functions that use only the OBJECT_INFO and image or disconnect
// arguments, so they reach this state through globals shared with main's wait loop.
grab::GrabTally tally;
std::atomic<bool> disconnected{false};

// A nonzero imageStatus counts the frame as incomplete. The frame is still counted in the total.
void onImage(OBJECT_INFO *, IMAGE_INFO *image) {
    tally.frame(grab::GrabTally::Clock::now(), image->imageStatus != 0, image->width, image->height,
                image->pixelFormat);
}

// Setting this flag ends the wait loop early and adds the lost-camera line to the report.
void onDisconnect(OBJECT_INFO *, DISCONNECT_INFO) { disconnected = true; }

/// The interfaces a discovery went through, as the SDK names them.
std::string searchedInterfaces(KtGigE &sdk) {
    // An interface whose info cannot be read is skipped. The result is empty when the count fails
    // or there are no interfaces.
    unsigned count = 0;
    std::string out;
    if (sdk.GetNumInterfaces(&count) != RESULT_SUCCESS) return out;
    for (unsigned i = 0; i < count; ++i) {
        KTINTERFACE_INFO info;
        if (sdk.GetInterfaceInfo(i, &info) != RESULT_SUCCESS) continue;
        if (!out.empty()) out += "; ";
        out += info.name;
    }
    return out;
}

int usage() {
    std::fprintf(stderr, "usage: quillon-grab [--seconds N]\n");
    return 2;
}

}  // namespace

// Only "--seconds N" is accepted, with 0 < N <= 3600. Anything else prints the usage and exits
// with 2. Exit 1 means discovery, opening or grabbing failed, or no frame arrived.
int main(int argc, char **argv) {
    double seconds = 3.0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
            char *end = nullptr;
            seconds = std::strtod(argv[++i], &end);
            // A non-null end that points past trailing text rejects the argument. For example,
            // "3s" leaves end at "s".
            if (!end || *end || seconds <= 0 || seconds > 3600) return usage();
        } else {
            return usage();
        }
    }

    KtGigE sdk;
    (void)sdk.SetDiscoveryTimeout(kDiscoveryTimeoutMs);
    // Open discovers on every interface, each for the discovery time-out.
    RESULT r = sdk.Open();
    unsigned cameras = 0;
    // RESULT_ERROR_NO_CAMERAS is not treated as a failure. It leaves cameras at 0, which leads to
    // the no-camera message below.
    if (r == RESULT_SUCCESS) r = sdk.GetNumCameras(&cameras);
    if (r != RESULT_SUCCESS && r != RESULT_ERROR_NO_CAMERAS) {
        std::fprintf(stderr, "quillon-grab: discovery failed: %s\n", GetResultText(r));
        return 1;
    }
    if (cameras == 0) {
        // An empty list means no interface name was read, and the message says so instead of
        // listing names.
        const std::string searched = searchedInterfaces(sdk);
        std::fprintf(stderr, "quillon-grab: no camera found on %s (%u ms on each)\n",
                     searched.empty() ? "any interface (none has an IPv4 address)" : searched.c_str(),
                     kDiscoveryTimeoutMs);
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
    // The camera pointer is known only after OpenCamera returns, so it is stored in the user
    // object afterwards.
    user.pCamera = camera;
    std::printf("camera      %s %s (%s, %s)\n", info.manufacturer, info.modelName, info.currentIp, info.deviceId);

    r = camera->Grab();
    if (r != RESULT_SUCCESS) {
        std::fprintf(stderr, "quillon-grab: grab refused: %s\n", GetResultText(r));
        (void)sdk.CloseCamera(camera);
        return 1;
    }
    // The loop polls every 50 ms. So the grab can overrun the deadline by up to 50 ms, and a
    // disconnection is noticed within 50 ms.
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end && !disconnected)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    (void)camera->Abort();

    // Frames are counted one way: those the image callback received, timed
    // from the first to the last; the stream adds only its lost count.
    const grab::GrabTally::Summary s = tally.summary();
    // The lost count comes from the stream, while the incomplete count comes from the image
    // callback's status.
    uint64_t lost = 0;
    (void)camera->GetNumLostImage(lost);
    std::printf("frames      %llu in %.2f s from the first to the last (%.1f frames/s)\n",
                static_cast<unsigned long long>(s.frames), s.seconds, s.framesPerSecond);
    std::printf("lost        %llu (incomplete %llu)\n", static_cast<unsigned long long>(lost),
                static_cast<unsigned long long>(s.incomplete));
    std::printf("image       %u x %u, pixel format 0x%08X\n", s.width, s.height, s.pixelFormat);
    if (disconnected) std::printf("the camera was lost during the grab\n");
    (void)sdk.CloseCamera(camera);
    // The exit status is 0 only when at least one frame reached the callback.
    return s.frames > 0 ? 0 : 1;
}
