// The tracker object: its defaults, copies that keep logging to the same callback, settings that leave the
// reference point alone, and a log callback that runs only when set, on the caller's thread.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "clubsight/club_tracker.h"

namespace {

// One call of the log callback: the text it got, the user pointer passed with it, and the thread
// it ran on, so tests can check the pointer and the thread as well as the text.
struct LogRecord {
    std::string line;
    void *user;
    std::thread::id thread;
};
// Shared by every test in this file; each test clears it just before the call whose lines it
// inspects.
std::vector<LogRecord> g_log;

void collect(std::string line, void *user) {
    g_log.push_back({std::move(line), user, std::this_thread::get_id()});
}
// A callback that always throws, to check that Find's result still comes back and no exception
// reaches the caller.
void throwing(std::string, void *) {
    throw std::runtime_error("host callback failed");
}

/// Runs an operation that logs: Find's start line, on empty lists.
int findNothing(ClubTracker &t) {
    // On empty lists Find returns 0, and with a callback set it logs exactly one line,
    // "ClubTracker::Find start", as the tests below expect.
    ClubTrackerResult result;
    return t.Find({}, {}, result, 0);
}

TEST(ClubTracker, DefaultTrackerHasTheDefaultSetting) {
    const ClubTracker t;
    EXPECT_EQ(t.setting.roiX, 0);
    EXPECT_EQ(t.setting.roiY, 0);
    EXPECT_EQ(t.setting.roiWidth, 0);
    EXPECT_EQ(t.setting.roiHeight, 0);
    EXPECT_EQ(t.setting.timeStampIntervalBeforeImpact, 2000);
    EXPECT_EQ(t.setting.timeStampIntervalAfterImpact, 2000);
    EXPECT_EQ(t.setting.verticalAxisIndex, 1);
    EXPECT_EQ(t.setting.axisDirectionIndex, 2);
    // Both calibration arrays hold 21 values and start all zero.
    for (int i = 0; i < 21; ++i) {
        EXPECT_EQ(t.setting.masterCalibration[i], 0.0) << i;
        EXPECT_EQ(t.setting.slaveCalibration[i], 0.0) << i;
    }
    EXPECT_EQ(t.setting.logFunc, nullptr);
    EXPECT_EQ(t.setting.logUserData, nullptr);
    for (double c : t.referencePoint)
        EXPECT_EQ(c, 0.0);
    // Without a callback nothing is logged, and nothing breaks.
    ClubTracker quiet;
    g_log.clear();
    EXPECT_EQ(findNothing(quiet), 0);
    EXPECT_TRUE(g_log.empty());
}

TEST(ClubTracker, CopiesLogToTheSameCallbackWithTheSameUserPointer) {
    int user = 0;
    ClubTrackerSetting s;
    s.roiWidth = 320;
    s.logFunc = collect;
    s.logUserData = &user;
    ClubTracker original(s);
    original.referencePoint[1] = -21.5;

    // Copy construction and assignment alike must carry the setting, with its callback and user
    // pointer, and the reference point.
    ClubTracker copied(original);
    ClubTracker assigned;
    assigned = original;
    for (ClubTracker *t : {&copied, &assigned}) {
        g_log.clear();
        findNothing(*t);
        ASSERT_EQ(g_log.size(), 1u);
        EXPECT_EQ(g_log[0].line, "ClubTracker::Find start");
        EXPECT_EQ(g_log[0].user, &user);
        EXPECT_EQ(t->setting.roiWidth, 320);
        EXPECT_EQ(t->referencePoint[1], -21.5);
    }
}

TEST(ClubTracker, SetTrackerSettingReplacesTheSettingButNotTheReferencePoint) {
    ClubTracker t;
    t.referencePoint[0] = 1.0;
    t.referencePoint[1] = -20.0;
    t.referencePoint[2] = 3.0;
    ClubTrackerSetting s;
    s.roiX = 16;
    s.timeStampIntervalAfterImpact = 500;
    s.masterCalibration[0] = 2400.0;
    EXPECT_EQ(t.SetTrackerSetting(s), 1);
    EXPECT_EQ(t.setting.roiX, 16);
    EXPECT_EQ(t.setting.timeStampIntervalAfterImpact, 500);
    EXPECT_EQ(t.setting.masterCalibration[0], 2400.0);
    EXPECT_EQ(t.referencePoint[0], 1.0);
    EXPECT_EQ(t.referencePoint[1], -20.0);
    EXPECT_EQ(t.referencePoint[2], 3.0);
}

TEST(ClubTracker, LogsOnTheCallersThreadAndSurvivesACallbackThatThrows) {
    ClubTrackerSetting s;
    s.logFunc = collect;
    ClubTracker t(s);
    g_log.clear();
    std::thread::id worker;
    // The worker's id must equal the one recorded, so the callback runs during Find on whichever
    // thread calls it.
    std::thread([&] {
        worker = std::this_thread::get_id();
        findNothing(t);
    }).join();
    ASSERT_EQ(g_log.size(), 1u);
    EXPECT_EQ(g_log[0].thread, worker);

    s.logFunc = throwing;
    t.SetTrackerSetting(s);
    // The inner check wants Find's 0 even so; the outer one wants the callback's exception not to
    // escape.
    EXPECT_NO_THROW(EXPECT_EQ(findNothing(t), 0));
}

}  // namespace
