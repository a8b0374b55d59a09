// The calibration record on an emulated unit: version conversion, the engine's set-up from the record,
// exposure and gains, the ball type from the calibration options file; and the position correction, the
// triangulation and the search region on records the scene kit wrote.
#include <cmath>
#include <cstring>
#include <fstream>

#include <opencv2/core.hpp>

#include "kiv/kiv.h"
#include "kiv/kiv_engine_factory.h"
#include "kiv_calibration.h"
#include "kiv_engine/scripted_engine.h"
#include "lmscene/calibration_records.h"
#include "lmscene/rig.h"
#include "picto/picto_core.h"
#include "units.h"

namespace {

using namespace kivtest;

const auto *const gScratch = ::testing::AddGlobalTestEnvironment(new ScratchWorkingFolder("kiv-calibration"));
const auto *const gUnits = ::testing::AddGlobalTestEnvironment(new AttachedUnits({
    {"169.254.50.2", "CAL01", "R8-Unit", "", std::nullopt},
}));

// Builds a record from the standard rig; hand type 1 unless a test asks for another.
TCAL_RESULT rigRecord(uint32_t handType = 1) {
    lmscene::CalRunData run;
    run.handType = handType;
    return lmscene::makeCalRecord(lmscene::Rig::standard(), run);
}

/// Whether the object's log files come to hold the text (the logger writes behind the caller).
bool logShows(const std::string &text) {
    // Each attempt rereads every regular file under logs, so lines the logger appends between
    // attempts are seen; the error_code makes a missing logs folder end the loop instead of
    // throwing.
    return eventually([&] {
        std::string all;
        std::error_code ec;
        for (const auto &e : std::filesystem::recursive_directory_iterator("logs", ec))
            if (e.is_regular_file()) all += readFile(e.path());
        return all.find(text) != std::string::npos;
    });
}

// The record's raw bytes, sizeof record of them, in the form stored in the unit's user memory.
std::vector<uint8_t> bytesOf(const TCAL_RESULT &record) {
    const auto *b = reinterpret_cast<const uint8_t *>(&record);
    return {b, b + sizeof record};
}

class Calibration : public ::testing::Test {
protected:
    void SetUp() override {
        if (!inTestNet()) GTEST_SKIP() << "not inside the test network";
        KivSetEngineFactory(&ScriptedEngine::create);
        // Both spellings are removed so an options file left by an earlier test cannot change the
        // ball type.
        std::filesystem::remove("Calibration_option.ini");
        std::filesystem::remove("Calibration_Option.ini");
        // writes() then holds only the feature writes made during this test.
        unit().clearWrites();
    }
    void TearDown() override {
        kiv_.reset();
        KivSetEngineFactory(nullptr);
    }
    static gevemu::UnitPersonality &unit() { return AttachedUnits::unit(0); }
    void store(const std::vector<uint8_t> &bytes) {
        // The user info memory is where Initialize reads the calibration record from.
        ASSERT_TRUE(unit().emulator().writeMemory(gevemu::unitregs::kUserInfo, bytes).has_value());
    }
    /// A fresh object on the unit; its Initialize runs the calibration update.
    int open() {
        // The previous object goes first, so at most one engine is alive and engine() finds the
        // new one at the front.
        kiv_.reset();
        const std::list<KTR8CAM_INFO> listed = listedUnits(1);
        // -1 marks a discovery failure, apart from Initialize's own 0.
        if (listed.size() != 1) return -1;
        kiv_ = std::make_unique<CKiv>();
        kiv_->SetLogPath("logs");
        TKIV_INIT_PARAM init;
        init.strCameraName = listed.front().strDeviceName;
        return kiv_->Initialize(init);
    }
    // Valid only after open() has produced an object.
    static ScriptedEngine &engine() { return *ScriptedEngine::live().front(); }
    std::unique_ptr<CKiv> kiv_;
};

TEST_F(Calibration, OlderVersionsAreConvertedAndTheEngineGetsTheConvertedRecord) {
    const TCAL_RESULT truth = rigRecord();
    // The unit's gains are set because converting an older record takes the gains from the unit.
    ASSERT_TRUE(unit().setValue("Gain", "Master", 1.125));
    ASSERT_TRUE(unit().setValue("Gain", "Slave", 1.25));
    // Both older versions go through the same conversion, each with a fresh object.
    for (int version : {5, 6}) {
        SCOPED_TRACE(version);
        auto stored = lmscene::calRecordBytes(truth, version);
        ASSERT_TRUE(stored.has_value());
        store({stored->begin(), stored->end()});
        ASSERT_EQ(open(), 1);
        ASSERT_EQ(ScriptedEngine::live().size(), 1u);
        const auto init = engine().lastInit();
        ASSERT_TRUE(init.has_value());
        for (int k = 0; k < 2; ++k) {
            const TCAMERA_INFO &block = k == 0 ? truth.master : truth.slave;
            // The leading TCAL_SENSOR_PARAM bytes of each camera block must reach the engine
            // unchanged, whatever layout the stored version had.
            EXPECT_EQ(std::memcmp(&init->calParam.sensor[k], &block, sizeof(TCAL_SENSOR_PARAM)), 0) << k;
        }
        // Converting again on the opened object still succeeds, and the result getter reports it.
        ASSERT_EQ(kiv_->ConvertCalData(), 1);
        EXPECT_EQ(kiv_->GetConvertCalDataResult(), 1);
    }
}

TEST_F(Calibration, ConversionMovesTheBlocksAndTakesTheUnitsGains) {
    TCAL_RESULT truth = rigRecord();
    double distortion[5] = {0.1, 0.2, 0.3, 0.4, 0.5};
    // Nonzero distortion values make a block moved to the wrong offset show up in the comparison.
    CalCopyIn(&truth.master, offsetof(TCAMERA_INFO, distortion), distortion);
    ASSERT_TRUE(unit().setValue("Gain", "Master", 1.125));
    ASSERT_TRUE(unit().setValue("Gain", "Slave", 1.25));
    auto v5 = lmscene::calRecordBytes(truth, 5);
    ASSERT_TRUE(v5.has_value());
    store({v5->begin(), v5->end()});
    ASSERT_EQ(open(), 1);
    // The object's converted record is what the engine saw; check its bytes through the exposure it
    // applied and the gains it wrote.
    const auto writes = unit().writes();
    // A write matches only when its name, selector and value text all agree exactly.
    auto wrote = [&](const char *name, const char *selector, const std::string &value) {
        for (const gevemu::UnitFeatureWrite &w : writes)
            if (w.name == name && w.selector == selector && w.value == value) return true;
        return false;
    };
    EXPECT_TRUE(wrote("ExposureTime", "Master", "30")) << "general data moved from 210 to 290";
    EXPECT_TRUE(wrote("Gain", "Master", "1.125")) << "the unit's gains";
    EXPECT_TRUE(wrote("Gain", "Slave", "1.25"));
    const auto init = engine().lastInit();
    ASSERT_TRUE(init.has_value());
    EXPECT_EQ(std::memcmp(&init->calParam.sensor[1], &truth.slave, sizeof(TCAL_SENSOR_PARAM)), 0)
        << "secondary block moved from 107 to 147";
    // The engine's x offset correction for the secondary comes from the first correction factor of
    // the secondary block.
    EXPECT_EQ(init->correction.sensor[1].fOffsetX, truth.slave.correctionFactor[0]);
}

TEST_F(Calibration, CurrentVersionIsReadTwiceAndUnknownVersionsFail) {
    store(bytesOf(rigRecord()));
    ASSERT_EQ(open(), 1);
    // Counting reads from here leaves out those Initialize made.
    const uint64_t before = unit().userInfoReads();
    EXPECT_EQ(kiv_->UpdateCalData(), 1);
    // A record of the current version is read twice per update.
    EXPECT_EQ(unit().userInfoReads(), before + 2);

    struct Case {
        uint32_t word;
    } const unknown[] = {{CalRecordTagWord(4)}, {CalRecordTagWord(8)}, {0}, {7}};
    for (const Case &c : unknown) {
        SCOPED_TRACE(c.word);
        TCAL_RESULT record = rigRecord();
        record.tagVersion = c.word;
        store(bytesOf(record));
        const size_t initsBefore = engine().calls().size();
        EXPECT_EQ(kiv_->ConvertCalData(), 0);
        EXPECT_EQ(kiv_->UpdateCalData(), 0);
        // An unchanged call count means the engine received no call at all for the refused record.
        EXPECT_EQ(engine().calls().size(), initsBefore) << "the engine is not initialised again";
    }
    // The refusal message is looked for once, after all the unknown words.
    EXPECT_TRUE(logShows("Unknown Cal Data."));
}

TEST_F(Calibration, UnusableRecordsAreRefusedWithTheirField) {
    struct Case {
        const char *name;
        void (*spoil)(TCAL_RESULT &);
        const char *field;
    } const cases[] = {
        {"default", [](TCAL_RESULT &r) { r = TCAL_RESULT(); }, "primary focal length x"},
        {"nan focal y", [](TCAL_RESULT &r) { r.slave.focalLength[1] = std::nanf(""); }, "secondary focal length y"},
        {"empty ready rectangle",
         [](TCAL_RESULT &r) {
             const int32_t empty[4] = {0, 0, 0, 0};
             CalCopyIn(&r.master, offsetof(TCAMERA_INFO, readyRect), empty);
         },
         "primary ready rectangle"},
    };
    // The object is opened once with a good record, and each spoiled record is then refused
    // through UpdateCalData.
    store(bytesOf(rigRecord()));
    ASSERT_EQ(open(), 1);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TCAL_RESULT record = rigRecord();
        c.spoil(record);
        store(bytesOf(record));
        const size_t callsBefore = engine().calls().size();
        EXPECT_EQ(kiv_->UpdateCalData(), 0);
        EXPECT_EQ(engine().calls().size(), callsBefore) << "neither initialised nor searched";
        // The log names the field that made the record unusable.
        EXPECT_TRUE(logShows(std::string("unusable calibration, ") + c.field));
    }
    // An all-zero record fails already at its version.
    store(std::vector<uint8_t>(kCalRecordSize, 0));
    EXPECT_EQ(kiv_->UpdateCalData(), 0);
}

TEST_F(Calibration, ExposureAndGainsOnlyInsideTheirRanges) {
    struct Case {
        uint32_t exposure;
        double gain;
        bool exposureWritten;
        bool gainWritten;
    } const cases[] = {
        {60, 1.0, true, true}, {61, 0.9, false, false}, {4, 1.4, false, false}, {5, 1.39, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.exposure);
        TCAL_RESULT record = rigRecord();
        record.gpData.exposureTime = c.exposure;
        record.master.gain = c.gain;
        record.slave.gain = c.gain;
        store(bytesOf(record));
        // Cleared before each open, so only this Initialize's writes are inspected.
        unit().clearWrites();
        ASSERT_EQ(open(), 1);
        bool exposure = false, gain = false;
        for (const gevemu::UnitFeatureWrite &w : unit().writes()) {
            // Exposure counts only when the written value equals the record's exposure, while any
            // gain write counts.
            if (w.name == "ExposureTime" && w.value == std::to_string(c.exposure)) exposure = true;
            if (w.name == "Gain") gain = true;
        }
        EXPECT_EQ(exposure, c.exposureWritten);
        EXPECT_EQ(gain, c.gainWritten);
    }
}

TEST_F(Calibration, BallTypeFrameRateAndOptionsFileSpelling) {
    struct Case {
        const char *file;
        const char *contents;
        uint32_t hand;
        int ballType;
    } const cases[] = {
        {"Calibration_Option.ini", "[BallType]\nBALL_TYPE=1\nBALL_TYPE_LEFT=0\n", 1, 1},
        {"Calibration_option.ini", "[BallType]\nBALL_TYPE=1\nBALL_TYPE_LEFT=0\n", 2, 0},
        {"Calibration_option.ini", "[BallType]\nBALL_TYPE=0\nBALL_TYPE_LEFT=1\n", 2, 1},
        {"CALIBRATION_OPTION.INI", "[BallType]\nBALL_TYPE_LEFT=1\n", 0, 0},
        {"Calibration_option.ini", "[BallType]\nBALL_TYPE=1\n", 2, 0},
    };
    store(bytesOf(rigRecord()));
    ASSERT_EQ(open(), 1);
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.file) + " hand " + std::to_string(c.hand));
        // Both extension spellings are removed so only this case's file is present.
        for (const auto &e : std::filesystem::directory_iterator("."))
            if (e.path().extension() == ".ini" || e.path().extension() == ".INI") std::filesystem::remove(e.path());
        std::ofstream(c.file) << c.contents;
        // The record carries the case's hand type, which selects the key read from the options
        // file.
        store(bytesOf(rigRecord(c.hand)));
        ASSERT_EQ(kiv_->UpdateCalData(), 1);
        const auto init = engine().lastInit();
        ASSERT_TRUE(init.has_value());
        EXPECT_EQ(init->param.nBallType, c.ballType);
        EXPECT_EQ(init->param.nFixedUnit, 0) << "a standard unit";
    }
    struct Fps {
        ECLUB_TYPE club;
        uint32_t fps;
    } const rates[] = {{CLUB_TYPE_PUTTER, 330}, {CLUB_TYPE_DRIVER, 1900}, {CLUB_TYPE_IRON, 1900}};
    // Each club type, followed by an update, sets the engine's shot rate: 330 for the putter, 1900
    // for the driver and the iron.
    for (const Fps &r : rates) {
        kiv_->SetClubType(r.club);
        ASSERT_EQ(kiv_->UpdateCalData(), 1);
        EXPECT_EQ(engine().lastInit()->param.nShotFps, r.fps) << int(r.club);
    }
}

// Geometry on the record alone: no unit.

TEST(CalibrationGeometry, SearchRegionKeepsItsMargins) {
    struct Case {
        int32_t ready[4];
        std::optional<CRect> region;
    } const cases[] = {
        {{10, 60, 1270, 1000}, CRect{80, 80, 1200, 944}},
        {{100, 200, 900, 700}, CRect{100, 200, 900, 700}},
        {{0, 0, 0, 0}, std::nullopt},
        {{1200, 80, 1300, 944}, std::nullopt},
        {{80, 500, 1200, 500}, std::nullopt},
    };
    for (const Case &c : cases) {
        const std::optional<CRect> got = kiv::searchRegionFromReady(c.ready, 1280, 1024);
        ASSERT_EQ(got.has_value(), c.region.has_value()) << c.ready[0] << "," << c.ready[1];
        // For refused rectangles only the absence of a region is compared.
        if (!got) continue;
        EXPECT_EQ(got->left, c.region->left);
        EXPECT_EQ(got->top, c.region->top);
        EXPECT_EQ(got->right, c.region->right);
        EXPECT_EQ(got->bottom, c.region->bottom);
    }
}

TEST(CalibrationGeometry, CorrectionNeedsAllSixFactors) {
    TCAL_RESULT record = rigRecord();
    const float all[3] = {1.5f, -2.0f, 0.75f};
    // Each block holds three correction factors, so the two blocks hold the six factors.
    CalCopyIn(&record.master, offsetof(TCAMERA_INFO, correctionFactor), all);
    CalCopyIn(&record.slave, offsetof(TCAMERA_INFO, correctionFactor), all);
    EXPECT_EQ(CKiv::IsCorrectionFactorAvailable(&record), 1);
    EXPECT_EQ(CKiv::IsCorrectionFactorAvailable(nullptr), 0);

    for (int k = 0; k < 2; ++k) {
        float fx, fy, cx, cy;
        const TCAMERA_INFO &block = k == 0 ? record.master : record.slave;
        // Four bytes of each field are copied into a float, so the reference matrix uses the
        // record's single-precision values.
        std::memcpy(&fx, &block.focalLength[0], 4), std::memcpy(&fy, &block.focalLength[1], 4);
        std::memcpy(&cx, &block.principalPoint[0], 4), std::memcpy(&cy, &block.principalPoint[1], 4);
        const cv::Mat K = (cv::Mat_<float>(3, 3) << fx, 0, cx, 0, fy, cy, 0, 0, 1);
        double ex = 0, ey = 0;
        // The reference call takes the factors in the order third, first, second: 0.75, 1.5, -2.0
        // from the stored 1.5, -2.0, 0.75.
        ASSERT_EQ(PictoCore::CoordinateCorrection(0.75, 1.5, -2.0, K, 300.0, 700.0, ex, ey), 1);
        float x = -1, y = -1;
        CKiv::CorrectBallPosition(record, k, 300.0f, 700.0f, x, y);
        // Exact equality: the object's result must equal the double-precision reference narrowed
        // to float.
        EXPECT_EQ(x, float(ex)) << k;
        EXPECT_EQ(y, float(ey)) << k;
    }

    // One value inside the dead band on the secondary: neither sensor is corrected.
    const float small[3] = {1.5f, 0.0005f, 0.75f};
    CalCopyIn(&record.slave, offsetof(TCAMERA_INFO, correctionFactor), small);
    EXPECT_EQ(CKiv::IsCorrectionFactorAvailable(&record), 0);
    for (int k = 0; k < 2; ++k) {
        float x = -1, y = -1;
        CKiv::CorrectBallPosition(record, k, 300.0f, 700.0f, x, y);
        // The outputs keep their -1 start values, so nothing was written to them.
        EXPECT_EQ(x, -1.0f);
        EXPECT_EQ(y, -1.0f);
    }
}

// The expected point comes from the rig's own double-precision matrices, not from the record, so
// the tolerance of 0.01 covers the record's rounding.
TEST(CalibrationGeometry, TriangulationAgreesWithTheRigsTrueMatrices) {
    const lmscene::Rig rig = lmscene::Rig::standard();
    const TCAL_RESULT record = rigRecord();
    TCAL_PARAM param;
    std::memcpy(&param.sensor[0], &record.master, sizeof(TCAL_SENSOR_PARAM));
    std::memcpy(&param.sensor[1], &record.slave, sizeof(TCAL_SENSOR_PARAM));
    const CPoint pairs[][2] = {{{640, 512}, {640, 512}}, {{600, 480}, {680, 470}}, {{100, 900}, {1180, 120}}};
    for (const auto &points : pairs) {
        SCOPED_TRACE(points[0].x);
        cv::Mat K[2], R[2], C[2], p[2];
        for (int k = 0; k < 2; ++k) {
            const lmscene::Sensor &s = rig.sensors[k];
            K[k] = (cv::Mat_<double>(3, 3) << s.fx, 0, s.cx, 0, s.fy, s.cy, 0, 0, 1);
            R[k] = cv::Mat(3, 3, CV_64F);
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j) R[k].at<double>(i, j) = s.R.m[i * 3 + j];
            C[k] = (cv::Mat_<double>(3, 1) << s.C.x, s.C.y, s.C.z);
            p[k] = (cv::Mat_<double>(3, 1) << points[k].x, points[k].y, 1.0);
        }
        cv::Mat truth;
        float gap = 0;
        ASSERT_EQ(PictoCore::Coordinate2DTO3D(K[0], R[0], C[0], p[0], K[1], R[1], C[1], p[1], truth, gap), 1);
        double xyz[3] = {};
        CKiv::Trans2DTo3D(points, &param, xyz);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(xyz[i], truth.at<double>(i), 0.01) << i;
    }
    double untouched[3] = {7, 7, 7};
    // A null point pair or a null parameter block leaves the output unwritten.
    CKiv::Trans2DTo3D(nullptr, &param, untouched);
    CKiv::Trans2DTo3D(pairs[0], nullptr, untouched);
    EXPECT_EQ(untouched[0], 7.0);
}

}  // namespace
