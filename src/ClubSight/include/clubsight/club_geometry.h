// Camera and plane geometry of the club tracker: camera poses from calibration records, the plane that an
// image line spans in space, and a rotation onto the x axis. All matrices are CV_64F.
#pragma once

#include <vector>

#include <opencv2/core.hpp>

#include "clubsight/candidate_area_image.h"
#include "shared/export.h"

/// From a calibration record (K row by row, then [R | t] row by row, R·X + t mapping world to camera):
/// K (3x3), Rt the transposed rotation (3x3) and O = −Rᵀ·t, the camera centre in world millimetres (3x1),
/// replacing what the matrices held.
QS_EXPORT void CameraPoseFromCalibration(const double (&calibration)[21], cv::Mat &K, cv::Mat &Rt,
                                         cv::Mat &O);

/// The 3x1 unit normal n of the plane through the camera centre that holds the image line
/// line[0] (rho), line[1] (theta), full-frame pixels, of area `index`; M = Rᵀ·K⁻¹ turns a pixel (u, v, 1)
/// into a world ray direction. The plane is taken through the line's points on the area's top row
/// (`originY`) and one past its bottom row (`originY` + rows); swapping them would only flip n.
/// Returns 1, or 0 (n untouched) for an index outside the list, a null entry or line, a 3x3 M missing,
/// a horizontal line (cos theta 0) or points whose rays do not span a plane.
QS_EXPORT int LinePlaneNormal(cv::Mat &n, const std::vector<CandidateAreaImage *> &areas, int index,
                              const float *line, const cv::Mat &M);

/// A 3x3 rotation R whose rows are v/|v| and two unit axes of the plane orthogonal to v, so that
/// R·v = (|v|, 0, 0). A v whose second and third components are exactly 0 gives the identity, whatever
/// the sign of the first. Returns 1, or 0 (R untouched) when v is not a 3x1 CV_64F matrix.
QS_EXPORT int RotationToXAxis(const cv::Mat &v, cv::Mat &R);
