// The front stages over a rendered swing of the scene kit: both sensors' images preprocessed, their
// candidate areas and line candidates, held until the object goes.
#pragma once

#include <vector>

#include "lmscene/scene.h"
#include "lmscene/swing_images.h"
#include "swing_fixture.h"

namespace clubtest {

/// A tracker set up with the scene's rig, its stages open to tests and benchmarks.
class SwingTracker : public Probe {
public:
    using ClubTracker::ExtractCandidates;
    using ClubTracker::FindCandidateArea;
    using ClubTracker::GetLineThreshold;
    using ClubTracker::Preprocessing;
    using Probe::Probe;
};

struct SwingFront {
    SwingTracker tracker;
    std::vector<CandidateAreaImage *> areas[2];

    /// With `truthLines` the lines are one of the shaft's rendered outlines per image instead of the line
    /// stage's.
    SwingFront(const lmscene::Scene &scene, bool truthLines = false) : tracker(settingFor(scene.spec().rig)) {
        lmscene::SwingImages swing(scene);
        for (int s = 0; s < 2; ++s) {
            std::vector<PreprocessedImage> pre(swing.images(s).size());
            std::vector<PreprocessedImage *> pointers;
            for (size_t i = 0; i < pre.size(); ++i) {
                tracker.Preprocessing(swing.images(s)[i], &pre[i]);
                pointers.push_back(&pre[i]);
            }
            tracker.FindCandidateArea(pointers, areas[s]);
            for (size_t i = 0; i < areas[s].size(); ++i) {
                CandidateAreaImage *a = areas[s][i];
                if (!truthLines) {
                    tracker.ExtractCandidates(a, tracker.GetLineThreshold(a, 4.5f));
                    continue;
                }
                // One outline per image, as a mask's cleaner edge would give it.
                const lmscene::ShaftTruth &t = swing.frames(s)[i].truth.shaft;
                if (t.present) a->lines.emplace_back(float(t.edges[0].rho), float(t.edges[0].theta));
            }
        }
    }
    SwingFront(const SwingFront &) = delete;
    SwingFront &operator=(const SwingFront &) = delete;
    ~SwingFront() {
        for (auto &list : areas)
            for (CandidateAreaImage *a : list)
                delete a;
    }

    /// The quads the swing-axis search tries: the products of the four line counts over every frame pair.
    size_t quadCount() const {
        size_t n = 0;
        for (size_t i = 0; i < areas[0].size(); ++i)
            for (size_t j = i + 1; j < areas[0].size(); ++j)
                n += areas[0][i]->lines.size() * areas[0][j]->lines.size() * areas[1][i]->lines.size() *
                     areas[1][j]->lines.size();
        return n;
    }
};

}  // namespace clubtest
