// The engine's ball detector: bright round blobs of a grey image, refined to sub-pixel circles.
#pragma once

#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace r8process {

/// One found ball, in the pixels of the searched image.
struct FoundBall {
    double x = 0.0;
    double y = 0.0;
    double radius = 0.0;
    bool touchesBorder = false;  ///< the disc reaches the searched region's border
    bool marked = false;         ///< dark dots inside the disc
    double score = 0.0;          ///< 1 for a perfect circle, lower for rougher outlines
};

enum class FindOutcome { Found, NotFound, TooMany };

struct FindResult {
    FindOutcome outcome = FindOutcome::NotFound;
    std::vector<FoundBall> balls;  ///< in image coordinates (the region's origin added)
    int blobCount = 0;             ///< bright blobs of ball size before the roundness test
    int threshold = 0;             ///< the intensity threshold actually used
};

/// Limits of one search.
struct FindParams {
    int intensity = 0;
    int minDiameter = 0;
    int maxDiameter = 0;
    bool markerOnly = false;
};

/// More ball-sized bright blobs than this in one region: the view is cluttered (a club, a bag, a hand)
/// and no answer is trusted.
constexpr int kMaxBallCandidates = 10;

/// Stateless: any number of threads may search at once. `grey` is CV_8UC1; `region` lies inside it.
/// A threshold at or below the region's own background level cannot separate anything, so the
/// threshold used is at least the region's median level plus a small contrast.
FindResult findBalls(const cv::Mat &grey, const cv::Rect &region, const FindParams &params,
                     int forcedThreshold = -1);

/// The threshold findBalls would use for this region.
int effectiveThreshold(const cv::Mat &grey, const cv::Rect &region, int intensity);

/// True when the disc carries dark marker dots.
bool discHasMarker(const cv::Mat &grey, double x, double y, double radius);

/// Writes the search's picture (the image with the region and the found circles) to `path`; false when
/// it could not be written.
bool writeFindBallPicture(const std::string &path, const cv::Mat &grey, const cv::Rect &region,
                          const std::vector<FoundBall> &balls);

}  // namespace r8process
