// The accessors on one emulated unit: log folders, the sensor's MAC text, the version text and the club
// type against the engine's frame rate.
#include <cstring>
#include <cwchar>

#include "kiv/kiv.h"
#include "kiv/kiv_engine_factory.h"
#include "kiv_engine/scripted_engine.h"
#include "units.h"

namespace {

using namespace kivtest;

const auto *const gScratch = ::testing::AddGlobalTestEnvironment(new ScratchWorkingFolder("kiv-accessors"));
const auto *const gUnits = ::testing::AddGlobalTestEnvironment(new AttachedUnits({
    {"169.254.50.2", "ACC01", "R8-Unit", "", std::nullopt},
}));

class Accessors : public ::testing::Test {
protected:
    void SetUp() override {
        if (!inTestNet()) GTEST_SKIP() << "not inside the test network";
        KivSetEngineFactory(&ScriptedEngine::create);
        const std::list<KTR8CAM_INFO> listed = listedUnits(1);
        ASSERT_EQ(listed.size(), 1u);
        std::filesystem::remove_all("logs");  // each test reads only its own object's lines
        kiv_ = std::make_unique<CKiv>();
        kiv_->SetLogPath("logs");
        TKIV_INIT_PARAM init;
        init.strCameraName = listed.front().strDeviceName;
        ASSERT_EQ(kiv_->Initialize(init), 1);
    }
    void TearDown() override {
        kiv_.reset();
        KivSetEngineFactory(nullptr);
    }
    std::unique_ptr<CKiv> kiv_;
};

// The size passed counts wide characters including the terminator: "logs/" has 5 characters, so a
// size of 5 is refused and 6 succeeds, and likewise for the longer folders.
TEST_F(Accessors, LogFoldersFitOnlyWithTheirTerminator) {
    struct Case {
        ELOG_TYPE type;
        const wchar_t *path;
    } const cases[] = {
        {ELOG_ROOT, L"logs/"},
        {ELOG_SDK, L"logs/SDKLog/0/"},
        {ELOG_SHOT, L"logs/ShotLog/0/"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.type));
        const int length = int(std::wcslen(c.path));
        std::vector<wchar_t> buffer(size_t(length) + 1, L'#');
        EXPECT_EQ(kiv_->GetLogPath(buffer.data(), length, c.type), 0) << "no room for the terminator";
        EXPECT_EQ(kiv_->GetLogPath(buffer.data(), length + 1, c.type), 1);
        EXPECT_EQ(std::wstring(buffer.data()), c.path);
    }
    wchar_t buffer[64];
    // Type 7 lies outside the three types listed above and is refused even with 64 characters of
    // room.
    EXPECT_EQ(kiv_->GetLogPath(buffer, 64, ELOG_TYPE(7)), 0);
}

TEST_F(Accessors, SensorInfoAndVersion) {
    TSENSOR_INFO info;
    ASSERT_EQ(kiv_->GetSensorInfo(info), 1);
    // 17 characters fit six two-character bytes with five separators between them.
    EXPECT_EQ(std::strlen(info.szMacAddress), 17u) << info.szMacAddress;
    // substr(15) keeps the last two characters, the final byte.
    EXPECT_EQ(std::string(info.szMacAddress).substr(15), "60");  // the emulator's last byte
    EXPECT_EQ(kiv_->GetVersionInfo(), "7.0.0.0");
}

TEST_F(Accessors, ClubTypeAgreesWithTheEnginesFrameRate) {
    // Each initialised object owns one scripted engine, so the fixture's object is the only one
    // alive.
    ASSERT_EQ(ScriptedEngine::live().size(), 1u);
    ScriptedEngine &engine = *ScriptedEngine::live().front();
    struct Case {
        unsigned fps;
        ECLUB_TYPE type;
        int agrees;
    } const cases[] = {
        {330, CLUB_TYPE_PUTTER, 1}, {330, CLUB_TYPE_DRIVER, 0}, {1900, CLUB_TYPE_DRIVER, 1},
        {1900, CLUB_TYPE_IRON, 1},  {1900, CLUB_TYPE_PUTTER, 0}, {0, CLUB_TYPE_DRIVER, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.fps) + " " + std::to_string(int(c.type)));
        // Both rates are set to the same value so that only the case's rate is in effect.
        engine.ChangeFPS(c.fps, c.fps);
        // SetClubType succeeds even when the type disagrees with the rate; only GetClubType
        // reports the mismatch.
        ASSERT_EQ(kiv_->SetClubType(c.type), 1);
        ECLUB_TYPE stored = CLUB_TYPE_UTILITY;
        EXPECT_EQ(kiv_->GetClubType(&stored), c.agrees);
        EXPECT_EQ(stored, c.type);
    }
}

TEST_F(Accessors, SettingTheSameClubTypeTwiceLogsTwice) {
    // The object starts with the driver: both calls keep the type and both are logged.
    ASSERT_EQ(kiv_->SetClubType(CLUB_TYPE_DRIVER), 1);
    ASSERT_EQ(kiv_->SetClubType(CLUB_TYPE_DRIVER), 1);
    kiv_.reset();  // the logger has written everything once the object is gone
    size_t lines = 0;
    // Every occurrence in every file under the SDK folder is counted; searching again from at + 1
    // finds each later occurrence.
    for (const auto &file : filesIn("logs/SDKLog/0")) {
        const std::string text = readFile(file);
        for (size_t at = text.find("SetClubType : DRIVER, [1-1]"); at != std::string::npos;
             at = text.find("SetClubType : DRIVER, [1-1]", at + 1))
            ++lines;
    }
    EXPECT_EQ(lines, 2u);
}

}  // namespace
