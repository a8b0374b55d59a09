// The tracker's free stage operations: reading one input image, cleaning a motion mask with the
// large-blob test, and fitting a line candidate to the edge pixels that voted for it.
#pragma once

#include <vector>

#include <opencv2/core.hpp>

#include "clubsight/candidate_area_image.h"
#include "clubsight/club_image.h"
#include "clubsight/preprocessed_image.h"
#include "shared/export.h"

/// Fills output.image with a grey copy of the input (3 or 4 channels are blue, green, red and alpha)
/// cropped to the region (roiX, roiY, roiWidth, roiHeight) when its width and height are both non-zero,
/// the region clipped to the image. Returns 1, or 0 (output.image released) for null data, samples other
/// than 8 bits, a channel count other than 1, 3 or 4, an image side of 0 or above 32768, or a region that
/// misses the image.
QS_EXPORT int LoadClubImage(const ClubImage &input, int roiX, int roiY, int roiWidth, int roiHeight,
                            PreprocessedImage &output);

/// Cleans the area's mask into `cleaned` (openings and closings that drop specks and close the club's
/// outline) and sets `hasLargeBlob` to 1 when a square of about a quarter of the smaller side fits inside
/// a blob of it, else 0. The area is not changed. A mask that is empty or not CV_8UC1 gives an empty
/// `cleaned` and no large blob.
QS_EXPORT void CleanCandidateMask(const CandidateAreaImage &area, cv::Mat &cleaned, int &hasLargeBlob);

/// Moves a Hough line `line` (rho, theta in [0, pi)) onto the edge pixels `edgePixels` near it: a line
/// fitted to the pixels within 3 pixels of it by total least squares, reweighted (Tukey's biweight) and
/// taken again from the pixels near the fitted line until it settles, so that theta and rho are no
/// longer whole Hough cells. The result keeps theta in [0, pi). Returns 1 with `line` replaced, or 0
/// with `line` untouched when fewer than 20 pixels lie near it or the fit ends more than 2 degrees or
/// 3 pixels away from where it started.
QS_EXPORT int RefineLineOnEdges(const std::vector<cv::Point> &edgePixels, cv::Vec2f &line);
