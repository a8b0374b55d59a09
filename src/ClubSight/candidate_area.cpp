// Candidate areas: each image's motion mask against an earlier and a later image of its kind, with
// exposure jumps compensated and the resting ball blacked out.
#include <array>
#include <cmath>
#include <limits>
#include <memory>

#include <opencv2/core/hal/intrin.hpp>

#include "clubsight/club_tracker.h"
#include "guarded.h"
#include "image_metadata.h"
#include "mask_drawing.h"

namespace {

bool usable(const PreprocessedImage *p) {
    return p && !p->image.empty() && p->image.type() == CV_8UC1;
}

/// Images are compared only with images of the same kind: the same size at the same place on the sensor.
bool sameKind(const PreprocessedImage &a, const PreprocessedImage &b) {
    return a.image.rows == b.image.rows && a.image.cols == b.image.cols && a.originX == b.originX &&
           a.originY == b.originY;
}

/// later − earlier, saturated instead of overflowing.
int64_t timeDistance(int64_t later, int64_t earlier) {
    int64_t d;
    if (__builtin_sub_overflow(later, earlier, &d))
        d = later > earlier ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    return d;
}

/// 255 where the current image differs by more than 1 from both references, else 0; the number of set
/// pixels. One pass over the three images in OpenCV's vector registers.
uint64_t motionMask(const cv::Mat &current, const cv::Mat &previous, const cv::Mat &next, cv::Mat &mask) {
    mask.create(current.size(), CV_8UC1);
    for (int y = 0; y < current.rows; ++y) {
        const uint8_t *c = current.ptr<uint8_t>(y), *p = previous.ptr<uint8_t>(y), *n = next.ptr<uint8_t>(y);
        uint8_t *m = mask.ptr<uint8_t>(y);
        int x = 0;
#if CV_SIMD
        const cv::v_uint8 one = cv::vx_setall_u8(1);
        for (; x + cv::v_uint8::nlanes <= current.cols; x += cv::v_uint8::nlanes) {
            const cv::v_uint8 vc = cv::vx_load(c + x);
            cv::v_store(m + x, (cv::v_absdiff(vc, cv::vx_load(p + x)) > one) &
                                   (cv::v_absdiff(vc, cv::vx_load(n + x)) > one));
        }
#endif
        for (; x < current.cols; ++x) {
            const int dp = int(c[x]) - int(p[x]), dn = int(c[x]) - int(n[x]);
            m[x] = uint8_t(-int((dp > 1 || dp < -1) & (dn > 1 || dn < -1)));
        }
    }
    return uint64_t(cv::countNonZero(mask));
}

/// The smallest grey level at which the running count of the histogram exceeds half the pixels.
int histogramMedian(const std::array<uint32_t, 256> &hist, uint64_t pixels) {
    const uint64_t half = pixels / 2;
    uint64_t running = 0;
    for (int g = 0; g < 256; ++g) {
        running += hist[g];
        if (running > half) return g;
    }
    return 255;
}

}  // namespace

int ClubTracker::FindCandidateArea(std::vector<PreprocessedImage *> images,
                                   std::vector<CandidateAreaImage *> &areas) const {
    return clubsight::guarded("FindCandidateArea", 0, [&] {
        for (size_t i = 0; i < images.size(); ++i) {
            auto area = std::make_unique<CandidateAreaImage>();
            const PreprocessedImage *cur = images[i];
            // An image that failed preprocessing has no motion: its mask stays empty.
            if (usable(cur)) {
                auto interval = [&](const PreprocessedImage &a, const PreprocessedImage &b) {
                    return a.afterImpact == 0 && b.afterImpact == 0 ? setting.timeStampIntervalBeforeImpact
                                                                    : setting.timeStampIntervalAfterImpact;
                };
                // A reference must be truly earlier (later) by more than the interval: the distance is
                // signed, so a time stamp that goes backwards never qualifies.
                auto qualifies = [&](const PreprocessedImage &later, const PreprocessedImage &earlier) {
                    const int64_t d = timeDistance(later.timeStamp, earlier.timeStamp);
                    return d > 0 && d > interval(later, earlier);
                };
                auto kin = [&](size_t j) { return usable(images[j]) && sameKind(*cur, *images[j]); };
                const PreprocessedImage *prev = nullptr, *next = nullptr;
                for (size_t j = i; j-- > 0 && !prev;)
                    if (kin(j) && qualifies(*cur, *images[j])) prev = images[j];
                for (size_t j = i + 1; j < images.size() && !next; ++j)
                    if (kin(j) && qualifies(*images[j], *cur)) next = images[j];
                // Without one, the last (first) image of the kind stands in; it may be the image itself.
                for (size_t j = images.size(); j-- > 0 && !prev;)
                    if (kin(j)) prev = images[j];
                for (size_t j = 0; j < images.size() && !next; ++j)
                    if (kin(j)) next = images[j];

                const cv::Mat &c = cur->image;
                const float limit = 0.75f * float(c.rows) * float(c.cols);
                uint64_t changed = motionMask(c, prev->image, next->image, area->image);
                if (float(uint32_t(changed)) > limit) {
                    // Most of the frame changed: the exposure jumped. Scale both references by the ratio of
                    // the median grey levels and compare again.
                    std::array<uint32_t, 256> histCur{}, histPrev{};
                    for (int y = 0; y < c.rows; ++y) {
                        const uint8_t *a = c.ptr<uint8_t>(y), *b = prev->image.ptr<uint8_t>(y);
                        for (int x = 0; x < c.cols; ++x) {
                            ++histCur[a[x]];
                            ++histPrev[b[x]];
                        }
                    }
                    const uint64_t pixels = uint64_t(c.rows) * uint64_t(c.cols);
                    const int medianPrev = histogramMedian(histPrev, pixels);
                    // A black reference gives no gain to scale by: the frame stays taken for a jump.
                    if (medianPrev > 0) {
                        const float gain = float(histogramMedian(histCur, pixels)) / float(medianPrev);
                        cv::Mat scaledPrev, scaledNext;
                        prev->image.convertTo(scaledPrev, CV_8U, gain);
                        next->image.convertTo(scaledNext, CV_8U, gain);
                        changed = motionMask(c, scaledPrev, scaledNext, area->image);
                    }
                    if (medianPrev == 0 || float(uint32_t(changed)) > limit) area->image.setTo(0);
                }
                clubsight::copyMetadata(*cur, *area);
                // The resting ball is never taken for the club.
                if (area->ballRadius > 0.0f)
                    clubsight::blackOutDisc(area->image, std::round(double(area->ballX)),
                                            std::round(double(area->ballY)),
                                            std::trunc(double(area->ballRadius)));
            } else if (cur) {
                clubsight::copyMetadata(*cur, *area);
            }
            areas.push_back(area.get());
            area.release();
        }
        return 1;
    });
}
