// The swing's spin axis: the pivot that the shaft turns about, the two frames that produced it and the
// frames whose shaft lines agree with it.
#pragma once

#include <vector>

#include <opencv2/core.hpp>

/// One frame that agrees with a pivot, and the shaft line (rho, theta, full-frame pixels) of each sensor
/// in that frame that does.
struct SpinAxisInlier {
    int imageIndex = 0;
    cv::Vec2f cam1Line;
    cv::Vec2f cam2Line;
};

/// A pivot candidate of the swing-axis search, or its result. A plain value: copies copy the inliers.
struct ClubSpinAxis3D {
    int id = 0;           ///< position in the candidate list when it was collected
    int imageIndexA = 0;  ///< the two frames that produced it, A < B
    int imageIndexB = 0;
    cv::Vec2f cam1LineA;
    cv::Vec2f cam2LineA;
    cv::Vec2f cam1LineB;
    cv::Vec2f cam2LineB;
    std::vector<SpinAxisInlier> inliers;   ///< ascending frame order
    double position[3] = {0.0, 0.0, 0.0};  ///< world millimetres; (0, 0, 0) means no axis
    float fitError = 0.0f;                 ///< mean squared distance of the producing planes from `position`

    ClubSpinAxis3D() : cam1LineA(0, 0), cam2LineA(0, 0), cam1LineB(0, 0), cam2LineB(0, 0) {}
};

/// One combination the search tries: a line of each sensor in each of two frames.
struct LineQuad {
    int imageIndexA = 0;
    int imageIndexB = 0;
    cv::Vec2f cam1LineA;
    cv::Vec2f cam1LineB;
    cv::Vec2f cam2LineA;
    cv::Vec2f cam2LineB;
};
