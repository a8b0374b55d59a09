// The calibration record's default construction and its sensor geometry.
#include "shared/tcal_result.h"

#include <cstring>

TCAL_RESULT::TCAL_RESULT() {
    // Zeroes every byte first, so each field not set below starts at zero; the four assignments
    // that follow must come after it or the fill would wipe them.
    std::memset(static_cast<void *>(this), 0, sizeof(*this));
    tagVersion = CalRecordTagWord(kCalRecordVersion);
    master.gain = 1.0;
    slave.gain = 1.0;
    gpData.exposureTime = 60;
}

CalSensorGeometry CalSensorGeometryFromBlock(const TCAMERA_INFO &block) {
    float focal[2], principal[2], t[3];
    CalCopyOut(&block, offsetof(TCAMERA_INFO, focalLength), focal);
    CalCopyOut(&block, offsetof(TCAMERA_INFO, principalPoint), principal);
    CalCopyOut(&block, offsetof(TCAMERA_INFO, position), t);
    CalSensorGeometry g{};
    CalCopyOut(&block, offsetof(TCAMERA_INFO, rotation), g.R);
    g.K[0] = focal[0];
    g.K[2] = principal[0];
    g.K[4] = focal[1];
    g.K[5] = principal[1];
    g.K[8] = 1.0f;
    for (int i = 0; i < 3; ++i) {
        double c = 0.0;
        // Each C[i] is minus row i of R dotted with t, summed in double and narrowed once: with R
        // the identity and t = (0, 0, −1000), C comes out (0, 0, 1000).
        for (int j = 0; j < 3; ++j) c -= double(g.R[i * 3 + j]) * double(t[j]);
        g.C[i] = float(c);
    }
    return g;
}
