// The image-file unit on a scene-kit folder: its images, ready windows, calibration records and the files
// it refuses, without a camera.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "ktr8cam/kt_r8cam_hd_image.h"
#include "lmscene/calibration_records.h"
#include "lmscene/shot_folder.h"

namespace {

namespace fs = std::filesystem;

// Reads the whole file as raw bytes; a file that cannot be opened gives an empty vector, so the
// size checks that follow fail rather than compare garbage.
std::vector<uint8_t> readFile(const fs::path &p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Copies width × height bytes from the image buffer, so it assumes one byte per pixel (depth 1). A
// null image or buffer gives an empty vector, so a missing frame fails the byte comparison instead
// of dereferencing null.
std::vector<uint8_t> pixels(const KtImage *image) {
    if (image == nullptr || image->GetImage() == nullptr) return {};
    return {image->GetImage(), image->GetImage() + size_t(image->GetWidth()) * image->GetHeight()};
}

// Decodes the file as 8-bit grayscale so it matches the unit's one-byte pixels. An unreadable file
// gives an empty Mat whose total() is 0, so the result is an empty vector.
std::vector<uint8_t> filePixels(const fs::path &p) {
    const cv::Mat m = cv::imread(p.string(), cv::IMREAD_GRAYSCALE);
    return {m.data, m.data + m.total()};
}

// Builds the shot file name for a sensor and slot: sensor 0 is PRIMARY, any other value SECONDARY,
// and the index is zero-padded to two digits, e.g. (1, 7) gives
// AdjustBrightness_Shot_SECONDARY_07.bmp.
std::string shotName(int sensor, int index) {
    char name[64];
    std::snprintf(name, sizeof name, "AdjustBrightness_Shot_%s_%02d.bmp", sensor ? "SECONDARY" : "PRIMARY", index);
    return name;
}

// True only for a non-null image of exactly the given size whose every byte is zero; the tests use
// it to recognise a slot the unit left empty.
bool blank(const KtImage *image, unsigned width, unsigned height) {
    if (image == nullptr || image->GetWidth() != width || image->GetHeight() != height) return false;
    const std::vector<uint8_t> p = pixels(image);
    return std::all_of(p.begin(), p.end(), [](uint8_t v) { return v == 0; });
}

/// One scene-kit shot folder with its record files for the whole suite, and copies to spoil.
class ImageUnit : public testing::Test {
protected:
    // Builds one shot folder and one reference calibration record for the whole suite. The process
    // id in the root name keeps concurrent runs apart, and remove_all clears anything left by an
    // earlier run with the same id.
    static void SetUpTestSuite() {
        root_ = new fs::path(fs::temp_directory_path() / ("ktr8cam_image_" + std::to_string(getpid())));
        fs::remove_all(*root_);
        lmscene::SceneSpec spec;
        spec.ballType = lmscene::BallType::Pelk;
        const lmscene::Scene scene(spec);
        ASSERT_TRUE(lmscene::writeShotFolder(scene, folder()));
        // The record is derived from the same rig and scene as the folder; the record-file tests
        // write it out in several layouts and compare against it.
        record_ = new TCAL_RESULT(lmscene::makeCalRecord(spec.rig, lmscene::calRunDataFor(scene)));
    }
    // Removing the root also removes every spoilt copy and save folder the tests created beneath
    // it.
    static void TearDownTestSuite() {
        fs::remove_all(*root_);
        delete root_;
        delete record_;
    }
    static fs::path folder() { return *root_ / "shot"; }
    /// A copy of the shot folder to change.
    static fs::path copyOfFolder(const std::string &name) {
        // Any earlier copy under this name is deleted first, so each caller starts from the
        // untouched folder even when the name is reused across cases.
        const fs::path dir = *root_ / name;
        fs::remove_all(dir);
        fs::copy(folder(), dir, fs::copy_options::recursive);
        return dir;
    }
    static std::unique_ptr<CKtR8CamHDImage> unitOn(const fs::path &dir, TR8CAM_INIT_PARAM *param,
                                                   const fs::path &calFile = {}) {
        // Both ready-image names are empty, so only the folder and the optional calibration file
        // feed the unit; an empty calFile becomes an empty wide string.
        return std::make_unique<CKtR8CamHDImage>(param, "", "", dir.wstring().c_str(), calFile.wstring().c_str());
    }

    static fs::path *root_;
    static TCAL_RESULT *record_;
    // A fresh fixture is built per test, so tests that change trace-head or height fields do not
    // affect later tests.
    TR8CAM_INIT_PARAM param_;
};
// Null until SetUpTestSuite runs; both are owned by the suite and deleted in TearDownTestSuite.
fs::path *ImageUnit::root_ = nullptr;
TCAL_RESULT *ImageUnit::record_ = nullptr;

// With a folder and no ready names, the unit reports a 1280×1024 sensor at depth 1 and loads the
// ready images and the twelve per-sensor shot images from the folder.
TEST_F(ImageUnit, AFolderGivesItsReadyImagesAndTwelveShotImagesPerSensorByteForByte) {
    auto unit = unitOn(folder(), &param_);
    EXPECT_EQ(unit->IsShotTriggerOn(), 1);
    unsigned width = 0, height = 0, depth = 0;
    EXPECT_EQ(unit->GetWidth(width), 1);
    EXPECT_EQ(unit->GetHeight(height), 1);
    EXPECT_EQ(unit->GetDepth(depth), 1);
    EXPECT_EQ(width, 1280u);
    EXPECT_EQ(height, 1024u);
    EXPECT_EQ(depth, 1u);
    const char *const ready[2] = {"Ready_MASTER_0.tif", "Ready_SLAVE_0.tif"};
    for (int s = 0; s < 2; ++s) {
        SCOPED_TRACE(s);
        KtImage *first = unit->GetLastestPreviewFrame(ECAM_POS(s));
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(pixels(first), filePixels(folder() / ready[s]));
        // Without a camera no new frame ever arrives, so every later call must return the same
        // object, not a reloaded copy.
        for (int call = 0; call < 3; ++call) EXPECT_EQ(unit->GetLastestPreviewFrame(ECAM_POS(s)), first);
        for (int i = 0; i < 12; ++i) {
            SCOPED_TRACE(i);
            const std::vector<uint8_t> expect = filePixels(folder() / shotName(s, i));
            // Checks the fixture's file is 416 × 300 = 124800 bytes, so a mismatch below points at
            // the unit rather than the written folder.
            ASSERT_EQ(expect.size(), 416u * 300u);
            EXPECT_EQ(pixels(unit->GetShotFrame(ECAM_POS(s), unsigned(i))), expect);
        }
        // Slots 12 to 29 have no file but still exist: each sensor's ring has 30 slots, and index
        // 30 is the first out of range.
        EXPECT_NE(unit->GetShotFrame(ECAM_POS(s), 29), nullptr) << "room for 30";
        EXPECT_EQ(unit->GetShotFrame(ECAM_POS(s), 30), nullptr);
    }
    // Positions outside the two sensors, above or below, must give null rather than index past the
    // rings.
    EXPECT_EQ(unit->GetLastestPreviewFrame(ECAM_POS(2)), nullptr);
    EXPECT_EQ(unit->GetShotFrame(ECAM_POS(-1), 0), nullptr);
}

TEST_F(ImageUnit, ReadyImagesByNameAreLoadedAndAMissingOneStopsConstruction) {
    const std::string primary = (folder() / "Ready_MASTER_0.tif").string();
    const std::string secondary = (folder() / "Ready_SLAVE_0.tif").string();
    const std::string missing = (folder() / "none.tif").string();
    struct Case {
        const char *name;
        std::string secondary;
        int trigger;  // 1 when the shot images were loaded
    } cases[] = {{"both", secondary, 1}, {"secondary missing", missing, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CKtR8CamHDImage unit(&param_, primary.c_str(), c.secondary.c_str(), folder().wstring().c_str(), L"");
        EXPECT_EQ(unit.IsShotTriggerOn(), c.trigger);
        EXPECT_EQ(pixels(unit.GetLastestPreviewFrame(CAM_POS_PRIMARY)), filePixels(primary));
        if (c.trigger) {
            EXPECT_EQ(pixels(unit.GetLastestPreviewFrame(CAM_POS_SECONDARY)), filePixels(secondary));
            EXPECT_EQ(pixels(unit.GetShotFrame(CAM_POS_SECONDARY, 11)), filePixels(folder() / shotName(1, 11)));
        } else {
            EXPECT_TRUE(blank(unit.GetShotFrame(CAM_POS_PRIMARY, 0), 416, 300));
            EXPECT_TRUE(blank(unit.GetShotFrame(CAM_POS_SECONDARY, 29), 416, 300));
        }
    }
}

// The expected windows follow x = ball x − 40 rounded down to a multiple of 8 and y = ball y − 150
// rounded down to a multiple of 2. Both are clamped to 0 and to 1280 − 416 = 864 and 1024 − 300 =
// 724. For example, 500 gives 460 and then 456, and 175 gives 25 and then 24.
TEST_F(ImageUnit, SetReadyPlacesTheWindowOnEightAndTwoPixelStepsInsideTheSensor) {
    struct Case {
        CPoint ball;
        unsigned x, y;
    } cases[] = {
        {{20, 100}, 0, 0},      // above and left of the margins
        {{1000, 900}, 864, 724},  // limited to 1280 - 416 and 1024 - 300
        {{93, 400}, 48, 250},   // 53 down to a multiple of 8
        {{500, 175}, 456, 24},  // 25 down to a multiple of 2
    };
    auto unit = unitOn(folder(), &param_);
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.ball.x << ", " << c.ball.y);
        CPoint balls[2] = {c.ball, c.ball};
        unsigned radius[2] = {10, 10};
        EXPECT_EQ(unit->SetReady(balls, radius, 1900), 1);
        for (int s = 0; s < 2; ++s) {
            // Starting at 1 rather than 0 makes a call that writes nothing fail the cases that
            // expect 0.
            unsigned x = 1, y = 1;
            unit->GetReadyBallInfo(x, y, ECAM_POS(s));
            EXPECT_EQ(x, c.x);
            EXPECT_EQ(y, c.y);
        }
    }
}

TEST_F(ImageUnit, TraceHeadModeShiftsOnlyTheSecondarysFirstImages) {
    // Only the secondary's first six shot offsets move left by 96. Ready 200 gives 104, 136 gives
    // 40, and 56 clamps to 0 instead of going below zero. Ready x itself is 240 − 40, and 100 − 40
    // = 60 rounded down to 56.
    param_.nTraceHeadMode = 1;
    param_.nTraceHeadFrameCount = 6;
    param_.nTraceHeadOffsetXDiff = 96;
    auto unit = unitOn(folder(), &param_);
    struct Case {
        int ballX;
        unsigned readyX, shiftedX;
    } cases[] = {{240, 200, 104}, {100, 56, 0}, {176, 136, 40}};
    for (const Case &c : cases) {
        CPoint balls[2] = {{c.ballX, 400}, {c.ballX, 400}};
        // A null radius array and a zero third argument are accepted; the windows come out the
        // same as with radius 10.
        ASSERT_EQ(unit->SetReady(balls, nullptr, 0), 1);
        for (int s = 0; s < 2; ++s)
            for (int i = 0; i < 12; ++i) {
                SCOPED_TRACE(testing::Message() << "ball x " << c.ballX << " sensor " << s << " index " << i);
                unsigned x = 0, y = 0;
                unit->GetShotOffsetInfo(x, y, ECAM_POS(s), i);
                EXPECT_EQ(x, s == 1 && i < 6 ? c.shiftedX : c.readyX);
                EXPECT_EQ(y, 250u);
            }
    }
}

TEST_F(ImageUnit, RecordFilesAreUnscrambledAndOldLayoutsConverted) {
    // Each version is written twice. The name from calRecordFileName is what the unit reads, and
    // the name from calRecordRawName holds the plain bytes it should yield. v7 is the current
    // layout that converted records are compared against.
    ASSERT_TRUE(lmscene::writeCalRecordFiles(*root_, *record_));
    const std::vector<uint8_t> v7 = readFile(*root_ / lmscene::calRecordRawName(7));
    ASSERT_EQ(v7.size(), kCalRecordSize);
    auto at = [](const std::vector<uint8_t> &b, size_t offset, size_t n) {
        return std::vector<uint8_t>(b.begin() + long(offset), b.begin() + long(offset + n));
    };
    // memcpy reads the double at any byte offset without an aligned or type-punned access.
    auto gain = [](const std::vector<uint8_t> &b, size_t offset) {
        double g = 0;
        std::memcpy(&g, b.data() + offset, sizeof g);
        return g;
    };
    constexpr size_t kBlockWithoutLens = 95;  // the old layouts' sensor block
    for (int version : {3, 4, 5, 6, 7}) {
        SCOPED_TRACE(testing::Message() << "version " << version);
        // No folder is given, so only the calibration file under test shapes the unit's record.
        auto unit = unitOn({}, &param_, *root_ / lmscene::calRecordFileName(version));
        TCAL_RESULT got;
        ASSERT_EQ(unit->GetCalData(&got), 1);
        std::vector<uint8_t> bytes(kCalRecordSize);
        std::memcpy(bytes.data(), &got, kCalRecordSize);
        const std::vector<uint8_t> file = readFile(*root_ / lmscene::calRecordRawName(version));
        // Versions 3 and 4 are rewritten into the current layout with version byte 7. Version 3
        // also gets zeroed bytes 318 to 325 and both gains set to 60.0, while version 4 keeps
        // those bytes as read. Version 5 keeps its own version byte but has its gains set to 60.0.
        // Versions 6 and 7 pass through unchanged.
        switch (version) {
        case 3:
        case 4:
            EXPECT_EQ(bytes[0], 7) << "the current layout carries the current version";
            EXPECT_EQ(at(bytes, 1, 3), at(v7, 1, 3));
            EXPECT_EQ(at(bytes, 4, kBlockWithoutLens), at(v7, 4, kBlockWithoutLens));
            EXPECT_EQ(at(bytes, 147, kBlockWithoutLens), at(v7, 147, kBlockWithoutLens));
            if (version == 3) {
                EXPECT_EQ(at(bytes, 290, 28), at(v7, 290, 28)) << "time, exposure, calibration factor";
                EXPECT_EQ(at(bytes, 318, 8), std::vector<uint8_t>(8, 0));
                EXPECT_EQ(gain(bytes, 139), 60.0);
                EXPECT_EQ(gain(bytes, 282), 60.0);
            } else {
                EXPECT_EQ(at(bytes, 290, 36), at(file, 290, 36)) << "left as the file holds it";
                EXPECT_EQ(at(bytes, 139, 8), at(file, 139, 8));
            }
            break;
        case 5:
            EXPECT_EQ(bytes[0], 5);
            EXPECT_EQ(gain(bytes, 139), 60.0);
            EXPECT_EQ(gain(bytes, 282), 60.0);
            EXPECT_EQ(at(bytes, 0, 139), at(file, 0, 139));
            break;
        default:
            EXPECT_EQ(bytes, file) << "returned as read";
        }
    }
}

TEST_F(ImageUnit, MissingAndShortRecordFilesAndDirectLoads) {
    const TCAL_RESULT defaults;
    // A calibration file that does not exist is not an error: GetCalData still returns 1, and the
    // 0xEE fill shows that every byte was overwritten with the default record.
    auto unit = unitOn({}, &param_, *root_ / "no_such.dat");
    TCAL_RESULT got;
    std::memset(static_cast<void *>(&got), 0xEE, sizeof got);
    ASSERT_EQ(unit->GetCalData(&got), 1);
    EXPECT_EQ(std::memcmp(&got, &defaults, sizeof got), 0) << "the default record stays";

    TCAL_RESULT out;
    std::memset(static_cast<void *>(&out), 0xEE, sizeof out);
    // LoadCalData returns 0 for an empty or missing name and leaves the output as it was, which
    // the 0xEE first byte confirms.
    EXPECT_EQ(unit->LoadCalData(L"", &out), 0);
    EXPECT_EQ(unit->LoadCalData((*root_ / "no_such.dat").wstring(), &out), 0);
    EXPECT_EQ(reinterpret_cast<uint8_t *>(&out)[0], 0xEE) << "untouched";

    // A short file is read over the default record, and all 512 bytes pass through the mask.
    const fs::path shortFile = *root_ / "short.dat";
    {
        std::vector<uint8_t> head(100);
        std::memcpy(head.data(), record_, head.size());
        ScrambleCalRecord(head.data(), head.size());
        // The temporary stream is closed at the end of this statement, so the whole 100 bytes are
        // on disk before LoadCalData reads them.
        std::ofstream(shortFile, std::ios::binary).write(reinterpret_cast<const char *>(head.data()), long(head.size()));
    }
    ASSERT_EQ(unit->LoadCalData(shortFile.wstring(), &out), 1);
    EXPECT_EQ(std::memcmp(&out, record_, 100), 0);
    // Bytes past the file's end come from the defaults run through the same mask, so the expected
    // tail is the defaults with ScrambleCalRecord applied.
    std::vector<uint8_t> rest(reinterpret_cast<const uint8_t *>(&defaults) + 100,
                              reinterpret_cast<const uint8_t *>(&defaults) + kCalRecordSize);
    ScrambleCalRecord(rest.data(), rest.size());
    EXPECT_EQ(std::memcmp(reinterpret_cast<const uint8_t *>(&out) + 100, rest.data(), rest.size()), 0);
}

// SetCalData writes CalData.dat into the current directory. A folder already holding that name
// makes the write fail, and the call returns 0.
TEST_F(ImageUnit, SetCalDataWritesTheRecordPlainAndReportsAFailedSave) {
    const fs::path before = fs::current_path();
    auto unit = unitOn({}, &param_);
    struct Case {
        const char *name;
        bool takenByFolder;
        int result;
    } cases[] = {{"writable", false, 1}, {"name taken by a folder", true, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = *root_ / (std::string("save_") + (c.takenByFolder ? "taken" : "free"));
        fs::create_directories(dir);
        if (c.takenByFolder) fs::create_directories(dir / "CalData.dat");
        fs::current_path(dir);
        EXPECT_EQ(unit->SetCalData(record_), c.result);
        // The working directory is restored before any assertion that can abort the test, so later
        // tests are not left inside a save folder.
        fs::current_path(before);
        if (!c.takenByFolder) {
            const std::vector<uint8_t> written = readFile(dir / "CalData.dat");
            ASSERT_EQ(written.size(), kCalRecordSize);
            EXPECT_EQ(std::memcmp(written.data(), record_, kCalRecordSize), 0) << "not scrambled";
        }
    }
    TCAL_RESULT own;
    unit->GetCalData(&own);
    const TCAL_RESULT defaults;
    // Saving the given record only writes a file; the unit's own record is still the defaults
    // afterwards.
    EXPECT_EQ(std::memcmp(&own, &defaults, sizeof own), 0) << "the unit's own record is not changed";
}

TEST_F(ImageUnit, AMissingOrMisSizedShotFileLeavesTheOthersLoaded) {
    struct Case {
        const char *name;
        int sensor, index;
        bool replace;  // by a file of another size, else removed
    } cases[] = {
        {"primary 6 missing", 0, 6, false},
        {"secondary 0 missing", 1, 0, false},
        {"primary 3 another size", 0, 3, true},
        {"secondary 11 another size", 1, 11, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case works on a fresh copy, so the previous case's removal or replacement is gone.
        const fs::path dir = copyOfFolder("spoilt");
        const fs::path file = dir / shotName(c.sensor, c.index);
        fs::remove(file);
        if (c.replace) {
            // Writes a 300-wide, 200-high image at level 77. The unit rejects it for its size, and
            // the nonzero level makes any partial copy visible to blank().
            ASSERT_TRUE(cv::imwrite(file.string(), cv::Mat(200, 300, CV_8UC1, cv::Scalar(77))));
        }
        auto unit = unitOn(dir, &param_);
        for (int s = 0; s < 2; ++s)
            for (int i = 0; i < 12; ++i) {
                SCOPED_TRACE(testing::Message() << "sensor " << s << " index " << i);
                const KtImage *image = unit->GetShotFrame(ECAM_POS(s), unsigned(i));
                if (s == c.sensor && i == c.index)
                    EXPECT_TRUE(blank(image, 416, 300));
                else
                    EXPECT_EQ(pixels(image), filePixels(folder() / shotName(s, i)));
            }
    }
}

TEST_F(ImageUnit, EmptyNamesGiveBlankShotRingsAndSafeAnswers) {
    // Both empty strings and null pointers, including a null parameter block, must give a usable
    // unit with empty previews, blank shot rings and the default calibration record.
    CKtR8CamHDImage unit(nullptr, "", "", L"", L"");
    CKtR8CamHDImage nulls(nullptr, nullptr, nullptr, nullptr, nullptr);
    for (CKtR8CamHDImage *u : {&unit, &nulls}) {
        EXPECT_EQ(u->IsShotTriggerOn(), 1);
        for (int s = 0; s < 2; ++s) {
            EXPECT_EQ(u->GetLastestPreviewFrame(ECAM_POS(s)), nullptr);
            for (unsigned i = 0; i < 30; ++i) EXPECT_TRUE(blank(u->GetShotFrame(ECAM_POS(s), i), 416, 300)) << i;
            EXPECT_EQ(u->GetShotFrame(ECAM_POS(s), 30), nullptr);
        }
        unsigned width = 7, height = 7;
        EXPECT_EQ(u->GetWidth(width), 0);
        EXPECT_EQ(u->GetHeight(height), 0);
        EXPECT_EQ(width, 0u);
        EXPECT_EQ(height, 0u);
        TCAL_RESULT got;
        const TCAL_RESULT defaults;
        ASSERT_EQ(u->GetCalData(&got), 1);
        EXPECT_EQ(std::memcmp(&got, &defaults, sizeof got), 0);

        // Without init parameters the defaults' windows apply.
        CPoint balls[2] = {{1000, 900}, {93, 175}};
        EXPECT_EQ(u->SetReady(balls, nullptr, 0), 1);
        unsigned x = 0, y = 0;
        // The secondary ball (93, 175) gives x 48 and y 24, the same arithmetic as in the SetReady
        // cases, so the default windows equal those of a default parameter block.
        u->GetShotOffsetInfo(x, y, CAM_POS_SECONDARY, 0);
        EXPECT_EQ(x, 48u);
        EXPECT_EQ(y, 24u);
        unsigned first = 0, second = 0;
        EXPECT_EQ(u->GetClubPathHeight(first, second), 1);
        EXPECT_EQ(first, 300u);
        EXPECT_EQ(second, 150u);

        // What a camera would need leaves the caller's values.
        ECAM_STATUS status = CAM_STATUS_SYNC;
        unsigned exposure = 1234;
        double gain = 2.5;
        uint64_t shots = 99;
        u->GetCamStatus(status);
        u->GetExposureTime(exposure);
        u->GetGain(CAM_POS_PRIMARY, gain);
        EXPECT_EQ(u->GetShotCount(shots), 0);
        EXPECT_EQ(status, CAM_STATUS_SYNC);
        EXPECT_EQ(exposure, 1234u);
        EXPECT_EQ(gain, 2.5);
        EXPECT_EQ(shots, 99u);
        EXPECT_EQ(u->IsConnected(), 1);
        EXPECT_EQ(u->Open("x"), 1);
        EXPECT_EQ(u->Initialize(nullptr), 0);
    }
}

// The expected values give the first height as nMultiBallHeight capped at 300, even when
// nShotHeight is 1000. The second is half the first, e.g. 200 gives 100 and 301 gives 300 and 150.
TEST_F(ImageUnit, ClubPathHeightIsHalfTheMultiBallWindowWithinHalfTheShotWindow) {
    struct Case {
        uint32_t multiBall, shot;
        unsigned first, second;
    } cases[] = {{300, 300, 300, 150}, {301, 300, 300, 150}, {200, 300, 200, 100}, {301, 1000, 300, 150}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.multiBall << " " << c.shot);
        param_.nMultiBallHeight = c.multiBall;
        param_.nShotHeight = c.shot;
        // A new unit is built for each case after param_ is changed, so each case sees its own
        // heights.
        CKtR8CamHDImage unit(&param_, "", "", L"", L"");
        unsigned first = 0, second = 0;
        EXPECT_EQ(unit.GetClubPathHeight(first, second), 1);
        EXPECT_EQ(first, c.first);
        EXPECT_EQ(second, c.second);
    }
}

}  // namespace
