/*
 * Implements the ball search and the small shared state of CKtR8ProcessHD. Each find-ball overload
 * packs its arguments into a SearchRequest and passes it to search through guarded. search turns
 * the image into a grey view and clips the region. It then picks one threshold for the whole
 * region and searches the region in one or more overlapping strips. It joins duplicate balls and
 * appends the results to the caller's list and, when given, to the region records.
 * GetOptimalThreshold calls findBalls again over a range of thresholds. Initialize, the frame-rate
 * calls and CalculateThresholdAverage work on the members behind m_mutex.
 */
#include "r8process/kt_r8_process_hd.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <opencv2/imgproc.hpp>

#include "ball_finder.h"
#include "engine_common.h"
#include "picto/picto_core.h"
#include "shared/tcal_result.h"

using r8process::guarded;
using r8process::guardedVoid;

namespace {

// Upper bound on the strips that KtDNCFindBall's depthLevel can ask for; search clamps larger
// levels down to this.
constexpr int kMaxBands = 16;

// Holds either a header over the caller's own grey buffer (depth 1, no copy) or a converted copy;
// ok stays false when the arguments were rejected, and grey is then empty.
struct GreyView {
    cv::Mat grey;
    bool ok = false;
};

/// An 8-bit grey header over the caller's pixels, or a grey copy of a 3- or 4-channel image.
GreyView greyOf(uint8_t *image, unsigned width, unsigned height, unsigned depth) {
    GreyView view;
    // Sides above 65535 are refused before the int casts below, so those casts cannot overflow.
    if (image == nullptr || width == 0 || height == 0 || width > 65535 || height > 65535) return view;
    if (depth == 1) {
        // Depth 1 wraps the caller's memory without copying, so the search reads the pixels in
        // place and the view is only valid while image is.
        view.grey = cv::Mat(int(height), int(width), CV_8UC1, image);
    } else if (depth == 3) {
        // Three- and four-channel images are taken in BGR and BGRA order and converted into a new
        // buffer.
        cv::cvtColor(cv::Mat(int(height), int(width), CV_8UC3, image), view.grey, cv::COLOR_BGR2GRAY);
    } else if (depth == 4) {
        cv::cvtColor(cv::Mat(int(height), int(width), CV_8UC4, image), view.grey, cv::COLOR_BGRA2GRAY);
    } else {
        // Any other depth leaves ok false, which search reports as ERROR.
        return view;
    }
    view.ok = true;
    return view;
}

/// The region clipped to the image; an empty region is the whole image. False when nothing is left.
bool clipRegion(const CRect &region, unsigned width, unsigned height, cv::Rect &out) {
    // A region without a positive width or height stands for the whole image rather than being an
    // error.
    if (region.Width() <= 0 || region.Height() <= 0) {
        out = cv::Rect(0, 0, int(width), int(height));
        return true;
    }
    // Example: region (-10, 5, 50, 2000) on a 1280 x 1024 image gives left 0, top 5, right 50,
    // bottom 1024, which is a 50 x 1019 rect. A region wholly outside the image makes r <= l or b
    // <= t, and the function returns false.
    const int l = std::max(0, region.left), t = std::max(0, region.top);
    const int r = std::min(int(width), region.right), b = std::min(int(height), region.bottom);
    if (r <= l || b <= t) return false;
    out = cv::Rect(l, t, r - l, b - t);
    return true;
}

// TooMany wins over any count; otherwise 0 balls is NOT_FOUND, 1 is FOUND and 2 or more is
// FOUND_MULTI_BALL.
FBResult resultOf(r8process::FindOutcome outcome, size_t count) {
    if (outcome == r8process::FindOutcome::TooMany) return TOO_MANY_BALLS;
    if (count == 0) return NOT_FOUND;
    return count == 1 ? FOUND : FOUND_MULTI_BALL;
}

// Only the centre and radius are carried over; the score and the border flag are dropped.
TBALL_BASIC_INFO recordOf(const r8process::FoundBall &b) {
    TBALL_BASIC_INFO info;
    info.fCenterX = float(b.x);
    info.fCenterY = float(b.y);
    info.fRadius = float(b.radius);
    return info;
}

/// Joins balls found in overlapping parts: of two balls closer than half the largest diameter, the one
/// lying wholly inside its part (then the rounder one) stays.
std::vector<r8process::FoundBall> joinBalls(std::vector<r8process::FoundBall> balls, double maxDiameter) {
    // Balls lying wholly inside their strip come first, and among those the higher score comes
    // first. stable_sort keeps strip order for full ties. The loop below keeps the first ball of
    // each cluster, so this order decides which ball survives.
    std::stable_sort(balls.begin(), balls.end(), [](const auto &a, const auto &b) {
        if (a.touchesBorder != b.touchesBorder) return !a.touchesBorder;
        return a.score > b.score;
    });
    std::vector<r8process::FoundBall> kept;
    for (const auto &b : balls) {
        // A ball is a duplicate when it lies within half the largest diameter of a ball already
        // kept. With maxDiameter 40, centres 15 px apart merge and centres 25 px apart do not.
        const bool duplicate = std::any_of(kept.begin(), kept.end(), [&](const auto &k) {
            return std::hypot(k.x - b.x, k.y - b.y) < 0.5 * maxDiameter;
        });
        if (!duplicate) kept.push_back(b);
    }
    // The final order is top to bottom, then left to right, whatever the strip or score.
    std::sort(kept.begin(), kept.end(),
              [](const auto &a, const auto &b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
    return kept;
}

// Gathers the arguments of every find-ball overload. The overloads differ only in region, marker
// flag, strip count and whether region records are filled.
struct SearchRequest {
    uint8_t *image;
    unsigned width, height, depth;
    const char *debugName;
    unsigned intensity, min1, min2, max1, max2;
    CRect region;
    int markerOnly;
    int bands;  // 1: one search of the region
};

FBResult search(const SearchRequest &q, TBallList &balls, std::vector<TFB_ROI_INFO> *regions) {
    const GreyView view = greyOf(q.image, q.width, q.height, q.depth);
    // The two minimum and two maximum diameters fold into one range: the smaller minimum and the
    // larger maximum. For example, minima 12 and 10 with maxima 30 and 36 search 10 to 36.
    const unsigned minD = std::min(q.min1, q.min2), maxD = std::max(q.max1, q.max2);
    cv::Rect roi;
    // Each of these gives ERROR without touching balls or regions: an unusable image, intensity
    // above 255, a zero maximum, an inverted range, or a region wholly outside the image.
    if (!view.ok || q.intensity > 255 || maxD == 0 || minD > maxD ||
        !clipRegion(q.region, q.width, q.height, roi)) {
        LOG(KtR8Process, Debug) << "find-ball: bad arguments";
        return ERROR;
    }
    r8process::FindParams params{int(q.intensity), int(minD), int(maxD), q.markerOnly != 0};
    // One threshold is computed over the whole clipped region and reused for every strip, so
    // splitting the search does not change what counts as bright.
    const int threshold = r8process::effectiveThreshold(view.grey, roi, params.intensity);

    std::vector<r8process::FoundBall> found;
    r8process::FindOutcome outcome = r8process::FindOutcome::NotFound;
    int blobs = 0;
    const int bands = std::clamp(q.bands, 1, kMaxBands);
    // Bands split the region along its width and overlap by a ball, so every ball lies wholly in one.
    const int step = (roi.width + bands - 1) / bands;
    for (int i = 0; i < bands; ++i) {
        int x0 = roi.x + i * step, x1 = std::min(roi.x + roi.width, x0 + step);
        // Each strip is widened by maxD on both sides and clamped to the region. With maxD 40, the
        // middle strip covers 294 to 708.
        if (bands > 1) x0 = std::max(roi.x, x0 - int(maxD)), x1 = std::min(roi.x + roi.width, x1 + int(maxD));
        // A strip left with no width after widening and clamping holds nothing and is skipped.
        if (x1 <= x0) continue;
        const cv::Rect part(x0, roi.y, x1 - x0, roi.height);
        r8process::FindResult r = r8process::findBalls(view.grey, part, params, threshold);
        blobs += r.blobCount;
        // If any one strip reports too many blobs, the whole search is TOO_MANY_BALLS, and no ball
        // is returned even from the other strips.
        if (r.outcome == r8process::FindOutcome::TooMany) outcome = r.outcome;
        found.insert(found.end(), r.balls.begin(), r.balls.end());
    }
    if (outcome != r8process::FindOutcome::TooMany) {
        // Overlapping strips find the same ball more than once; joinBalls leaves one entry per
        // ball.
        found = joinBalls(std::move(found), double(maxD));
        outcome = found.empty() ? r8process::FindOutcome::NotFound : r8process::FindOutcome::Found;
    } else {
        found.clear();
    }
    const FBResult result = resultOf(outcome, found.size());
    // Results are appended, so balls already in the caller's list stay.
    for (const auto &b : found)
        balls.push_back(recordOf(b));

    // Each call adds one record. It describes the clipped region, the threshold actually used and
    // the highest-scoring ball. With no balls, the best-ball fields keep their initial values.
    if (regions != nullptr) {
        TFB_ROI_INFO info;
        info.rcRoi = {roi.x, roi.y, roi.x + roi.width, roi.y + roi.height};
        info.nResult = result;
        info.nBallCount = int(found.size());
        info.nIntensity = threshold;
        info.nMinDiameter = int(minD);
        info.nMaxDiameter = int(maxD);
        info.nBlobCount = blobs;
        if (!found.empty()) {
            const auto best = std::max_element(
                found.begin(), found.end(), [](const auto &a, const auto &b) { return a.score < b.score; });
            info.fBestRadius = float(best->radius);
            info.fBestScore = float(best->score);
            info.fBestCenter[0] = float(best->x);
            info.fBestCenter[1] = float(best->y);
        }
        regions->push_back(info);
    }
    // A debug picture is written only for a non-empty name; a failed write is logged and does not
    // change the result.
    if (q.debugName != nullptr && q.debugName[0] != '\0' &&
        !r8process::writeFindBallPicture(q.debugName, view.grey, roi, found)) {
        LOG(KtR8Process, Warning) << "find-ball: cannot write the picture " << q.debugName;
    }
    return result;
}

// Every find-ball overload enters here, with ERROR handed to guarded as the value to return when
// search fails.
FBResult guardedSearch(const SearchRequest &q, TBallList &balls, std::vector<TFB_ROI_INFO> *regions) {
    return guarded("KtFindBall", ERROR, [&] { return search(q, balls, regions); });
}

}  // namespace

CKtR8ProcessHD::CKtR8ProcessHD() = default;
CKtR8ProcessHD::~CKtR8ProcessHD() = default;

// Without a calibration record nothing changes and 0 is returned. A missing correction factor
// resets the factors to zero, and a zero shot rate keeps the current one (1900 after
// construction). This is the only place m_bCalibrated is set, and the second rate is left alone.
int CKtR8ProcessHD::Initialize(TR8_PROCESS_INIT_PARAM *param) {
    if (param == nullptr || param->pCalParam == nullptr) return 0;
    std::lock_guard lock(m_mutex);
    m_calParam = *param->pCalParam;
    m_correction = param->pCorrectionFactor != nullptr ? *param->pCorrectionFactor : TCORRECTION_FACTOR{};
    if (param->nShotFps != 0) m_nShotFps = param->nShotFps;
    m_nBallType = param->nBallType;
    m_nClubDataMode = param->nClubDataMode;
    m_nFixedUnit = param->nFixedUnit;
    m_bCalibrated = true;
    return 1;
}

// Sets the rates only and leaves the calibration as it is. A zero shot rate is ignored, but any
// second rate is stored, 0 included.
int CKtR8ProcessHD::Initialize(unsigned shotFps, unsigned secondFps) {
    std::lock_guard lock(m_mutex);
    if (shotFps != 0) m_nShotFps = shotFps;
    m_nSecondFps = secondFps;
    return 1;
}

bool CKtR8ProcessHD::HasCalibration() const {
    std::lock_guard lock(m_mutex);
    return m_bCalibrated;
}

FBResult CKtR8ProcessHD::KtFindBall(uint8_t *image, unsigned width, unsigned height, unsigned depth,
                                    TBallList &balls, const char *debugName, unsigned intensity,
                                    unsigned minDiameter1, unsigned minDiameter2, unsigned maxDiameter1,
                                    unsigned maxDiameter2) {
    // Whole image (empty region), marker flag 0, one strip, no region records.
    return guardedSearch({image, width, height, depth, debugName, intensity, minDiameter1, minDiameter2,
                          maxDiameter1, maxDiameter2, CRect{}, 0, 1},
                         balls, nullptr);
}

FBResult CKtR8ProcessHD::KtFindBall(uint8_t *image, unsigned width, unsigned height, unsigned depth,
                                    TBallList &balls, const char *debugName, unsigned intensity,
                                    unsigned minDiameter1, unsigned minDiameter2, unsigned maxDiameter1,
                                    unsigned maxDiameter2, CRect region, int markerOnly) {
    // Same single-strip search, with the caller's region and marker flag.
    return guardedSearch({image, width, height, depth, debugName, intensity, minDiameter1, minDiameter2,
                          maxDiameter1, maxDiameter2, region, markerOnly, 1},
                         balls, nullptr);
}

FBResult CKtR8ProcessHD::KtFindBall(uint8_t *image, unsigned width, unsigned height, unsigned depth,
                                    TBallList &balls, const char *debugName, unsigned intensity,
                                    unsigned minDiameter1, unsigned minDiameter2, unsigned maxDiameter1,
                                    unsigned maxDiameter2, CRect region, int markerFlag,
                                    std::vector<TFB_ROI_INFO> *regions) {
    // Same as the region overload, and also appends one TFB_ROI_INFO to regions when regions is
    // not null.
    return guardedSearch({image, width, height, depth, debugName, intensity, minDiameter1, minDiameter2,
                          maxDiameter1, maxDiameter2, region, markerFlag, 1},
                         balls, regions);
}

FBResult CKtR8ProcessHD::KtDNCFindBall(uint8_t *image, unsigned width, unsigned height, unsigned depth,
                                       TBallList &balls, const char *debugName, unsigned intensity,
                                       unsigned minDiameter1, unsigned minDiameter2, unsigned maxDiameter1,
                                       unsigned maxDiameter2, CRect region, int markerOnly, int depthLevel) {
    // depthLevel is the strip count. Zero or negative means one strip, and search clamps values
    // above kMaxBands.
    return guardedSearch({image, width, height, depth, debugName, intensity, minDiameter1, minDiameter2,
                          maxDiameter1, maxDiameter2, region, markerOnly, std::max(1, depthLevel)},
                         balls, nullptr);
}

int CKtR8ProcessHD::GetOptimalThreshold(uint8_t *image, unsigned width, unsigned height, unsigned depth,
                                        TBALL_BASIC_INFO *ball, int lowest, int highest, int diameter,
                                        int &threshold) {
    return guarded("GetOptimalThreshold", 0, [&] {
        const GreyView view = greyOf(image, width, height, depth);
        // Only thresholds from 1 to 254 are tried, with lowest no greater than highest. Bad input
        // returns 0 and leaves threshold unchanged.
        if (!view.ok || ball == nullptr || diameter <= 0 || lowest > highest || lowest < 1 || highest > 254)
            return 0;
        // The box reaches one diameter around the ball's integer centre. A ball at (100.7, 50.2)
        // with diameter 20 gives (80, 30)-(121, 71), which is then clipped to the image.
        const CRect box{int(ball->fCenterX) - diameter, int(ball->fCenterY) - diameter,
                        int(ball->fCenterX) + diameter + 1, int(ball->fCenterY) + diameter + 1};
        cv::Rect roi;
        if (!clipRegion(box, width, height, roi)) return 0;
        // Found diameters from 70% to 130% of the given one are accepted, for example 14 to 26 for
        // diameter 20.
        const r8process::FindParams params{0, int(diameter * 0.7), int(std::ceil(diameter * 1.3)), false};
        // The middle of the longest run of thresholds that still find the ball there: the choice least
        // likely to lose it when the light changes a little.
        int bestFrom = 0, bestLen = 0, runFrom = 0, runLen = 0;
        for (int t = lowest; t <= highest; ++t) {
            const r8process::FindResult r = r8process::findBalls(view.grey, roi, params, t);
            const bool seen = std::any_of(r.balls.begin(), r.balls.end(), [&](const auto &b) {
                // The ball counts as seen only if a found ball lies within a quarter diameter of
                // the given centre, which is 5 px for diameter 20.
                return std::hypot(b.x - ball->fCenterX, b.y - ball->fCenterY) < 0.25 * diameter;
            });
            if (seen) {
                // Tracks the current run of consecutive thresholds that see the ball and keeps the
                // longest; on a tie the earlier run stays.
                if (runLen++ == 0) runFrom = t;
                if (runLen > bestLen) bestLen = runLen, bestFrom = runFrom;
            } else {
                runLen = 0;
            }
        }
        if (bestLen == 0) return 0;
        // Takes the middle of the run, rounding down. A run of 6 starting at 40 (40 to 45) gives
        // 40 + 5 / 2 = 42.
        threshold = bestFrom + (bestLen - 1) / 2;
        return 1;
    });
}

void CKtR8ProcessHD::CalculateThresholdAverage(int threshold, int &searchThreshold, float &movingThreshold) {
    // The search threshold follows the shot threshold half-way; the moving threshold is a slow average
    // of the shot thresholds this engine has seen.
    std::lock_guard lock(m_mutex);
    threshold = std::clamp(threshold, 0, 255);
    // A positive search threshold moves half-way to the new one, rounding up: 100 and 121 give
    // (100 + 121 + 1) / 2 = 111. A zero or negative search threshold simply takes the new value.
    searchThreshold =
        searchThreshold > 0 ? (std::clamp(searchThreshold, 0, 255) + threshold + 1) / 2 : threshold;
    // Weights the new value by 0.25: from 100, a threshold of 120 gives 105. A stored 0, as after
    // construction, restarts the average at the threshold. The value is shared by every caller of
    // this engine.
    m_fMovingThreshold =
        m_fMovingThreshold > 0.0f ? 0.75f * m_fMovingThreshold + 0.25f * float(threshold) : float(threshold);
    movingThreshold = m_fMovingThreshold;
}

ESHOT_PROCESS CKtR8ProcessHD::ProcessShotData(KtImage **, KtImage **, TBallList &, TBallList &, int,
                                              TSHOT_DEBUG_INFO *, void *, void *) {
    // Shot processing is not available in this engine yet: no shot is ever reported as measured.
    LOG(KtR8Process, Info) << "ProcessShotData: shot processing is not available";
    return SHOT_PROCESS_ERROR;
}

TSHOT_INFO CKtR8ProcessHD::GetShotInfo() {
    return TSHOT_INFO{};
}

int CKtR8ProcessHD::ProcessClubData(bool, std::list<KtImage *> *, TBallList *, bool, bool, ECLUB_TYPE,
                                    TCLUB_DEBUG_INFO **) {
    LOG(KtR8Process, Info) << "ProcessClubData: club processing is not available";
    return 0;
}

TCLUB_INFO CKtR8ProcessHD::GetClubInfo() {
    return TCLUB_INFO{};
}

void CKtR8ProcessHD::ChangeFPS(unsigned shotFps, unsigned secondFps) {
    std::lock_guard lock(m_mutex);
    if (shotFps != 0) m_nShotFps = shotFps;
    m_nSecondFps = secondFps;
}

void CKtR8ProcessHD::GetFPS(unsigned &shotFps, unsigned &secondFps) {
    std::lock_guard lock(m_mutex);
    shotFps = m_nShotFps;
    secondFps = m_nSecondFps;
}

void CKtR8ProcessHD::CheckMarker(KtImage *frame, const TBALL_BASIC_INFO &ball, int &result) {
    result = guarded("CheckMarker", 0, [&] {
        // Only single-channel frames with a positive radius are checked; anything else reports 0.
        if (frame == nullptr || frame->GetImage() == nullptr || frame->GetDepth() != 1 || ball.fRadius <= 0)
            return 0;
        // The frame's pixels are read in place, with rows taken as packed at width bytes.
        const cv::Mat grey(int(frame->GetHeight()), int(frame->GetWidth()), CV_8UC1, frame->GetImage());
        return r8process::discHasMarker(grey, ball.fCenterX, ball.fCenterY, ball.fRadius) ? 1 : 0;
    });
}

void CKtR8ProcessHD::Trans2DTo3D(CPoint *points, TCAL_PARAM *param, double *xyz, double &rate) {
    // rate is cleared first, so every early return reports 0. That includes null arguments and
    // rays that do not meet, and in those cases xyz is not written.
    rate = 0.0;
    if (points == nullptr || param == nullptr || xyz == nullptr) return;
    guardedVoid("Trans2DTo3D", [&] {
        cv::Mat K[2], R[2], C[2], p[2];
        CalSensorGeometry g[2];
        for (int k = 0; k < 2; ++k) {
            // The parameter block is the first 64 bytes of the record's sensor block.
            TCAMERA_INFO block{};
            static_assert(sizeof(TCAL_SENSOR_PARAM) <= sizeof(TCAMERA_INFO));
            // Only the TCAL_SENSOR_PARAM bytes are copied; the rest of the zero-initialised block
            // stays zero, and the static_assert checks that they fit.
            std::memcpy(&block, &param->sensor[k], sizeof(TCAL_SENSOR_PARAM));
            g[k] = CalSensorGeometryFromBlock(block);
            // These headers point into g[k], so g must stay alive until Coordinate2DTO3D returns.
            // The camera matrices are float, while the image points are double.
            K[k] = cv::Mat(3, 3, CV_32F, g[k].K);
            R[k] = cv::Mat(3, 3, CV_32F, g[k].R);
            C[k] = cv::Mat(3, 1, CV_32F, g[k].C);
            p[k] = (cv::Mat_<double>(3, 1) << points[k].x, points[k].y, 1.0);
        }
        cv::Mat X;
        float error = 0.0f;
        // Sensor 0 pairs with points[0] and sensor 1 with points[1]; X is then read as three
        // doubles.
        if (!PictoCore::Coordinate2DTO3D(K[0], R[0], C[0], p[0], K[1], R[1], C[1], p[1], X, error)) {
            LOG(KtR8Process, Debug) << "Trans2DTo3D: the rays do not meet";
            return;
        }
        for (int i = 0; i < 3; ++i)
            xyz[i] = X.at<double>(i);
        rate = error;  // the gap between the two rays, millimetres
    });
}

// Returns the engine's own m_clubInfo rather than a new allocation, so every call gives the same
// pointer, valid as long as the engine.
TCLUB_INFO *CKtR8ProcessHD::AllocateClubInfoStructure() {
    return &m_clubInfo;
}

int CKtR8ProcessHD::ExtractPointInfoImpl(const KtImage &, int, std::vector<CPointF> &, double) {
    // Marker point extraction is not available in this engine yet: no points.
    return 0;
}
