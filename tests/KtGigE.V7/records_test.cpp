// Result texts and transport-code translation, discovery-record copies, IPv4 text conversions.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "ktgige/kt_gige.h"
#include "ktgige/kt_types.h"
#include "ktgige/result.h"

namespace {

using namespace KTSDK;

// Each pair is a transport code and the RESULT it must become; -10007 and -10008 both land on
// insufficient resources, while the unmapped negative codes and the positive 5 all fall back to
// the generic RESULT_ERROR.
TEST(Result, TransportCodesTranslate) {
    const std::pair<GC_ERROR, RESULT> cases[] = {
        {0, RESULT_SUCCESS},
        {-1004, RESULT_ERROR_RESOURCE_IN_USE},
        {-1005, RESULT_ERROR_ACCESS_DENIED},
        {-1006, RESULT_ERROR_INVALID_HANDLE},
        {-1009, RESULT_ERROR_INVALID_PARAMETER},
        {-1015, RESULT_ERROR_INVALID_ADDRESS},
        {-10002, RESULT_ERROR_DEVCREATESTREAM},
        {-10005, RESULT_ERROR_IF_HANDLE},
        {-10006, RESULT_ERROR_MEMORY_ALLOCATION},
        {-10007, RESULT_ERROR_INSUFFICIENT_RESOURCES},
        {-10008, RESULT_ERROR_INSUFFICIENT_RESOURCES},
        {-1001, RESULT_ERROR},
        {-1011, RESULT_ERROR},
        {-10000, RESULT_ERROR},
        {-10009, RESULT_ERROR},
        {5, RESULT_ERROR},
    };
    for (const auto &[code, expect] : cases) {
        // SCOPED_TRACE tags any failure with its code, since the loop body is the same for every
        // case.
        SCOPED_TRACE(code);
        EXPECT_EQ(ConvertGCErrorToResult(code), expect);
    }
}

TEST(Result, TextsOfTheTable) {
    EXPECT_STREQ(GetResultText(0), "SUCCESS");
    EXPECT_STREQ(GetResultText(54), "RESULT_ERROR_EXCEPTION");
    EXPECT_STREQ(GetResultText(10), "ERROR : RESULT_ERROR_NO_CAMERAS was returned \\ CHECK : NIC properties");
    // Index 54 is the last text; 55 and -1 lie outside the table and give nullptr rather than a
    // text.
    EXPECT_EQ(GetResultText(55), nullptr);
    EXPECT_EQ(GetResultText(-1), nullptr);
    // These three texts keep their trailing comma or space as stored, so the table is returned
    // without trimming.
    const std::string t28 = GetResultText(28), t36 = GetResultText(36), t37 = GetResultText(37);
    EXPECT_EQ(t28.back(), ',');
    EXPECT_EQ(t36.back(), ' ');
    EXPECT_EQ(t37.back(), ' ');
    // Every text must be shorter than kResultTextChars so it fits a buffer of that size with its
    // terminator; strlen here also requires each index below kResultCount to give a non-null text.
    for (int i = 0; i < kResultCount; ++i)
        EXPECT_LT(std::strlen(GetResultText(i)), size_t(kResultTextChars));
}

TEST(Records, InterfaceRecordCopiesOwnTheirCameras) {
    auto *original = new KTINTERFACE_INFO;
    std::strcpy(original->name, "ID:qh0 veth");
    auto *camera = new KTCAMERA_INFO;
    std::strcpy(camera->deviceId, "cam-1");
    original->AddCameraInfo(camera);
    // Both copy construction and assignment must duplicate the camera records: the copies are read
    // after the original is deleted, and the two copies must hold different pointers.
    KTINTERFACE_INFO copy(*original);
    KTINTERFACE_INFO assigned;
    assigned = *original;
    delete original;  // the copies keep their own records
    ASSERT_EQ(copy.cameras.size(), 1u);
    EXPECT_STREQ(copy.cameras[0]->deviceId, "cam-1");
    EXPECT_STREQ(assigned.cameras[0]->deviceId, "cam-1");
    EXPECT_NE(copy.cameras[0], assigned.cameras[0]);
    KTCAMERA_INFO fresh;
    // A fresh record's result starts at 55, the first index for which GetResultText returns
    // nullptr.
    EXPECT_EQ(int(fresh.result), 55);
}

TEST(SystemObject, Ipv4TextConversions) {
    KtGigE sdk;
    unsigned long value = 0;
    const char text[] = "192.168.1.100";
    EXPECT_EQ(sdk.IPAddressToIPDecimal(text, std::strlen(text), &value), RESULT_SUCCESS);
    EXPECT_EQ(value, 0xC0A80164ul);
    EXPECT_EQ(sdk.IPAddressToIPDecimal("10.x.1", 6, &value), RESULT_SUCCESS);  // malformed parts count as 0
    // "10.x.1" yields octets 10, 0 and 1, and the missing fourth octet is also 0, giving
    // 0x0A000100.
    EXPECT_EQ(value, 0x0A000100ul);

    char out[16];
    size_t size = sizeof out;
    EXPECT_EQ(sdk.IPDecimalToIPAddress(0xC0A80164ul, out, &size), RESULT_SUCCESS);
    EXPECT_STREQ(out, "192.168.1.100");
    // The buffer must hold 16 bytes even though this address needs only 14; 15 fails and reports
    // the 16 required back through size.
    size = 15;
    EXPECT_EQ(sdk.IPDecimalToIPAddress(0xC0A80164ul, out, &size), RESULT_ERROR_INVALID_HANDLE);
    EXPECT_EQ(size, 16u);
}

// A KtGigE that was never opened: null pointers are rejected with INVALID_PARAMETER first, then
// each call reports its own not-ready code.
TEST(SystemObject, CallsBeforeOpenFailCleanly) {
    KtGigE sdk;
    unsigned count = 7;
    EXPECT_EQ(sdk.GetNumInterfaces(nullptr), RESULT_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(sdk.GetNumInterfaces(&count), RESULT_ERROR);
    // Unlike GetNumInterfaces, GetNumCameras succeeds before opening and reports zero cameras.
    EXPECT_EQ(sdk.GetNumCameras(&count), RESULT_SUCCESS);
    EXPECT_EQ(count, 0u);
    KTCAMERA_INFO info;
    EXPECT_EQ(sdk.GetCameraInfo(0u, &info), RESULT_ERROR_KTINTERFACE_NO_NIC);
    EXPECT_EQ(sdk.GetCameraInfo(0u, nullptr), RESULT_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(sdk.Discovery(), RESULT_ERROR_KTGIGE_INITIALIZATION);
    unsigned timeout = 0;
    EXPECT_EQ(sdk.GetGVCPTimeout(timeout), RESULT_ERROR_INVALID_HANDLE);
    EXPECT_EQ(sdk.UserLogging("m", "f", nullptr, 1, "x"), RESULT_ERROR_INVALID_PARAMETER);
    const unsigned char mac[6] = {};
    // A null MAC pointer and a zero second argument are both rejected as invalid parameters.
    EXPECT_EQ(sdk.SetForceIP(nullptr, 1, 1, 0), RESULT_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(sdk.SetForceIP(mac, 0, 1, 0), RESULT_ERROR_INVALID_PARAMETER);
}

}  // namespace
