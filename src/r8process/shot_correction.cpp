// Choosing the ball to use: the ready-search history and the shot images' ball tracks.
#include <algorithm>
#include <cmath>
#include <optional>

#include "engine_common.h"
#include "r8process/kt_r8_process_hd.h"

namespace {

constexpr size_t kHistoryLength = 32;  // entries of the move history the engine keeps

bool usable(const TBALL_BASIC_INFO &b) {
    return b.fRadius > 0.0f && (b.fCenterX != 0.0f || b.fCenterY != 0.0f);
}

double distance(const TBALL_BASIC_INFO &a, const TBALL_BASIC_INFO &b) {
    return std::hypot(double(a.fCenterX) - b.fCenterX, double(a.fCenterY) - b.fCenterY);
}

/// A straight track through the shot images: centre = a + b · index per axis.
struct Track {
    double ax = 0, bx = 0, ay = 0, by = 0;
    double x(int i) const { return ax + bx * i; }
    double y(int i) const { return ay + by * i; }
};

struct Observation {
    int index;
    TBALL_BASIC_INFO ball;
};

std::optional<Track> fitTrack(const std::vector<Observation> &obs) {
    if (obs.size() < 2) return std::nullopt;
    double si = 0, sii = 0, sx = 0, sy = 0, six = 0, siy = 0;
    for (const auto &o : obs) {
        si += o.index, sii += double(o.index) * o.index;
        sx += o.ball.fCenterX, sy += o.ball.fCenterY;
        six += o.index * double(o.ball.fCenterX), siy += o.index * double(o.ball.fCenterY);
    }
    const double n = double(obs.size()), det = n * sii - si * si;
    if (std::abs(det) < 1e-12) return std::nullopt;
    Track t;
    t.bx = (n * six - si * sx) / det, t.ax = (sx - t.bx * si) / n;
    t.by = (n * siy - si * sy) / det, t.ay = (sy - t.by * si) / n;
    return t;
}

double tolerance(const TBALL_BASIC_INFO &b) {
    return std::max(4.0, 0.5 * b.fRadius);
}

}  // namespace

int CKtR8ProcessHD::GetLastMoveBallPos(TBallList &history, TBallList &found, TBALL_BASIC_INFO &out) {
    return r8process::guarded("GetLastMoveBallPos", 0, [&] {
        // The ball to use is the one nearest to where the last chosen ball was; with no history, the first
        // ball found. The choice is appended to the history, which keeps its newest entries.
        const TBALL_BASIC_INFO *choice = nullptr;
        for (const TBALL_BASIC_INFO &b : found) {
            if (!usable(b)) continue;
            if (choice == nullptr ||
                (!history.empty() && distance(b, history.back()) < distance(*choice, history.back())))
                choice = &b;
        }
        if (choice == nullptr) return 0;
        out = *choice;
        history.push_back(out);
        if (history.size() > kHistoryLength) history.erase(history.begin(), history.end() - kHistoryLength);
        return 1;
    });
}

int CKtR8ProcessHD::ShotDataCorrection(TBallList *lists, TBallList &result, int count) {
    return r8process::guarded("ShotDataCorrection", 0, [&] {
        result.clear();
        if (lists == nullptr || count <= 0) return 0;
        result.assign(size_t(count), TBALL_BASIC_INFO{});
        // Entry 0 is the ready ball as it was given.
        if (!lists[0].empty()) result[0] = lists[0].front();
        // The flying ball moves along a nearly straight track from image to image. Take the track that the
        // most images agree with (every pair of balls from two images proposes one), then per image the
        // ball on it; an image without a ball near the track gets a zeroed entry.
        std::vector<Observation> all;
        for (int i = 1; i < count; ++i)
            for (const auto &b : lists[i])
                if (usable(b)) all.push_back({i, b});
        std::vector<Observation> best;
        for (size_t p = 0; p < all.size(); ++p)
            for (size_t q = p + 1; q < all.size(); ++q) {
                if (all[p].index == all[q].index) continue;
                const auto track = fitTrack({all[p], all[q]});
                if (!track) continue;
                std::vector<Observation> inliers;
                for (int i = 1; i < count; ++i) {
                    const Observation *nearest = nullptr;
                    double nearestDistance = 0;
                    for (const auto &o : all) {
                        if (o.index != i) continue;
                        const double d =
                            std::hypot(o.ball.fCenterX - track->x(i), o.ball.fCenterY - track->y(i));
                        if (d < tolerance(o.ball) && (nearest == nullptr || d < nearestDistance))
                            nearest = &o, nearestDistance = d;
                    }
                    if (nearest != nullptr) inliers.push_back(*nearest);
                }
                if (inliers.size() > best.size()) best = std::move(inliers);
            }
        if (best.empty() && all.size() == 1) best = all;  // a single ball has nothing to disagree with
        for (const auto &o : best)
            result[size_t(o.index)] = o.ball;
        return best.empty() ? 0 : 1;
    });
}

void CKtR8ProcessHD::CompensateFindBallResults(KtImage **, KtImage **, TBallList *primaryLists,
                                               TBallList *secondaryLists, int count) {
    // The same ball can come out of a search twice (overlapping regions): keep the first of balls closer
    // than their radius.
    r8process::guardedVoid("CompensateFindBallResults", [&] {
        for (TBallList *lists : {primaryLists, secondaryLists}) {
            if (lists == nullptr) continue;
            for (int i = 0; i < count; ++i) {
                TBallList kept;
                for (const auto &b : lists[i]) {
                    const bool duplicate = std::any_of(kept.begin(), kept.end(), [&](const auto &k) {
                        return usable(k) && usable(b) && distance(k, b) < std::max(k.fRadius, b.fRadius);
                    });
                    if (!duplicate) kept.push_back(b);
                }
                lists[i] = std::move(kept);
            }
        }
    });
}
