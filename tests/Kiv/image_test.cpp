// An SDK object on the image-file unit with the scripted engine: initialisation (also for a camera name
// that discovery does not list), the folders, the logger's file and header, the sensor types without a
// driver, replacing the unit, start and stop, and deletion before any unit existed.
#include <regex>

#include "kiv/kiv.h"
#include "kiv/kiv_engine_factory.h"
#include "kiv_engine/scripted_engine.h"
#include "kiv_fixture.h"
#include "lmscene/calibration_records.h"
#include "lmscene/shot_folder.h"

namespace {

namespace fs = std::filesystem;
using namespace kivtest;

const auto *const gScratch = ::testing::AddGlobalTestEnvironment(new ScratchWorkingFolder("kiv-image"));

class ImageObject : public ::testing::Test {
protected:
    // Runs once per suite: writes a synthetic shot folder, teaches the template engine its scene,
    // and installs the scripted engine factory for every test.
    static void SetUpTestSuite() {
        // The process id in the name keeps concurrent runs apart.
        folder_ = new fs::path(fs::temp_directory_path() / ("kiv-image-shot-" + std::to_string(getpid())));
        lmscene::SceneSpec spec;
        scene_ = new lmscene::Scene(spec);
        ASSERT_TRUE(lmscene::writeShotFolder(*scene_, *folder_));
        ScriptedEngine::templateEngine().learnScene(*scene_);
        KivSetEngineFactory(&ScriptedEngine::create);
    }
    // Undoes SetUpTestSuite, factory first.
    static void TearDownTestSuite() {
        KivSetEngineFactory(nullptr);
        fs::remove_all(*folder_);
        delete folder_;
        delete scene_;
    }
    void SetUp() override {
        if (!inTestNet()) GTEST_SKIP() << "not inside the test network (objects list the attached units)";
        // Each test logs under a folder named after itself, so logText sees only its own lines.
        logRoot_ = ScratchWorkingFolder::work() / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::create_directories(logRoot_);
    }
    // Slot 2 holds the shot folder and slot 3 the calibration record file written with it; the
    // other slots keep their defaults.
    static TKIV_INIT_PARAM imageParam(const std::string &cameraName) {
        TKIV_INIT_PARAM p;
        p.eSensorType = SENSOR_TYPE_IMAGE;
        p.strCameraName = cameraName;
        p.strImagePath[2] = folder_->string();
        p.strImagePath[3] = (*folder_ / lmscene::calRecordFileName(7)).string();
        return p;
    }
    static std::string logPath(CKiv &kiv, ELOG_TYPE type) {
        wchar_t buffer[512] = {};
        if (!kiv.GetLogPath(buffer, 512, type)) return "<none>";
        std::string out;
        for (const wchar_t *c = buffer; *c; ++c)
            out += char(*c);
        return out;
    }
    /// Every line of the object's log files, oldest file first.
    std::string logText() const {
        std::vector<fs::path> files = filesIn(logRoot_ / "SDKLog" / "0");
        std::sort(files.begin(), files.end());
        std::string all;
        for (const fs::path &f : files)
            all += readFile(f);
        return all;
    }

    static fs::path *folder_;
    static lmscene::Scene *scene_;
    fs::path logRoot_;
};
fs::path *ImageObject::folder_ = nullptr;
lmscene::Scene *ImageObject::scene_ = nullptr;

TEST_F(ImageObject, InitialisesWithANameDiscoveryDoesNotListAndUsesTheFirstFolders) {
    {
        CKiv kiv;
        kiv.SetLogPath(logRoot_.string());
        ASSERT_EQ(kiv.Initialize(imageParam("NotListed::Unit")), 1);
        ASSERT_NE(kiv.GetR8CamHandle(), nullptr);
        EXPECT_EQ(logPath(kiv, ELOG_ROOT), logRoot_.string() + "/");
        EXPECT_EQ(logPath(kiv, ELOG_SDK), logRoot_.string() + "/SDKLog/0/");
        EXPECT_EQ(logPath(kiv, ELOG_SHOT), logRoot_.string() + "/ShotLog/0/");
        // The image-file unit replays at the ball rate.
        const std::vector<ScriptedEngine *> engines = ScriptedEngine::live();
        ASSERT_EQ(engines.size(), 1u);
        bool replayRate = false;
        // Any Initialize call to the engine at 1900 counts.
        for (const EngineCall &c : engines.front()->calls())
            replayRate |= c.kind == EngineCall::Kind::Initialize && c.fps == 1900;
        EXPECT_TRUE(replayRate);
        EXPECT_EQ(kiv.Start(), 1);
        EXPECT_EQ(kiv.Stop(), 1);
    }
    // Checked after the scope ends, once the object is destroyed.
    EXPECT_TRUE(ScriptedEngine::live().empty()) << "the engine outlived its object";
    const std::string text = logText();
    // The header must be the first line of the oldest file, ending in CRLF; without the multiline
    // flag ^ matches only at the start of the text.
    EXPECT_TRUE(std::regex_search(text, std::regex(R"(^\[HEADER\] : Version info - DLL\([0-9.]+\)\r\n)")))
        << text.substr(0, 200);
    for (const char *line : {"[CKiv]SetNumShotImage(24)", "[CKiv]Initialize End", "[CKiv]Start - End",
                             "[CKiv]Stop - End", "[CKiv]CKiv destructor - End"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
}

TEST_F(ImageObject, SensorTypesWithoutADriverOrAnUnlistedUnitFail) {
    struct Case {
        ESensorType type;
        const char *name;
        int result;
    } const cases[] = {
        {SENSOR_TYPE_IMAGE, "NotListed::Unit", 1},
        {SENSOR_TYPE_KIOSK, "NotListed::Unit", 0},     // not listed, and no image files asked for
        {SENSOR_TYPE_STANDARD, "NotListed::Unit", 0},
        {ESensorType(2), "NotListed::Unit", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.type));
        CKiv kiv;
        kiv.SetLogPath(logRoot_.string());
        TKIV_INIT_PARAM p = imageParam(c.name);
        p.eSensorType = c.type;
        EXPECT_EQ(kiv.Initialize(p), c.result);
        EXPECT_EQ(kiv.GetR8CamHandle() != nullptr, c.result == 1);
        // A failed object refuses both start and stop.
        if (c.result == 0) {
            EXPECT_EQ(kiv.Start(), 0);
            EXPECT_EQ(kiv.Stop(), 0);
        }
    }
}

TEST_F(ImageObject, ChangingTheSensorTypeReplacesTheUnit) {
    CKiv kiv;
    kiv.SetLogPath(logRoot_.string());
    ASSERT_EQ(kiv.Initialize(imageParam("NotListed::Unit")), 1);
    const TKIV_INIT_PARAM p = imageParam("NotListed::Unit");
    EXPECT_EQ(kiv.ChangeSensorType(SENSOR_TYPE_IMAGE, p.strCameraName, 40, "", "", p.strImagePath[2],
                                   p.strImagePath[3]),
              1);
    EXPECT_NE(kiv.GetR8CamHandle(), nullptr);
    EXPECT_EQ(kiv.Start(), 1);
    // The unit in use goes first: a type without a driver leaves none, and the object refuses to start.
    EXPECT_EQ(kiv.ChangeSensorType(SENSOR_TYPE_KIOSK, p.strCameraName, 40, "", "", "", ""), 0);
    EXPECT_EQ(kiv.GetR8CamHandle(), nullptr);
    EXPECT_EQ(kiv.Start(), 0);
}

TEST_F(ImageObject, AnEightyImageModelGetsEightyShotImages) {
    {
        CKiv kiv;
        kiv.SetLogPath(logRoot_.string());
        ASSERT_EQ(kiv.Initialize(imageParam("Sim R8F-2400K-Q731")), 1);
    }
    EXPECT_NE(logText().find("[CKiv]SetNumShotImage(80)"), std::string::npos);
}

TEST_F(ImageObject, StopAfterTheHostsStopRefusesStartUntilTheHostStartsAgain) {
    {
        CKiv kiv;
        kiv.SetLogPath(logRoot_.string());
        ASSERT_EQ(kiv.Initialize(imageParam("NotListed::Unit")), 1);
        EXPECT_EQ(kiv.Start(), 1);
        EXPECT_EQ(kiv.Start(), 1) << "a second start replaces the running search";
        // With the flag set, the following Stop counts as the host's, and Start is refused until
        // the flag is cleared again.
        kiv.SetUserCallFlag(1);
        EXPECT_EQ(kiv.Stop(), 1);
        EXPECT_EQ(kiv.Start(), 0);
        kiv.SetUserCallFlag(0);
        EXPECT_EQ(kiv.Start(), 1);
    }
    EXPECT_NE(logText().find("[CKiv]Start - Already started"), std::string::npos);
}

TEST_F(ImageObject, AnObjectThatNeverOpenedAUnitGoesWithoutOne) {
    // Allocated on the heap so deletion happens at a known point before the folder check.
    auto *kiv = new CKiv;
    EXPECT_EQ(kiv->GetR8CamHandle(), nullptr);
    // Stop without a unit returns 0.
    EXPECT_EQ(kiv->Stop(), 0);
    delete kiv;
    EXPECT_FALSE(fs::exists(logRoot_ / "SDKLog"));
}

}  // namespace
