// The flat functions on two emulated units: a standard unit without the hand feature (found for the
// right hand through the default hand) and a kiosk-model unit, which has no driver.
#include <atomic>

#include "kiv/kiv_api.h"
#include "kiv/kiv_engine_factory.h"
#include "kiv_engine/scripted_engine.h"
#include "units.h"

namespace {

using namespace kivtest;
using gevemu::UnitFeatureWrite;

// The scratch folder is added before the units, and gtest sets environments up in the order they
// are added, so the working folder, key store and state folder exist before any unit is attached.
const auto *const gScratch = ::testing::AddGlobalTestEnvironment(new ScratchWorkingFolder("kiv-open"));
// AttachedUnits::unit(0) is the standard unit and unit(1) the kiosk model, in this list's order;
// writeAt reads only unit 0's log.
const auto *const gUnits = ::testing::AddGlobalTestEnvironment(new AttachedUnits({
    {"169.254.20.2", "STD01", "R8-Unit", "", std::nullopt},
    {"169.254.20.3", "KIO01", "R8K-2400K-Q731", "R8_L", std::string("1")},
}));

class FlatApi : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp also skips the test body, so the suite passes outside the test network
        // without touching any unit.
        if (!inTestNet()) GTEST_SKIP() << "not inside the test network";
        ASSERT_EQ(AttachedUnits::count(), 2u);
        // Every object opened here gets a ScriptedEngine from this factory; TearDown sets nullptr
        // again so other suites do not inherit it.
        KivSetEngineFactory(&ScriptedEngine::create);
    }
    void TearDown() override { KivSetEngineFactory(nullptr); }
    /// Where a write to the standard unit comes in its log of writes; -1 when it is not there.
    static int writeAt(const UnitFeatureWrite &write) {
        // The log is copied once and each entry is compared whole, so a write matches only when
        // all three of its fields are equal.
        const std::vector<UnitFeatureWrite> writes = AttachedUnits::unit(0).writes();
        for (size_t i = 0; i < writes.size(); ++i)
            if (writes[i] == write) return int(i);
        return -1;
    }
};

// Atomic, so a call from any thread is counted without a data race.
std::atomic<int> gHostCalls{0};
void countingHost(ECOMMAND, uint64_t, int64_t) { gHostCalls.fetch_add(1); }

TEST_F(FlatApi, OpenFindsTheDefaultHandUnitForTheRightHandAndKeepsTheFirstObject) {
    // Starts at 99 so the test can see KIV_Open write 0 into it.
    int reserved = 99;
    ASSERT_EQ(KIV_Open(1, &reserved), 1);
    EXPECT_EQ(reserved, 0);
    TCONNECTION_INFO link;
    EXPECT_EQ(KIV_GetConnectionInfo(&link, 1), 1);
    EXPECT_EQ(KIV_GetConnectionInfo(&link, 0), 0) << "entry 0 stays empty";
    EXPECT_EQ(KIV_SetCommandHandler(&countingHost, 1), 1);
    EXPECT_EQ(KIV_SetCommandHandler(nullptr, 1), 0);

    // The refused second open leaves the first object in place, and the following steps drive the
    // unit through that object.
    EXPECT_EQ(KIV_Open(1, nullptr), 0) << "already open";
    EXPECT_EQ(AttachedUnits::unit(0).sequenceState(), "IDLE");
    // Clearing the log makes writeAt's positions count from this start only.
    AttachedUnits::unit(0).clearWrites();
    // The first object still drives the unit: the idle programming, then SEARCH.
    EXPECT_EQ(KIV_Start(1), 1);
    EXPECT_TRUE(eventually([] { return AttachedUnits::unit(0).sequenceState() == "SEARCH"; }));
    const int idle = writeAt({"StreamHold", "", "0"});
    // For example, StreamHold at position 0 and SEARCH at 3 pass; a missing SEARCH write gives -1
    // and fails the next check.
    const int search = writeAt({"SequenceState", "", "SEARCH"});
    EXPECT_GE(idle, 0);
    EXPECT_GT(search, idle);
    // A snapshot of the search frame count, used to see frames keep arriving after SEARCH.
    const auto before = AttachedUnits::unit(0).frameCounts().search;
    EXPECT_TRUE(eventually([&] { return AttachedUnits::unit(0).frameCounts().search > before; }));

    EXPECT_EQ(KIV_Stop(1), 1);
    EXPECT_EQ(KIV_Start(1), 1) << "the host's own start clears its stop";
    EXPECT_EQ(KIV_Stop(1), 1);
    // Aborted: the stream stops.
    EXPECT_TRUE(eventually([] {
        // The lambda succeeds only when no search frame arrived during its 300 ms wait; eventually
        // retries it until the stream has settled.
        const auto n = AttachedUnits::unit(0).frameCounts().search;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return AttachedUnits::unit(0).frameCounts().search == n;
    }));
    EXPECT_EQ(KIV_Close(1), 1);
    EXPECT_EQ(KIV_Close(1), 0) << "nothing left to close";
    // Nothing above made the unit call the host handler that was set.
    EXPECT_EQ(gHostCalls.load(), 0);
}

TEST_F(FlatApi, AKioskModelUnitDoesNotOpenButItsObjectIsClosed) {
    EXPECT_EQ(KIV_Open(2, nullptr), 0);
    // The failed object sits in its entry until it is closed.
    EXPECT_EQ(KIV_Open(2, nullptr), 0);
    EXPECT_EQ(KIV_Close(2), 1);
    EXPECT_EQ(KIV_Close(2), 0);
}

TEST_F(FlatApi, InvalidIndicesAndMissingArgumentsAreRefused) {
    // Nothing is open yet: -1, 3 and 7 lie outside the table, and 0 is the entry that stays empty.
    for (int index : {-1, 3, 7, 0}) {
        SCOPED_TRACE(index);
        ESEQUENCE_STATUS status;
        EXPECT_EQ(KIV_Start(index), 0);
        EXPECT_EQ(KIV_Stop(index), 0);
        EXPECT_EQ(KIV_Close(index), 0);
        EXPECT_EQ(KIV_GetCurrStatus(&status, index), 0);
        EXPECT_EQ(KIV_Reset(index), 0);
    }
    EXPECT_EQ(KIV_Open(-1, nullptr), 0);
    EXPECT_EQ(KIV_Open(3, nullptr), 0);
    ASSERT_EQ(KIV_Open(1, nullptr), 1);
    unsigned x, y, r;
    // The same pointers are refused with a first argument of 2 and accepted with 0.
    EXPECT_EQ(KIV_GetCurrBallPos(2, &x, &y, &r, 1), 0);
    EXPECT_EQ(KIV_GetCurrBallPos(0, &x, &y, &r, 1), 1);
    wchar_t path[4];
    EXPECT_EQ(KIV_GetLogPath(path, 0, ELOG_SDK, 1), 0);
    EXPECT_EQ(KIV_GetLogPath(path, 4, ELOG_SDK, 1), 0) << "shorter than the path and its zero";
    EXPECT_EQ(KIV_GetShotInfo(nullptr, 1), 0);
    TSHOT_INFO shot;
    EXPECT_EQ(KIV_GetShotInfo(&shot, 1), 0) << "no shot yet";
    unsigned lost = 7;
    // A null second pointer is accepted, and lost goes from 7 to 0.
    EXPECT_EQ(KIV_GetAbnormalImageCount(&lost, nullptr, 1), 1);
    EXPECT_EQ(lost, 0u);
    ESEQUENCE_STATUS status;
    EXPECT_EQ(KIV_GetCurrStatus(&status, 1), 1);
    // A freshly opened object reports ESEQ_SEARCH_BALL without a KIV_Start.
    EXPECT_EQ(status, ESEQ_SEARCH_BALL);
    EXPECT_EQ(KIV_Close(1), 1);
}

// Three threads keep calling on index 1 while it is closed; their results are discarded, so only a
// crash fails the test.
TEST_F(FlatApi, CallsRacingACloseNeverReachAFreedObject) {
    ASSERT_EQ(KIV_Open(1, nullptr), 1);
    std::atomic<bool> stop{false};
    std::vector<std::thread> callers;
    for (int t = 0; t < 3; ++t)
        callers.emplace_back([&] {
            while (!stop.load()) {
                ESEQUENCE_STATUS status;
                unsigned lost = 0, corrupted = 0;
                (void)KIV_GetCurrStatus(&status, 1);
                (void)KIV_GetAbnormalImageCount(&lost, &corrupted, 1);
                (void)KIV_SetUseSwingMotion(1, 1);
            }
        });
    // The 100 ms lets the callers get into their loops before the close.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(KIV_Close(1), 1);
    // Stop is set only after Close, so calls race the close itself and go on against the closed
    // entry.
    stop.store(true);
    for (std::thread &t : callers)
        t.join();
}

}  // namespace
