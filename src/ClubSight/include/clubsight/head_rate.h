// The club head's angular rate about the pivot between consecutive swing images, and the club head
// speed from it.
#pragma once

#include <vector>

#include <opencv2/core.hpp>

#include "clubsight/candidate_area_image.h"
#include "clubsight/club_spin_axis_3d.h"
#include "clubsight/club_tracker_result.h"
#include "shared/export.h"

namespace clubsight {

/// Measures the rate between the heads `heads` (world millimetres, one per inlier of `inliers`, which
/// are in ascending image order) about `pivot`, drops rates more than two deviations from their mean
/// and writes the latest pair before impact into `result`: `clubHeadSpeed` (rate × radiusMm, millimetres
/// per microsecond), `angularVelocity` (radians per microsecond), `radius`, `previousImageIndex` and
/// `lastImageIndex`. Time stamps are camera 1's.
///
/// A pair is not measured when its later image is after impact in either sensor, when its later time
/// stamp is not after its earlier one, or when its angle or rate is not finite; so nothing but a finite
/// speed is ever written. When no pair is chosen the five fields keep their values.
QS_EXPORT void HeadAngularRate(const std::vector<cv::Vec3d> &heads,
                               const std::vector<SpinAxisInlier> &inliers, const cv::Vec3d &pivot,
                               double radiusMm, const std::vector<CandidateAreaImage *> &cam1,
                               const std::vector<CandidateAreaImage *> &cam2, ClubTrackerResult &result);

}  // namespace clubsight
