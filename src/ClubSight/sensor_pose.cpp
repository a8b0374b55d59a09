// Camera quantities of a sensor from its calibration record.
#include "sensor_pose.h"

#include "clubsight/club_geometry.h"

namespace clubsight {

SensorPose sensorPose(const double (&calibration)[21]) {
    SensorPose p;
    CameraPoseFromCalibration(calibration, p.K, p.Rt, p.O);
    // A zero record (no calibration) has no inverse: LU leaves zeros, and every plane from it fails.
    cv::Mat kInverse;
    cv::invert(p.K, kInverse, cv::DECOMP_LU);
    p.M = p.Rt * kInverse;
    p.k = cv::Matx33d(p.K);
    p.rt = cv::Matx33d(p.Rt);
    p.r = p.rt.t();
    p.centre = cv::Vec3d(p.O.at<double>(0), p.O.at<double>(1), p.O.at<double>(2));
    return p;
}

}  // namespace clubsight
