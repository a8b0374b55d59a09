// Calibration records of the kit's rig in every layout the readers convert.
#include "lmscene/calibration_records.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>

namespace lmscene {

namespace {

enum class Code { BadVersion = 1, WriteFailed };

/// Copies `size` bytes of the version-7 record at `from` to `to` of the output.
void move(const uint8_t *v7, CalRecordBytes &out, size_t to, size_t from, size_t size) {
    std::memcpy(out.data() + to, v7 + from, size);
}

void setWord(CalRecordBytes &out, int version) {
    const uint32_t word = CalRecordTagWord(uint8_t(version));
    std::memcpy(out.data(), &word, sizeof word);  // little-endian, as the record is
}

TCAMERA_INFO sensorBlock(const Sensor &s, uint8_t maxD, uint8_t minD, uint8_t threshold, const int32_t rect[4]) {
    TCAMERA_INFO b;
    std::memset(static_cast<void *>(&b), 0, sizeof b);
    b.focalLength[0] = float(s.fx);
    b.focalLength[1] = float(s.fy);
    b.principalPoint[0] = float(s.cx);
    b.principalPoint[1] = float(s.cy);
    // World to camera: Rwc = Rᵀ, t = −Rwc·C; Rwc stored column by column is R read row by row.
    const Mat3 rwc = s.R.transposed();
    const Vec3 t = -(rwc * s.C);
    for (int col = 0; col < 3; ++col)
        for (int row = 0; row < 3; ++row) b.rotation[col * 3 + row] = float(rwc(row, col));
    b.position[0] = float(t.x);
    b.position[1] = float(t.y);
    b.position[2] = float(t.z);
    b.maxBallDiameter = maxD;
    b.minBallDiameter = minD;
    b.intensityThreshold = threshold;
    for (int i = 0; i < 4; ++i) b.readyRect[i] = rect[i];
    for (int i = 0; i < 5; ++i) b.distortion[i] = s.distortion[i];
    b.gain = 1.0;
    return b;
}

void factoryData(float out[12], const TCAMERA_INFO &b) {
    for (int i = 0; i < 9; ++i) out[i] = b.rotation[i];
    for (int i = 0; i < 3; ++i) out[9 + i] = b.position[i];
}

}  // namespace

CalRunData calRunDataFor(const Scene &scene) {
    CalRunData run;
    run.ballType = uint32_t(scene.spec().ballType);
    for (int s = 0; s < 2; ++s) {
        const ReadyBall b = scene.readyBall(s);
        const Sensor &sensor = scene.spec().rig.sensors[s];
        const double d = 2.0 * b.radius;
        run.maxBallDiameter[s] = uint8_t(std::min(255.0, std::ceil(d * 1.2)));
        run.minBallDiameter[s] = uint8_t(std::min(255.0, std::floor(d * 0.8)));
        run.readyRect[s][0] = std::max(0, b.x - 200);
        run.readyRect[s][1] = std::max(0, b.y - 150);
        run.readyRect[s][2] = std::min(sensor.width, b.x + 200);
        run.readyRect[s][3] = std::min(sensor.height, b.y + 150);
    }
    return run;
}

TCAL_RESULT makeCalRecord(const Rig &rig, const CalRunData &run) {
    TCAL_RESULT r;
    r.master = sensorBlock(rig.sensors[0], run.maxBallDiameter[0], run.minBallDiameter[0], run.intensityThreshold[0],
                           run.readyRect[0]);
    r.slave = sensorBlock(rig.sensors[1], run.maxBallDiameter[1], run.minBallDiameter[1], run.intensityThreshold[1],
                          run.readyRect[1]);
    r.gpData.calibrationTime = run.calibrationTime;
    r.gpData.exposureTime = run.exposureUs;
    for (int i = 0; i < 4; ++i) r.gpData.calibrationFactor[i] = run.calibrationFactor[i];
    r.gpData.handType = run.handType;
    r.gpData.ballType = run.ballType;
    factoryData(r.factoryMaster, r.master);
    factoryData(r.factorySlave, r.slave);
    return r;
}

shared::Result<CalRecordBytes> calRecordBytes(const TCAL_RESULT &record, int version) {
    const auto *v7 = reinterpret_cast<const uint8_t *>(&record);
    CalRecordBytes out{};
    switch (version) {
    case 7:
        std::memcpy(out.data(), v7, kCalRecordSize);
        break;
    case 6:
        move(v7, out, 0, 0, 326);
        break;
    case 5:
        move(v7, out, 4, 4, 95);     // primary: intrinsics to correction factor
        move(v7, out, 99, 139, 8);   // primary gain
        move(v7, out, 107, 147, 95); // secondary
        move(v7, out, 202, 282, 8);  // secondary gain
        move(v7, out, 210, 290, 36); // calibration time to ball type
        break;
    case 4:
        move(v7, out, 4, 4, 95);
        move(v7, out, 99, 147, 95);
        move(v7, out, 290, 290, 36);
        break;
    case 3:
        move(v7, out, 4, 4, 95);
        move(v7, out, 99, 147, 95);
        move(v7, out, 194, 290, 28);  // calibration time, exposure, calibration factor
        break;
    default:
        return shared::Error(Code::BadVersion, "no record layout for version " + std::to_string(version));
    }
    setWord(out, version);
    return out;
}

std::filesystem::path calRecordRawName(int version) {
    char name[32];
    std::snprintf(name, sizeof name, "CalRecord_v%02d.bin", version);
    return name;
}

std::filesystem::path calRecordFileName(int version) {
    char name[32];
    std::snprintf(name, sizeof name, "CalRecord_v%02d.dat", version);
    return name;
}

shared::Status writeCalRecordFiles(const std::filesystem::path &dir, const TCAL_RESULT &record) {
    for (int version : {7, 6, 5, 4, 3}) {
        auto bytes = calRecordBytes(record, version);
        if (!bytes) return bytes.error();
        CalRecordBytes scrambled = *bytes;
        ScrambleCalRecord(scrambled.data(), scrambled.size());
        for (const auto &[name, data] : {std::pair{calRecordRawName(version), &*bytes},
                                         std::pair{calRecordFileName(version), &scrambled}}) {
            std::ofstream f(dir / name, std::ios::binary | std::ios::trunc);
            f.write(reinterpret_cast<const char *>(data->data()), std::streamsize(data->size()));
            if (!f) return shared::Error(Code::WriteFailed, "cannot write " + (dir / name).string());
        }
    }
    return {};
}

}  // namespace lmscene
