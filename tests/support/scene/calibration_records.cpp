// Calibration records of the kit's rig in every layout the readers convert.
#include "lmscene/calibration_records.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <fstream>

namespace lmscene {

namespace {

// Error codes of this file; WriteFailed takes the value 2.
enum class Code { BadVersion = 1, WriteFailed };

/// Copies `size` bytes of the version-7 record at `from` to `to` of the output.
void move(const uint8_t *v7, CalRecordBytes &out, size_t to, size_t from, size_t size) {
    // The caller's offsets must keep `to + size` and `from + size` within the record size; nothing
    // here checks them.
    std::memcpy(out.data() + to, v7 + from, size);
}

void setWord(CalRecordBytes &out, int version) {
    // The version is narrowed to a byte before it is turned into the tag word.
    const uint32_t word = CalRecordTagWord(uint8_t(version));
    std::memcpy(out.data(), &word, sizeof word);  // little-endian, as the record is
}

/// A sensor block, and the sensor's [R | t] as the factory data hold it (column by column).
TCAMERA_INFO sensorBlock(const Sensor &s, uint8_t maxD, uint8_t minD, uint8_t threshold, const int32_t (&rect)[4],
                         float (&extrinsic)[12]) {
    TCAMERA_INFO b;
    // Zeroing first leaves every unset field and all padding at zero, so the same rig and run data
    // always give the same bytes.
    std::memset(static_cast<void *>(&b), 0, sizeof b);
    const float focal[2] = {float(s.fx), float(s.fy)}, principal[2] = {float(s.cx), float(s.cy)};
    CalCopyIn(&b, offsetof(TCAMERA_INFO, focalLength), focal);
    CalCopyIn(&b, offsetof(TCAMERA_INFO, principalPoint), principal);
    // World to camera: Rwc = Rᵀ, t = −Rwc·C; Rwc stored column by column is R read row by row.
    const Mat3 rwc = s.R.transposed();
    // Example: a camera at C = (0, 0, 1000) with R the identity gives t = (0, 0, −1000).
    const Vec3 t = -(rwc * s.C);
    for (int col = 0; col < 3; ++col)
        for (int row = 0; row < 3; ++row) extrinsic[col * 3 + row] = float(rwc(row, col));
    extrinsic[9] = float(t.x);
    extrinsic[10] = float(t.y);
    extrinsic[11] = float(t.z);
    float rotation[9], position[3];
    // The first nine floats are the rotation and the last three the translation, copied into
    // arrays of the exact sizes that CalCopyIn is handed.
    std::memcpy(rotation, extrinsic, sizeof rotation);
    std::memcpy(position, extrinsic + 9, sizeof position);
    CalCopyIn(&b, offsetof(TCAMERA_INFO, rotation), rotation);
    CalCopyIn(&b, offsetof(TCAMERA_INFO, position), position);
    b.maxBallDiameter = maxD;
    b.minBallDiameter = minD;
    b.intensityThreshold = threshold;
    CalCopyIn(&b, offsetof(TCAMERA_INFO, readyRect), rect);
    CalCopyIn(&b, offsetof(TCAMERA_INFO, distortion), s.distortion);
    b.gain = 1.0;
    return b;
}

}  // namespace

CalRunData calRunDataFor(const Scene &scene) {
    CalRunData run;
    run.ballType = uint32_t(scene.spec().ballType);
    for (int s = 0; s < 2; ++s) {
        const ReadyBall b = scene.readyBall(s);
        const Sensor &sensor = scene.spec().rig.sensors[s];
        // For a 20 px radius, d = 40, so the maximum is ceil(48) = 48 and the minimum floor(32) =
        // 32; the cap at 255 keeps the cast into uint8_t in range.
        const double d = 2.0 * b.radius;
        run.maxBallDiameter[s] = uint8_t(std::min(255.0, std::ceil(d * 1.2)));
        run.minBallDiameter[s] = uint8_t(std::min(255.0, std::floor(d * 0.8)));
        // A 400 × 300 px window centred on the ball, clipped to the sensor; a ball at x = 100
        // gives a left edge of 0, not −100.
        run.readyRect[s][0] = std::max(0, b.x - 200);
        run.readyRect[s][1] = std::max(0, b.y - 150);
        run.readyRect[s][2] = std::min(sensor.width, b.x + 200);
        run.readyRect[s][3] = std::min(sensor.height, b.y + 150);
    }
    return run;
}

TCAL_RESULT makeCalRecord(const Rig &rig, const CalRunData &run) {
    TCAL_RESULT r;
    // Filled by sensorBlock through its last parameter, then copied into the factory fields below.
    float factory[2][12];
    r.master = sensorBlock(rig.sensors[0], run.maxBallDiameter[0], run.minBallDiameter[0], run.intensityThreshold[0],
                           run.readyRect[0], factory[0]);
    r.slave = sensorBlock(rig.sensors[1], run.maxBallDiameter[1], run.minBallDiameter[1], run.intensityThreshold[1],
                          run.readyRect[1], factory[1]);
    r.gpData.calibrationTime = run.calibrationTime;
    r.gpData.exposureTime = run.exposureUs;
    // The nested field's offset is the sum of both offsets, since CalCopyIn writes relative to the
    // start of the whole record.
    CalCopyIn(&r, offsetof(TCAL_RESULT, gpData) + offsetof(TCAL_GP_DATA, calibrationFactor), run.calibrationFactor);
    r.gpData.handType = run.handType;
    r.gpData.ballType = run.ballType;
    CalCopyIn(&r, offsetof(TCAL_RESULT, factoryMaster), factory[0]);
    CalCopyIn(&r, offsetof(TCAL_RESULT, factorySlave), factory[1]);
    return r;
}

shared::Result<CalRecordBytes> calRecordBytes(const TCAL_RESULT &record, int version) {
    // The record's in-memory bytes are taken as the version-7 layout as they stand.
    const auto *v7 = reinterpret_cast<const uint8_t *>(&record);
    // Zero-initialised, so any byte no case copies stays 0, such as the factory data that version
    // 6 drops.
    CalRecordBytes out{};
    switch (version) {
    case 7:
        std::memcpy(out.data(), v7, kCalRecordSize);
        break;
    case 6:
        // The leading word copied here is replaced by setWord below.
        move(v7, out, 0, 0, 326);
        break;
    case 5:
        // Version-7 bytes 99 to 138 of the primary block are skipped, which closes the gap so the
        // gain lands at 99.
        move(v7, out, 4, 4, 95);     // primary: intrinsics to correction factor
        move(v7, out, 99, 139, 8);   // primary gain
        move(v7, out, 107, 147, 95); // secondary
        move(v7, out, 202, 282, 8);  // secondary gain
        move(v7, out, 210, 290, 36); // calibration time to ball type
        break;
    case 4:
        move(v7, out, 4, 4, 95);
        move(v7, out, 99, 147, 95);
        // The run data keep their version-7 offset of 290.
        move(v7, out, 290, 290, 36);
        break;
    case 3:
        move(v7, out, 4, 4, 95);
        move(v7, out, 99, 147, 95);
        // 28 bytes: an 8-byte time, a 4-byte exposure and four 4-byte factors; hand and ball type
        // are dropped.
        move(v7, out, 194, 290, 28);  // calibration time, exposure, calibration factor
        break;
    default:
        // Any version outside 3 to 7 ends here, before anything is written.
        return shared::Error(Code::BadVersion, "no record layout for version " + std::to_string(version));
    }
    // Runs after the copy so the version tag always wins over the bytes copied from offset 0.
    setWord(out, version);
    return out;
}

std::filesystem::path calRecordRawName(int version) {
    char name[32];
    // Two digits with a leading zero: version 7 gives "CalRecord_v07.bin".
    std::snprintf(name, sizeof name, "CalRecord_v%02d.bin", version);
    return name;
}

std::filesystem::path calRecordFileName(int version) {
    char name[32];
    std::snprintf(name, sizeof name, "CalRecord_v%02d.dat", version);
    return name;
}

shared::Status writeCalRecordFiles(const std::filesystem::path &dir, const TCAL_RESULT &record) {
    // The first failing version returns at once, so files already written for earlier versions
    // remain.
    for (int version : {7, 6, 5, 4, 3}) {
        auto bytes = calRecordBytes(record, version);
        if (!bytes) return bytes.error();
        // A copy is scrambled, so the raw bytes written next stay untouched.
        CalRecordBytes scrambled = *bytes;
        ScrambleCalRecord(scrambled.data(), scrambled.size());
        // Pointers into `bytes` and `scrambled`, both of which live for the whole iteration.
        for (const auto &[name, data] : {std::pair{calRecordRawName(version), &*bytes},
                                         std::pair{calRecordFileName(version), &scrambled}}) {
            // trunc replaces a file left by an earlier run.
            std::ofstream f(dir / name, std::ios::binary | std::ios::trunc);
            f.write(reinterpret_cast<const char *>(data->data()), std::streamsize(data->size()));
            // A stream that failed to open also tests false here, so one check covers both opening
            // and writing.
            if (!f) return shared::Error(Code::WriteFailed, "cannot write " + (dir / name).string());
        }
    }
    return {};
}

}  // namespace lmscene
