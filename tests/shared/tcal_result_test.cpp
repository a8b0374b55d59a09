// The calibration record: its default bytes, the file scramble and the sensor geometry it decodes to.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <gtest/gtest.h>

#include "shared/tcal_result.h"

namespace {

template <class T>
T at(const TCAL_RESULT &r, size_t offset) {
    T v;
    std::memcpy(&v, reinterpret_cast<const uint8_t *>(&r) + offset, sizeof v);
    return v;
}

TEST(CalRecord, DefaultRecordHasTagGainsAndExposureAndZerosElsewhere) {
    const TCAL_RESULT r;
    const auto *b = reinterpret_cast<const uint8_t *>(&r);
    // Byte 0 is the version, 7, followed by the three tag letters.
    EXPECT_EQ(b[0], 7);
    EXPECT_EQ(b[1], 'V');
    EXPECT_EQ(b[2], 'I');
    EXPECT_EQ(b[3], 'K');
    EXPECT_EQ(at<double>(r, 139), 1.0);
    EXPECT_EQ(at<double>(r, 282), 1.0);
    EXPECT_EQ(at<uint32_t>(r, 298), 60u);
    // Apart from the tag, only the two 8-byte doubles at 139 and 282 and the 4-byte value at 298
    // may be non-zero.
    for (size_t i = 4; i < kCalRecordSize; ++i) {
        const bool set = (i >= 139 && i < 147) || (i >= 282 && i < 290) || (i >= 298 && i < 302);
        if (!set) {
            ASSERT_EQ(b[i], 0) << "byte " << i;
        }
    }
    EXPECT_TRUE(HasCalRecordTag(r.tagVersion));
    EXPECT_EQ(CalRecordVersion(r.tagVersion), 7);
    EXPECT_FALSE(HasCalRecordTag(0x4B495000u | 7));  // "KIP"
}

TEST(CalRecord, ScrambleIsItsOwnInverseAndChangesEveryByte) {
    const TCAL_RESULT r;
    uint8_t bytes[kCalRecordSize];
    std::memcpy(bytes, &r, sizeof bytes);
    // Each byte is XORed with kCalRecordFileMask, so a second pass restores the record.
    ScrambleCalRecord(bytes, sizeof bytes);
    for (size_t i = 0; i < sizeof bytes; ++i)
        ASSERT_EQ(bytes[i], reinterpret_cast<const uint8_t *>(&r)[i] ^ kCalRecordFileMask) << i;
    ScrambleCalRecord(bytes, sizeof bytes);
    EXPECT_EQ(std::memcmp(bytes, &r, sizeof bytes), 0);
}

// A block written the calibration tool's way: [R | t] world to camera, column by column, t = -R·C.
TEST(CalRecord, SensorBlockDecodesToCameraToWorldRotationAndCentre) {
    const double a = 0.3;  // a camera turned about y, standing at C
    const double rwc[9] = {std::cos(a), 0, -std::sin(a), 0, 1, 0, std::sin(a), 0, std::cos(a)};
    const double c[3] = {600, -1900, 225};
    const float focal[2] = {2400, 2410}, principal[2] = {640, 512};
    float rotation[9], position[3];
    // The stored rotation is the world-to-camera matrix written column by column, so rotation[col
    // * 3 + row] holds rwc[row][col].
    for (int col = 0; col < 3; ++col)
        for (int row = 0; row < 3; ++row) rotation[col * 3 + row] = float(rwc[row * 3 + col]);
    for (int row = 0; row < 3; ++row)
        position[row] = float(-(rwc[row * 3] * c[0] + rwc[row * 3 + 1] * c[1] + rwc[row * 3 + 2] * c[2]));
    TCAMERA_INFO b{};
    CalCopyIn(&b, offsetof(TCAMERA_INFO, focalLength), focal);
    CalCopyIn(&b, offsetof(TCAMERA_INFO, principalPoint), principal);
    CalCopyIn(&b, offsetof(TCAMERA_INFO, rotation), rotation);
    CalCopyIn(&b, offsetof(TCAMERA_INFO, position), position);

    // Decoding gives K as a row-major 3×3 matrix, with the focal lengths on the diagonal and the
    // principal point in the last column.
    const CalSensorGeometry g = CalSensorGeometryFromBlock(b);
    const float k[9] = {2400, 0, 640, 0, 2410, 512, 0, 0, 1};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(g.K[i], k[i]) << i;
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col)
            EXPECT_NEAR(g.R[row * 3 + col], rwc[col * 3 + row], 1e-7) << "the transpose of the stored rotation";
    // The centre comes back only to within 2e-3, because t and R pass through float.
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(g.C[i], c[i], 2e-3) << i;
}

}  // namespace
