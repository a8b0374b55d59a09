// A sensor's camera quantities as the swing-axis and head stages use them.
#pragma once

#include <opencv2/core.hpp>

namespace clubsight {

/// K, the transposed rotation Rt and the centre O (CV_64F matrices, as CameraPoseFromCalibration gives
/// them), the back-projection M = Rt·K⁻¹ (K inverted by LU decomposition) and the same as fixed-size
/// values.
struct SensorPose {
    cv::Mat K, Rt, O, M;
    cv::Matx33d k, r, rt;  ///< r = Rtᵀ maps world directions to camera ones
    cv::Vec3d centre;
};

SensorPose sensorPose(const double (&calibration)[21]);

}  // namespace clubsight
