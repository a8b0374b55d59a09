// The spin diagnostics record's release: which arrays go, and the record left zero-filled.
#include <algorithm>
#include <cstring>

#include <gtest/gtest.h>

#include "shared/kt_r8_process.h"

namespace {

bool allZero(const SPIN_DEBUG_INFO &r) {
    const auto *p = reinterpret_cast<const unsigned char *>(&r);
    return std::all_of(p, p + sizeof r, [](unsigned char b) { return b == 0; });
}

TEST(SpinDebugInfo, ClearReleasesWhatTheRecordOwnsAndZeroesIt) {
    struct Case {
        const char *what;
        int markers1, markers2;
        bool points1Present[3];  // which entries of Points1 hold a list
        bool arrays;             // counts, positions and crops allocated
    } const cases[] = {
        {"zero-filled", 0, 0, {false, false, false}, false},
        {"only entry 1 of three", 3, 0, {false, true, false}, true},
        {"every entry, both images", 3, 2, {true, true, true}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto *r = new SPIN_DEBUG_INFO{};
        r->CamPos = 1;
        r->MarkerCount1 = c.markers1;
        r->MarkerCount2 = c.markers2;
        if (c.markers1) {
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
    ClearSpinDebugInfo(nullptr);
}

}  // namespace
