// What the kit writes: the image-file unit's folder, the calibration records of every version, the truth,
// and the same bytes for the same arguments and seed.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <rapidjson/document.h>

#include "lmscene/calibration_records.h"
#include "lmscene/shot_folder.h"
#include "platform/process.h"
#include "shared/tcal_result.h"

namespace {

namespace fs = std::filesystem;

// Exercises the scene kit's writers end to end. One group writes the image-file unit's shot folder
// and checks every image's size, type and pixels against the scene and against `truth.json`.
// Another runs the `lmscene` program three times to show that the same seed gives byte-identical
// folders and a different seed does not. The calibration-record tests write every record version
// from one version-7 record and unscramble each file to the raw bytes. `RecordReader` then checks
// each field at its version's offsets and flags any non-zero byte that no field accounts for.
std::vector<uint8_t> readFile(const fs::path &p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

/// A fresh folder under the test's temporary directory, removed with the object.
class TempDir {
public:
    // The process id in the name keeps parallel test runs apart. Removing the path first clears
    // anything left by an earlier crashed run.
    explicit TempDir(const std::string &name)
        : path_(fs::temp_directory_path() / ("lmscene_" + std::to_string(getpid()) + "_" + name)) {
        fs::remove_all(path_);
    }
    ~TempDir() { fs::remove_all(path_); }
    const fs::path &path() const { return path_; }

private:
    fs::path path_;
};

/// Runs the lmscene program with arguments; its exit code.
int runLmscene(const std::vector<std::string> &args) {
    // `LMSCENE_PROGRAM` is a build-time macro holding the program's path, and it becomes
    // `argv[0]`.
    std::vector<std::string> argv{LMSCENE_PROGRAM};
    argv.insert(argv.end(), args.begin(), args.end());
    const auto r = platform::runProcess(argv);
    // The value -1 stands for a process that could not be run at all, as distinct from one that
    // ran and exited.
    return r ? r->exitCode : -1;
}

TEST(ShotFolder, HoldsTheImageFileUnitsNamesAndSizes) {
    TempDir dir("folder");
    lmscene::SceneSpec spec;
    spec.ballType = lmscene::BallType::Pelk;
    const lmscene::Scene scene(spec);
    ASSERT_TRUE(writeShotFolder(scene, dir.path()));

    // One ready image of the full sensor is expected per sensor, plus twelve shot images per
    // sensor at the 416 x 300 shot-window size.
    std::map<std::string, cv::Size> expect = {{"Ready_MASTER_0.tif", {1280, 1024}}, {"Ready_SLAVE_0.tif", {1280, 1024}}};
    char name[64];
    for (const char *sensor : {"PRIMARY", "SECONDARY"})
        for (int i = 0; i < 12; ++i) {
            std::snprintf(name, sizeof name, "AdjustBrightness_Shot_%s_%02d.bmp", sensor, i);
            expect[name] = {416, 300};
        }
    for (const auto &[file, size] : expect) {
        SCOPED_TRACE(file);
        const cv::Mat m = cv::imread((dir.path() / file).string(), cv::IMREAD_UNCHANGED);
        ASSERT_FALSE(m.empty());
        EXPECT_EQ(m.type(), CV_8UC1);
        EXPECT_EQ(m.size(), size);
    }
    // Lossless: the shot image read back is the frame the API renders.
    const cv::Mat shot = cv::imread((dir.path() / "AdjustBrightness_Shot_SECONDARY_03.bmp").string(), cv::IMREAD_UNCHANGED);
    // Comparing the images gives a mask that is non-zero where the pixels differ, so a count of
    // zero means the pixels are identical.
    EXPECT_EQ(cv::countNonZero(shot != scene.shotFrame(1, 3).image), 0);

    // The truth names every image it describes, with its window.
    const std::vector<uint8_t> json = readFile(dir.path() / "truth.json");
    rapidjson::Document doc;
    // The length is passed to `Parse` because the file buffer has no terminating null.
    doc.Parse(reinterpret_cast<const char *>(json.data()), json.size());
    ASSERT_FALSE(doc.HasParseError());
    std::set<std::string> described;
    for (const auto &f : doc["frames"].GetArray()) {
        described.insert(f["file"].GetString());
        EXPECT_TRUE(fs::exists(dir.path() / f["file"].GetString())) << f["file"].GetString();
    }
    // Every file in `expect` must also appear in the truth, not just exist on disk.
    for (const auto &[file, size] : expect) EXPECT_TRUE(described.count(file)) << file;
    EXPECT_STREQ(doc["ball"]["type"].GetString(), "pelk");
    // The secondary sensor's first shot-window origin in the truth must match the scene's own
    // windows.
    EXPECT_EQ(doc["capture"]["windows"][1]["shot"][0].GetInt(), scene.windows().shot[1].x);
}

TEST(ShotFolder, UnwritableFolderIsAnErrorNotACrash) {
    TempDir dir("blocked");
    fs::create_directories(dir.path());
    // A plain file now sits where a directory component is needed, so creating `file/shot` has to
    // fail.
    std::ofstream(dir.path() / "file") << "x";
    lmscene::SceneSpec spec;
    spec.hasClub = false;
    auto st = writeShotFolder(lmscene::Scene(spec), dir.path() / "file" / "shot");
    ASSERT_FALSE(st);
    EXPECT_NE(st.error().text.find("cannot create"), std::string::npos) << st.error().text;
}

TEST(ShotFolder, SameArgumentsAndSeedGiveByteIdenticalFolders) {
    TempDir a("run_a"), b("run_b"), c("run_c");
    // `--seed` and its value come last, so `with` can replace the seed by overwriting `back()`.
    const std::vector<std::string> args = {"--speed", "60",   "--launch", "12",     "--direction", "-3",
                                           "--spin",  "3000", "--axis",   "5",      "--ball",      "sorv",
                                           "--club",  "driver", "--seed", "1"};
    auto with = [&](const fs::path &out, const char *seed) {
        std::vector<std::string> v = args;
        v.back() = seed;
        v.push_back("--out");
        v.push_back(out.string());
        return runLmscene(v);
    };
    ASSERT_EQ(with(a.path(), "1"), 0);
    ASSERT_EQ(with(b.path(), "1"), 0);
    ASSERT_EQ(with(c.path(), "2"), 0);
    size_t files = 0;
    for (const auto &e : fs::directory_iterator(a.path())) {
        const fs::path name = e.path().filename();
        SCOPED_TRACE(name.string());
        ASSERT_TRUE(fs::exists(b.path() / name));
        EXPECT_EQ(readFile(e.path()), readFile(b.path() / name));
        ++files;
    }
    // Counting b's entries as well as a's means that b cannot hold extra files.
    EXPECT_EQ(files, size_t(std::distance(fs::directory_iterator(b.path()), fs::directory_iterator())));
    // This guards against both folders being empty, or nearly empty, and passing trivially.
    EXPECT_GT(files, 80u);
    // The seed is not ignored: another one moves the noise and the ball's markers.
    EXPECT_NE(readFile(a.path() / "Ready_MASTER_0.tif"), readFile(c.path() / "Ready_MASTER_0.tif"));
    EXPECT_NE(readFile(a.path() / "truth.json"), readFile(c.path() / "truth.json"));
}

// ---- calibration records -----------------------------------------------------------------------------

/// Where one version keeps its fields; -1 where it has none.
struct Layout {
    // Each field holds the byte offset of that field within the raw record for one version.
    int version;
    // Each sensor block is 95 bytes: 16 of intrinsics, 36 of rotation and 12 of position, 3 single
    // bytes, a 16-byte ready rectangle and 12 bytes of correction. That is why version 7's
    // distortion starts at 4 + 95 = 99.
    int block[2];      // sensor blocks: intrinsics, rotation, position, diameters, threshold, ready, correction
    int distortion[2];
    int gain[2];
    int time, exposure, factor, hand, ball;
    int factory[2];
};
// Version 7 adds the factory copies to version 6. Version 5 has gains but no distortion, and it
// packs its blocks more tightly. Versions 4 and 3 have neither distortion nor gain, and version 3
// also lacks the hand and ball fields.
const Layout kLayouts[] = {
    {7, {4, 147}, {99, 242}, {139, 282}, 290, 298, 302, 318, 322, {326, 374}},
    {6, {4, 147}, {99, 242}, {139, 282}, 290, 298, 302, 318, 322, {-1, -1}},
    {5, {4, 107}, {-1, -1}, {99, 202}, 210, 218, 222, 238, 242, {-1, -1}},
    {4, {4, 99}, {-1, -1}, {-1, -1}, 290, 298, 302, 318, 322, {-1, -1}},
    {3, {4, 99}, {-1, -1}, {-1, -1}, 194, 202, 206, -1, -1, {-1, -1}},
};

class RecordReader {
public:
    // `covered_` marks each byte that some `get` has read, so `strayByte` can find bytes that no
    // field explains.
    explicit RecordReader(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)), covered_(bytes_.size(), false) {}
    template <class T>
    T get(int offset) {
        T v{};
        // An out-of-range offset records a test failure and returns a zero value, so the remaining
        // checks still run.
        if (offset < 0 || offset + sizeof(T) > bytes_.size()) {
            ADD_FAILURE() << "offset " << offset;
            return v;
        }
        std::memcpy(&v, bytes_.data() + offset, sizeof v);
        for (size_t i = 0; i < sizeof v; ++i) covered_[offset + i] = true;
        return v;
    }
    /// The first byte that no field read and that is not zero, or -1.
    int strayByte() const {
        for (size_t i = 0; i < bytes_.size(); ++i)
            if (!covered_[i] && bytes_[i] != 0) return int(i);
        return -1;
    }

private:
    std::vector<uint8_t> bytes_;
    std::vector<bool> covered_;
};

TEST(CalRecords, EveryVersionUnscramblesToItsLayout) {
    TempDir dir("records");
    fs::create_directories(dir.path());
    lmscene::SceneSpec spec;
    spec.ballType = lmscene::BallType::Pelk;  // a ball type of 1, which zeros could not fake
    const lmscene::Scene scene(spec);
    const lmscene::CalRunData run = lmscene::calRunDataFor(scene);
    const TCAL_RESULT v7 = lmscene::makeCalRecord(spec.rig, run);
    // All versions are written from the one version-7 record.
    ASSERT_TRUE(lmscene::writeCalRecordFiles(dir.path(), v7));

    for (const Layout &l : kLayouts) {
        SCOPED_TRACE(testing::Message() << "version " << l.version);
        const std::vector<uint8_t> raw = readFile(dir.path() / lmscene::calRecordRawName(l.version));
        std::vector<uint8_t> file = readFile(dir.path() / lmscene::calRecordFileName(l.version));
        ASSERT_EQ(raw.size(), kCalRecordSize);
        ASSERT_EQ(file.size(), kCalRecordSize);
        // Running the scrambler over the written file must give back exactly the raw bytes.
        ScrambleCalRecord(file.data(), file.size());
        EXPECT_EQ(file, raw);

        RecordReader r(raw);
        EXPECT_EQ(r.get<uint8_t>(0), l.version);
        EXPECT_EQ(r.get<uint8_t>(1), 'V');
        EXPECT_EQ(r.get<uint8_t>(2), 'I');
        EXPECT_EQ(r.get<uint8_t>(3), 'K');
        for (int s = 0; s < 2; ++s) {
            const lmscene::Sensor &sensor = spec.rig.sensors[s];
            const int b = l.block[s];
            EXPECT_EQ(r.get<float>(b), float(sensor.fx));
            EXPECT_EQ(r.get<float>(b + 4), float(sensor.fy));
            EXPECT_EQ(r.get<float>(b + 8), float(sensor.cx));
            EXPECT_EQ(r.get<float>(b + 12), float(sensor.cy));
            // [R | t] world to camera, column by column.
            const lmscene::Mat3 rwc = sensor.R.transposed();
            const lmscene::Vec3 t = -(rwc * sensor.C);
            for (int col = 0; col < 3; ++col)
                for (int row = 0; row < 3; ++row)
                    EXPECT_NEAR(r.get<float>(b + 16 + 4 * (col * 3 + row)), rwc(row, col), 1e-7);
            EXPECT_NEAR(r.get<float>(b + 52), t.x, 1e-3);
            EXPECT_NEAR(r.get<float>(b + 56), t.y, 1e-3);
            EXPECT_NEAR(r.get<float>(b + 60), t.z, 1e-3);
            EXPECT_EQ(r.get<uint8_t>(b + 64), run.maxBallDiameter[s]);
            EXPECT_EQ(r.get<uint8_t>(b + 65), run.minBallDiameter[s]);
            EXPECT_EQ(r.get<uint8_t>(b + 66), run.intensityThreshold[s]);
            // The four `int32` values of the ready rectangle start at offset 67 and so are not
            // 4-byte aligned; `memcpy` in `get` reads them anyway.
            for (int i = 0; i < 4; ++i) EXPECT_EQ(r.get<int32_t>(b + 67 + 4 * i), run.readyRect[s][i]);
            // The three correction floats must be zero.
            for (int i = 0; i < 3; ++i) EXPECT_EQ(r.get<float>(b + 83 + 4 * i), 0.0f);
            if (l.distortion[s] >= 0) {
                for (int i = 0; i < 5; ++i) EXPECT_EQ(r.get<double>(l.distortion[s] + 8 * i), sensor.distortion[i]);
            }
            if (l.gain[s] >= 0) {
                EXPECT_EQ(r.get<double>(l.gain[s]), 1.0);
            }
            if (l.factory[s] >= 0) {
                // The factory copy repeats the 12 floats of [R | t] from the sensor block.
                for (int i = 0; i < 12; ++i) EXPECT_EQ(r.get<float>(l.factory[s] + 4 * i), r.get<float>(b + 16 + 4 * i));
            }
        }
        EXPECT_EQ(r.get<int64_t>(l.time), run.calibrationTime);
        EXPECT_EQ(r.get<uint32_t>(l.exposure), run.exposureUs);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(r.get<int32_t>(l.factor + 4 * i), run.calibrationFactor[i]);
        if (l.hand >= 0) {
            EXPECT_EQ(r.get<uint32_t>(l.hand), run.handType);
        }
        if (l.ball >= 0) {
            // The `Pelk` ball type is written as 1.
            EXPECT_EQ(r.get<uint32_t>(l.ball), 1u);
        }
        EXPECT_EQ(r.strayByte(), -1) << "a byte that no field of the layout explains";
    }
}

TEST(CalRecords, VersionSevenDecodesToTheRig) {
    const lmscene::Rig rig = lmscene::Rig::standard();
    // A default `CalRunData` is enough here, since only the sensor geometry is decoded.
    const TCAL_RESULT record = lmscene::makeCalRecord(rig, lmscene::CalRunData{});
    const CalSensorGeometry g[2] = {CalSensorGeometryFromBlock(record.master), CalSensorGeometryFromBlock(record.slave)};
    for (int s = 0; s < 2; ++s) {
        const lmscene::Sensor &sensor = rig.sensors[s];
        // K is laid out row by row, with fx and fy on the diagonal and cx, cy in the last column.
        const double k[9] = {sensor.fx, 0, sensor.cx, 0, sensor.fy, sensor.cy, 0, 0, 1};
        for (int i = 0; i < 9; ++i) {
            EXPECT_FLOAT_EQ(g[s].K[i], float(k[i])) << "sensor " << s;
            EXPECT_NEAR(g[s].R[i], sensor.R.m[i], 1e-7) << "sensor " << s;
        }
        // Float precision of a few metres of translation.
        EXPECT_NEAR(g[s].C[0], sensor.C.x, 2e-3);
        EXPECT_NEAR(g[s].C[1], sensor.C.y, 2e-3);
        EXPECT_NEAR(g[s].C[2], sensor.C.z, 2e-3);
    }
    // `calRecordBytes` refuses version 8 and version 2, so only versions 3 to 7 have a layout.
    EXPECT_FALSE(lmscene::calRecordBytes(record, 8));
    EXPECT_FALSE(lmscene::calRecordBytes(record, 2));
}

}  // namespace
