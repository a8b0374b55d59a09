// The diagnostics records' release: which arrays go, and the records left empty for the next shot.
#include <algorithm>
#include <cstring>

#include <gtest/gtest.h>

#include "shared/kt_r8_process.h"

namespace {

// Every byte, padding included, must be zero for this to pass.
bool allZero(const SPIN_DEBUG_INFO &r) {
    const auto *p = reinterpret_cast<const unsigned char *>(&r);
    return std::all_of(p, p + sizeof r, [](unsigned char b) { return b == 0; });
}

TEST(SpinDebugInfo, ClearReleasesWhatTheRecordOwnsAndZeroesIt) {
    struct Case {
        const char *what;
        int markers1, markers2;
        // Only the first markers1 entries are read, so with markers1 at 0 none are.
        bool points1Present[3];  // which entries of Points1 hold a list
        bool arrays;             // counts, positions and crops allocated
    } const cases[] = {
        {"zero-filled", 0, 0, {false, false, false}, false},
        {"only entry 1 of three", 3, 0, {false, true, false}, true},
        {"every entry, both images", 3, 2, {true, true, true}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The braces zero every field, so any pointer not set below is null.
        auto *r = new SPIN_DEBUG_INFO{};
        // A non-zero plain field, so the zero check shows Clear resets values as well as pointers.
        r->CamPos = 1;
        r->MarkerCount1 = c.markers1;
        r->MarkerCount2 = c.markers2;
        if (c.markers1) {
            // The parentheses make every entry null, so the entries not filled below are nulls
            // that Clear must skip.
            r->Points1 = new float *[c.markers1]();
            for (int i = 0; i < c.markers1; ++i)
                if (c.points1Present[i]) r->Points1[i] = new float[8];
        }
        if (c.markers2) {
            r->Points2 = new float *[c.markers2]();
            for (int i = 0; i < c.markers2; ++i)
                r->Points2[i] = new float[4];
        }
        if (c.arrays) {
            // Only the release is checked here, so these lengths matter only as allocations Clear
            // has to free.
            r->PointCount1 = new int32_t[3];
            r->MarkerPos1 = new float[9];
            r->Image1 = new uint8_t[64];
            r->Image2 = new uint8_t[64];
        }
        ClearSpinDebugInfo(r);  // the address sanitizer build reports any leak or double release
        EXPECT_TRUE(allZero(*r));
        ClearSpinDebugInfo(r);  // a cleared record passes again unchanged
        EXPECT_TRUE(allZero(*r));
        delete r;
    }
    // A null record is accepted.
    ClearSpinDebugInfo(nullptr);
}

// Each list gets markers entries and every array is allocated, so Clear has the full set to free.
SPIN_DEBUG_INFO *spinWithMarkers(int markers) {
    auto *r = new SPIN_DEBUG_INFO{};
    r->MarkerCount1 = r->MarkerCount2 = markers;
    r->Points1 = new float *[markers];
    r->Points2 = new float *[markers];
    for (int i = 0; i < markers; ++i) {
        r->Points1[i] = new float[6];
        r->Points2[i] = new float[6];
    }
    r->PointCount1 = new int32_t[markers];
    r->PointCount2 = new int32_t[markers];
    r->MarkerPos1 = new float[3 * markers];
    r->MarkerPos2 = new float[3 * markers];
    r->Image1 = new uint8_t[16];
    r->Image2 = new uint8_t[16];
    return r;
}

TEST(ShotDebugInfo, ReleaseFreesSpinAndClubRecordsAndMayRepeat) {
    struct Case {
        const char *what;
        int spins;
        int headPoints;  // -1: no club record
    } const cases[] = {
        {"empty record", 0, -1},
        {"spin records only", 3, -1},
        {"club record without points", 0, 0},
        {"spin records and a club record with head points", 2, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TSHOT_DEBUG_INFO info;
        // Non-zero values here show ClearShotDebugInfo also zeroes plain fields.
        info.nVelocityBallIndex = 5;
        info.f2ndImg3DReconErr = 1.5f;
        for (int i = 0; i < c.spins; ++i)
            info.SpinDebugInfo.push_back(spinWithMarkers(i + 1));
        if (c.headPoints >= 0) {
            info.pClubDebugInfo = new TCLUB_DEBUG_INFO;
            info.pClubDebugInfo->ClubRadius = 2.0f;
            for (int i = 0; i < c.headPoints; ++i) {
                TCLUB_HEAD_POINT point;
                point.pColorCrop = new uint8_t[12];
                // Odd points get a gray crop and even ones a null, so the release has to handle
                // both.
                point.pGrayCrop = i % 2 ? new uint8_t[4] : nullptr;
                info.pClubDebugInfo->HeadPoints.push_back(point);
            }
        }
        // The leak checker of the sanitizer build reports whatever stays behind or goes twice.
        ClearShotDebugInfo(&info);
        EXPECT_EQ(info.nVelocityBallIndex, 0);
        EXPECT_EQ(info.f2ndImg3DReconErr, 0.0f);
        EXPECT_TRUE(info.SpinDebugInfo.empty());
        // The club record is freed and its pointer is reset to null.
        EXPECT_EQ(info.pClubDebugInfo, nullptr);
        // A second call on cleared info must change nothing and free nothing twice.
        ClearShotDebugInfo(&info);
        EXPECT_TRUE(info.SpinDebugInfo.empty());
    }
    // A null record is accepted here as well.
    ClearShotDebugInfo(nullptr);
}

}  // namespace
