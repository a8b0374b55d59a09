// The head's angular rate about the pivot between consecutive inlier images, its outliers, and the club
// head speed of the latest pair before impact.
#include "clubsight/head_rate.h"

#include <algorithm>
#include <cmath>

namespace clubsight {

namespace {

const CandidateAreaImage *area(const std::vector<CandidateAreaImage *> &areas, int index) {
    return index >= 0 && size_t(index) < areas.size() ? areas[size_t(index)] : nullptr;
}

}  // namespace

void HeadAngularRate(const std::vector<cv::Vec3d> &heads, const std::vector<SpinAxisInlier> &inliers,
                     const cv::Vec3d &pivot, double radiusMm, const std::vector<CandidateAreaImage *> &cam1,
                     const std::vector<CandidateAreaImage *> &cam2, ClubTrackerResult &result) {
    const size_t m = std::min(heads.size(), inliers.size());
    // One rate per measured pair k (inliers k − 1 and k). Pairs that are not measured leave a gap rather
    // than shifting the later rates onto the wrong images.
    struct Rate {
        size_t pair;
        double value;
    };
    std::vector<Rate> rates;
    for (size_t j = 1; j < m; ++j) {
        const int a = inliers[j - 1].imageIndex, b = inliers[j].imageIndex;
        const CandidateAreaImage *a1 = area(cam1, a), *b1 = area(cam1, b), *b2 = area(cam2, b);
        if (!a1 || !b1 || !b2 || b1->afterImpact == 1 || b2->afterImpact == 1) continue;
        // Signed 64-bit time: equal or backward stamps measure nothing; a carry out of the low 32 bits is
        // just a later time.
        const int64_t dt = b1->timeStamp - a1->timeStamp;
        if (dt <= 0) continue;
        const cv::Vec3d A = heads[j - 1] - pivot, B = heads[j] - pivot;
        const double lengthA = cv::norm(A), lengthB = cv::norm(B), E = cv::norm(B - A);
        const double cosine = (lengthB * lengthB + lengthA * lengthA - E * E) / (lengthA * 2.0 * lengthB);
        // Rounding can push the law of cosines just past ±1.
        const double angle = std::acos(std::clamp(cosine, -1.0, 1.0));
        const double rate = angle / double(dt);
        if (!std::isfinite(cosine) || !std::isfinite(rate)) continue;
        rates.push_back({j, rate});
    }
    if (rates.empty()) return;

    const double n = double(rates.size());
    double sum = 0.0;
    for (const Rate &r : rates)
        sum += r.value;
    const double mean = sum / n;
    // The deviation from the deviations themselves: equal rates give a deviation of their rounding, not
    // a square root of a difference that cancels to zero or below.
    double spread = 0.0;
    for (const Rate &r : rates)
        spread += (r.value - mean) * (r.value - mean);
    const double sd = std::sqrt(spread / n);
    for (Rate &r : rates)
        if (std::abs(r.value - mean) > 2.0 * sd) r.value = 0.0;

    for (size_t k = m - 1; k >= 1; --k) {
        const auto found =
            std::find_if(rates.begin(), rates.end(), [k](const Rate &r) { return r.pair == k; });
        if (found == rates.end()) continue;
        const int last = inliers[k].imageIndex;
        const CandidateAreaImage *l1 = area(cam1, last), *l2 = area(cam2, last);
        if (k != 1 && !(l1 && l2 && l1->afterImpact == 0 && l2->afterImpact == 0)) continue;
        double r = found->value;
        if (r == 0.0) {
            double kept = 0.0;
            int count = 0;
            for (const Rate &other : rates)
                if (other.value != 0.0) {
                    kept += other.value;
                    ++count;
                }
            r = count > 0 ? kept / count : 0.0;
        }
        const double speed = r * radiusMm;
        if (!std::isfinite(speed)) return;
        result.clubHeadSpeed = speed;
        result.angularVelocity = float(r);
        result.radius = float(radiusMm);
        result.previousImageIndex = inliers[k - 1].imageIndex;
        result.lastImageIndex = last;
        return;
    }
}

}  // namespace clubsight
