// The calibration record's default construction and its sensor geometry.
#include "shared/tcal_result.h"

#include <cstring>

TCAL_RESULT::TCAL_RESULT() {
    std::memset(static_cast<void *>(this), 0, sizeof(*this));
    tagVersion = CalRecordTagWord(kCalRecordVersion);
    master.gain = 1.0;
    slave.gain = 1.0;
    gpData.exposureTime = 60;
}

CalSensorGeometry CalSensorGeometryFromBlock(const TCAMERA_INFO &block) {
    CalSensorGeometry g{};
    g.K[0] = block.focalLength[0];
    g.K[2] = block.principalPoint[0];
    g.K[4] = block.focalLength[1];
    g.K[5] = block.principalPoint[1];
    g.K[8] = 1.0f;
    for (int i = 0; i < 9; ++i) g.R[i] = block.rotation[i];
    for (int i = 0; i < 3; ++i) {
        double c = 0.0;
        for (int j = 0; j < 3; ++j) c -= double(g.R[i * 3 + j]) * double(block.position[j]);
        g.C[i] = float(c);
    }
    return g;
}
