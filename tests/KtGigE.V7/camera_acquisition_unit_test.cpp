// Acquisition members of a camera that is not open: refusals instead of crashes; address text conversion.
#include <cstdint>

#include <gtest/gtest.h>

#include "ktgige/kt_camera.h"

namespace {

using namespace KTSDK;

// Checks how a KtCamera built with a null handle answers acquisition, statistics and identity
// calls, and how two static helpers turn dotted address text into a number and judge event bits.
// Each test builds its own unopened camera, so no network or device is needed. Exact result codes
// are compared, so any change to which check a member makes first shows up here.
TEST(CameraAddressText, DottedTextBecomesANumberWithPartsCappedAt255) {
    struct Case {
        const char *text;
        uint32_t value;
    } cases[] = {
        {"192.168.0.1", 0xC0A80001u},
        {"192.168.0.300", 0xC0A800FFu},
        {"169.254.10.2", 0xA9FE0A02u},
        {"10.1", 0x0A010000u},
        {"", 0u},
        {nullptr, 0u},
    };
    for (const Case &c : cases)
        EXPECT_EQ(KtCamera::StrIP2dwIP(c.text), c.value) << (c.text ? c.text : "(null)");
}

TEST(CameraEventTypes, BitsZeroAndTwoAreValid) {
    // Only the single bits 0x1 and 0x4 pass, so zero, with no bit set, counts as invalid.
    EXPECT_EQ(KtCamera::IsValidEventType(0x1), 1);
    EXPECT_EQ(KtCamera::IsValidEventType(0x4), 1);
    EXPECT_EQ(KtCamera::IsValidEventType(0x2), 0);
    EXPECT_EQ(KtCamera::IsValidEventType(0x8), 0);
    EXPECT_EQ(KtCamera::IsValidEventType(0), 0);
}

TEST(UnopenedCamera, AcquisitionIsRefusedAndAbortFindsNothingToStop) {
    KtCamera camera(nullptr, 1);
    EXPECT_EQ(camera.Snap(5), RESULT_ERROR_XML_NODE_ACCESS_FAILED);
    EXPECT_EQ(camera.Grab(), RESULT_ERROR_XML_NODE_ACCESS_FAILED);
    EXPECT_EQ(camera.GetGrabCondition(), 0u);
    // Abort is called twice to show that stopping with no grab running succeeds and can be
    // repeated.
    EXPECT_EQ(camera.Abort(), RESULT_SUCCESS);
    EXPECT_EQ(camera.Abort(), RESULT_SUCCESS);
    // With no grab thread to wait on, the wait returns all bits set.
    EXPECT_EQ(camera.WaitGrabThread(0), 0xFFFFFFFFu);
    EXPECT_EQ(camera.AcquisitionStop(), RESULT_ERROR_XML_NODE_ACCESS_FAILED);
    EXPECT_EQ(camera.SetAcquisitionTimeOut(1000), RESULT_ERROR_XML_NODE_ACCESS_FAILED);
    unsigned timeout = 0;
    // Setting and getting the timeout refuse with different codes, and both codes are pinned here.
    EXPECT_EQ(camera.GetAcquisitionTimeOut(&timeout), RESULT_ERROR);
    // A null callback is refused as an invalid parameter, not as a missing device.
    EXPECT_EQ(camera.SetImageCallback(nullptr), RESULT_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(camera.SetGeneralEventCallback(nullptr), RESULT_ERROR_INVALID_PARAMETER);
}

TEST(UnopenedCamera, StatisticsAndIdentityNeedTheStreamAndTheDevice) {
    KtCamera camera(nullptr, 1);
    uint64_t value = 0;
    EXPECT_EQ(camera.GetNumDeliveredFrame(value), RESULT_ERROR_INVALID_HANDLE);
    EXPECT_EQ(camera.GetNumLostImage(value), RESULT_ERROR_INVALID_HANDLE);
    EXPECT_EQ(camera.GetNumQueuedBuffer(value), RESULT_ERROR_INVALID_HANDLE);
    unsigned info = 0;
    EXPECT_EQ(camera.GetStreamInfo(STREAM_INFO_SELECT_LOST_FRAMES, info), RESULT_ERROR_INVALID_HANDLE);
    char text[260] = {};
    uint64_t size = sizeof text;
    EXPECT_EQ(camera.GetDeviceID(0, text, &size), RESULT_ERROR_INVALID_HANDLE);
    EXPECT_EQ(camera.GetDeviceModelName(0, text, &size), RESULT_ERROR_INVALID_HANDLE);
    EXPECT_EQ(KtCamera::GetDeviceIP(DEV_HANDLE(nullptr), text, &size), RESULT_ERROR_INVALID_HANDLE);
    KtInterface *iface = nullptr;
    EXPECT_EQ(camera.GetKtInterface(&iface), RESULT_ERROR_INVALID_HANDLE);
    EXPECT_EQ(camera.GetGrabData(nullptr), RESULT_ERROR_INVALID_PARAMETER);
}

}  // namespace
