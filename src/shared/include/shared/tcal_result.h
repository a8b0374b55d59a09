// TCAL_RESULT: the unit's 512-byte calibration record, its default construction, the scramble mask of
// record files and the sensor geometry (K, camera-to-world rotation, camera centre) it carries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// The record is a storage and transfer format: identical in the unit (DeviceUserInfo), in files and in
// memory, little-endian, packed to one byte. Scalar members are read and written by value; array members
// are copied out and in whole with CalCopyOut and CalCopyIn, since indexing one in place takes a
// misaligned element pointer.
#pragma pack(push, 1)

/// One sensor's block: its camera model, ball-detection settings and lens data.
struct TCAMERA_INFO {
    float focalLength[2];     ///< x, y in pixels
    float principalPoint[2];  ///< x, y in pixels
    /// The rotation of the sensor's world-to-camera extrinsic [R | t], column by column (R00, R10, R20,
    /// R01, ...). Read row by row, the same nine floats are the camera-to-world rotation.
    float rotation[9];
    float position[3];  ///< t, the translation column of [R | t] (not the camera centre)
    uint8_t maxBallDiameter;  ///< pixels
    uint8_t minBallDiameter;  ///< pixels
    uint8_t intensityThreshold;
    int32_t readyRect[4];        ///< left, top, right, bottom
    float correctionFactor[3];   ///< offset x, offset y (pixels), angle (degrees)
    double distortion[5];        ///< k1, k2, p1, p2, k3
    double gain;
};

/// Data of the calibration run.
struct TCAL_GP_DATA {
    int64_t calibrationTime;  ///< seconds since 1 January 1970 UTC
    uint32_t exposureTime;    ///< microseconds
    int32_t calibrationFactor[4];  ///< the target's height H and its marker distances A, C, D
    uint32_t handType;             ///< ECAM_HAND_TYPE: 0 default, 1 right, 2 left
    uint32_t ballType;             ///< EBALL_TYPE: 0 Sorv, 1 Pelk
};

/// The calibration record, version 7 layout.
struct TCAL_RESULT {
    /// "KIV" in the three upper bytes (K highest) and the version in the low byte: the bytes in storage
    /// order are 7, 'V', 'I', 'K'.
    uint32_t tagVersion;
    TCAMERA_INFO master;  ///< primary sensor
    TCAMERA_INFO slave;   ///< secondary sensor
    TCAL_GP_DATA gpData;
    float factoryMaster[12];  ///< factory [R | t] of the primary sensor, column by column
    float factorySlave[12];   ///< the same for the secondary sensor
    uint8_t reserved[90];

    /// The default record: tag and version 7, both gains 1.0, exposure 60 µs, everything else 0 (also the
    /// camera models, correction and calibration factors, which a calibration fills before storing).
    TCAL_RESULT();
};

#pragma pack(pop)

static_assert(sizeof(TCAMERA_INFO) == 143);
static_assert(offsetof(TCAMERA_INFO, focalLength) == 0);
static_assert(offsetof(TCAMERA_INFO, principalPoint) == 8);
static_assert(offsetof(TCAMERA_INFO, rotation) == 16);
static_assert(offsetof(TCAMERA_INFO, position) == 52);
static_assert(offsetof(TCAMERA_INFO, maxBallDiameter) == 64);
static_assert(offsetof(TCAMERA_INFO, minBallDiameter) == 65);
static_assert(offsetof(TCAMERA_INFO, intensityThreshold) == 66);
static_assert(offsetof(TCAMERA_INFO, readyRect) == 67);
static_assert(offsetof(TCAMERA_INFO, correctionFactor) == 83);
static_assert(offsetof(TCAMERA_INFO, distortion) == 95);
static_assert(offsetof(TCAMERA_INFO, gain) == 135);

static_assert(sizeof(TCAL_GP_DATA) == 36);
static_assert(offsetof(TCAL_GP_DATA, calibrationTime) == 0);
static_assert(offsetof(TCAL_GP_DATA, exposureTime) == 8);
static_assert(offsetof(TCAL_GP_DATA, calibrationFactor) == 12);
static_assert(offsetof(TCAL_GP_DATA, handType) == 28);
static_assert(offsetof(TCAL_GP_DATA, ballType) == 32);

static_assert(sizeof(TCAL_RESULT) == 512);
static_assert(offsetof(TCAL_RESULT, tagVersion) == 0);
static_assert(offsetof(TCAL_RESULT, master) == 4);
static_assert(offsetof(TCAL_RESULT, slave) == 147);
static_assert(offsetof(TCAL_RESULT, gpData) == 290);
static_assert(offsetof(TCAL_RESULT, factoryMaster) == 326);
static_assert(offsetof(TCAL_RESULT, factorySlave) == 374);
static_assert(offsetof(TCAL_RESULT, reserved) == 422);

/// Copies the array member at `offset` (offsetof of a packed record) of `record` into `out`.
template <class T, size_t N>
void CalCopyOut(const void *record, size_t offset, T (&out)[N]) {
    std::memcpy(out, static_cast<const unsigned char *>(record) + offset, sizeof out);
}
/// Copies `in` into the array member at `offset` of `record`.
template <class T, size_t N>
void CalCopyIn(void *record, size_t offset, const T (&in)[N]) {
    std::memcpy(static_cast<unsigned char *>(record) + offset, in, sizeof in);
}

constexpr size_t kCalRecordSize = 512;
constexpr uint8_t kCalRecordVersion = 7;
/// The tag "KIV" in the three upper bytes of the leading word.
constexpr uint32_t kCalRecordTag = (uint32_t('K') << 24) | (uint32_t('I') << 16) | (uint32_t('V') << 8);

constexpr uint32_t CalRecordTagWord(uint8_t version) { return kCalRecordTag | version; }
constexpr bool HasCalRecordTag(uint32_t word) { return (word & 0xFFFFFF00u) == kCalRecordTag; }
constexpr uint8_t CalRecordVersion(uint32_t word) { return uint8_t(word & 0xFFu); }

/// Every byte of a record file is combined by exclusive or with this mask, the same for every byte and
/// every file: the image-file unit, the calibration tool and the test kit all read and write with it.
constexpr uint8_t kCalRecordFileMask = 0x5A;

/// Scrambles or unscrambles (the operation is its own inverse) `size` bytes in place.
inline void ScrambleCalRecord(uint8_t *bytes, size_t size) {
    for (size_t i = 0; i < size; ++i) bytes[i] ^= kCalRecordFileMask;
}

/// One sensor's geometry in the calculator's form: a world point X projects through
/// K · Rᵀ · (X − C), and the ray through pixel (u, v) runs from C along R · K⁻¹ · (u, v, 1).
struct CalSensorGeometry {
    float K[9];  ///< row by row: fx 0 cx / 0 fy cy / 0 0 1
    float R[9];  ///< camera-to-world rotation, row by row
    float C[3];  ///< camera centre in world millimetres
};

/// The geometry of a sensor block: R is the block's nine rotation floats read row by row (the writer
/// stores the world-to-camera rotation column by column, so this is its transpose) and C = −R · t with t
/// the block's three position floats.
CalSensorGeometry CalSensorGeometryFromBlock(const TCAMERA_INFO &block);
