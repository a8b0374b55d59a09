// The stored counters on emulated units: the shot count reconciled with each unit's own counter, the
// serial of the unit last taken over, and the log index with its bound.
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <optional>

#include "kiv/kiv.h"
#include "kiv/kiv_engine_factory.h"
#include "kiv/kiv_options.h"
#include "kiv_engine/scripted_engine.h"
#include "platform/key_store.h"
#include "platform/profile.h"
#include "units.h"

namespace {

using namespace kivtest;
using platform::KeyStore;

const auto *const gScratch = ::testing::AddGlobalTestEnvironment(new ScratchWorkingFolder("kiv-counters"));
// Two units with different serials and one with an empty serial.
const auto *const gUnits = ::testing::AddGlobalTestEnvironment(new AttachedUnits({
    {"169.254.40.2", "SAME1", "R8-Unit", "", std::nullopt},
    {"169.254.40.3", "OTHR1", "R8-Unit", "", std::nullopt},
    {"169.254.40.4", "", "R8-Unit", "", std::nullopt},
}));

class Counters : public ::testing::Test {
protected:
    void SetUp() override {
        if (!inTestNet()) GTEST_SKIP() << "not inside the test network";
        ASSERT_EQ(AttachedUnits::count(), 3u);
        KivSetEngineFactory(&ScriptedEngine::create);
        const std::list<KTR8CAM_INFO> listed = listedUnits(3);
        ASSERT_EQ(listed.size(), 3u);
        // Names are keyed by IP address, which nameOf uses to reach a unit's discovered name.
        for (const KTR8CAM_INFO &u : listed)
            names_[u.strIPAddress] = u.strDeviceName;
        (void)KeyStore::deleteKey(kiv::kCountersKey);
        std::filesystem::remove(kiv::kOptionsFile);
    }
    void TearDown() override { KivSetEngineFactory(nullptr); }

    std::string nameOf(size_t unit) { return names_[AttachedUnits::address(unit)]; }
    // The counter sits unaligned inside a small block of the unit's memory, least significant byte first.
    static constexpr uint32_t kOffset = gevemu::unitregs::kShotCounter - gevemu::unitregs::kCounterMemory;
    // Reads the 8 counter bytes, starting from the last one, so byte 0 ends up least significant:
    // bytes 7B 00 00 00 00 00 00 00 give 123.
    static uint64_t unitCounter(size_t unit) {
        auto bytes = AttachedUnits::unit(unit)
                         .emulator()
                         .readMemory(gevemu::unitregs::kCounterMemory, gevemu::unitregs::kCounterMemorySize)
                         .value();
        uint64_t count = 0;
        for (int i = 7; i >= 0; --i)
            count = count << 8 | bytes[kOffset + size_t(i)];
        return count;
    }
    // Read, modify and write back the whole block so the bytes around the counter keep their
    // values.
    static void setUnitCounter(size_t unit, uint64_t count) {
        auto &emulator = AttachedUnits::unit(unit).emulator();
        auto bytes = emulator.readMemory(gevemu::unitregs::kCounterMemory, gevemu::unitregs::kCounterMemorySize);
        ASSERT_TRUE(bytes.has_value());
        for (int i = 0; i < 8; ++i)
            (*bytes)[kOffset + size_t(i)] = uint8_t(count >> (8 * i));
        ASSERT_TRUE(emulator.writeMemory(gevemu::unitregs::kCounterMemory, *bytes).has_value());
    }

    std::map<std::string, std::string> names_;
};

TEST_F(Counters, ShotCountIsReconciledWithTheUnitsCounter) {
    // 5,000,000,123 exceeds 2^32 (4,294,967,296), so a count truncated to 32 bits would fail this
    // case.
    constexpr uint64_t kBig = 5'000'000'123ull;  // above 32 bits
    struct Case {
        const char *what;
        size_t unit;
        std::optional<std::string> storedSerial;
        uint64_t storedCount;
        uint64_t unitCount;
        uint64_t unitAfter;       // the unit's counter after Initialize and after the object is gone
        std::string serialAfter;  // in the key store; "" when none
        std::optional<uint64_t> countAfter;
    } const cases[] = {
        {"same unit, more stored: the unit takes it", 0, "SAME1", 120, 100, 120, "SAME1", 120},
        {"same unit, more in the unit: stored follows", 0, "SAME1", 80, 100, 100, "SAME1", 100},
        {"same unit, a 64-bit count", 0, "SAME1", kBig, 3, kBig, "SAME1", kBig},
        {"another unit: its count and serial are stored", 1, "SAME1", 120, 5, 5, "OTHR1", 5},
        {"nothing stored yet", 1, std::nullopt, 0, 9, 9, "OTHR1", 9},
        {"a unit without serial changes neither", 2, "OTHR1", 5, 77, 77, "OTHR1", 5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        (void)KeyStore::deleteKey(kiv::kCountersKey);
        if (c.storedSerial) {
            ASSERT_TRUE(KeyStore::writeString(kiv::kCountersKey, "SerialNumber", *c.storedSerial));
            ASSERT_TRUE(KeyStore::writeQword(kiv::kCountersKey, "Total_Shot_Count", c.storedCount));
        }
        // Set before Initialize, which is where the reconciling happens.
        setUnitCounter(c.unit, c.unitCount);
        {
            CKiv kiv;
            TKIV_INIT_PARAM param;
            param.strCameraName = nameOf(c.unit);
            ASSERT_EQ(kiv.Initialize(param), 1);
            EXPECT_EQ(unitCounter(c.unit), c.unitAfter);
        }
        EXPECT_EQ(unitCounter(c.unit), c.unitAfter) << "after the object is gone";
        auto serial = KeyStore::readString(kiv::kCountersKey, "SerialNumber");
        EXPECT_EQ(serial ? *serial : "", c.serialAfter);
        auto count = KeyStore::readQword(kiv::kCountersKey, "Total_Shot_Count");
        EXPECT_EQ(count ? std::optional<uint64_t>(*count) : std::nullopt, c.countAfter);
    }
    // What was stored is there for the next program too.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        auto serial = KeyStore::readString(kiv::kCountersKey, "SerialNumber");
        auto count = KeyStore::readQword(kiv::kCountersKey, "Total_Shot_Count");
        // _exit leaves the child without running the parent's exit handlers or test framework
        // teardown.
        _exit(serial && *serial == "OTHR1" && count && *count == 5 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(Counters, LogIndexComesFromTheKeyStoreUnlessAboveTheHighestFolder) {
    struct Case {
        std::optional<uint32_t> stored;
        const char *maxShotLog;  // nullptr: the default 100
        int fileAfter;           // NEXT_IDX of the options file once the object is gone
        uint32_t storedAfter;
    } const cases[] = {
        {150, nullptr, 7, 150},  // above the highest folder: the options file's value stays
        {50, nullptr, 50, 50},
        {100, nullptr, 100, 100},
        {50, "40", 7, 50},
        {std::nullopt, nullptr, 7, 7},  // missing: the options file's value is stored
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored ? int(*c.stored) : -1);
        (void)KeyStore::deleteKey(kiv::kCountersKey);
        std::filesystem::remove(kiv::kOptionsFile);
        ASSERT_TRUE(platform::profile::writeString(kiv::kOptionsFile, "LOG", "NEXT_IDX", "7"));
        if (c.maxShotLog) {
            ASSERT_TRUE(platform::profile::writeString(kiv::kOptionsFile, "LOG", "MAX_SHOTLOG_NUM", c.maxShotLog));
        }
        if (c.stored) {
            ASSERT_TRUE(KeyStore::writeDword(kiv::kCountersKey, "NEXT_IDX", *c.stored));
        }
        {
            CKiv kiv;  // the index is read before the unit is looked for
            // No unit has this name, so Initialize fails, yet the index is still read and later
            // written back.
            EXPECT_EQ(kiv.Initialize(SENSOR_TYPE_STANDARD, "no such unit", "", "", "", ""), 0);
        }
        // The options file is checked only after destruction, when the object has written its
        // index back.
        EXPECT_EQ(platform::profile::getInt(kiv::kOptionsFile, "LOG", "NEXT_IDX", -1), c.fileAfter);
        EXPECT_EQ(KeyStore::readDword(kiv::kCountersKey, "NEXT_IDX").value_or(0), c.storedAfter);
    }
}

TEST_F(Counters, AnObjectThatNeverReadTheOptionsLeavesTheirIndex) {
    ASSERT_TRUE(platform::profile::writeString(kiv::kOptionsFile, "LOG", "NEXT_IDX", "42"));
    { CKiv kiv; }
    EXPECT_EQ(platform::profile::getInt(kiv::kOptionsFile, "LOG", "NEXT_IDX", -1), 42);
}

}  // namespace
