// Tests reach the tracker's stage operations through a subclass that makes them public.
#pragma once

#include <memory>
#include <vector>

#include "clubsight/club_tracker.h"

namespace clubtest {

class TrackerProbe : public ClubTracker {
public:
    using ClubTracker::ClubTracker;
    using ClubTracker::DeleteDriverHeadArea;
    using ClubTracker::ExtractCandidates;
    using ClubTracker::ExtractDriverHeadArea;
    using ClubTracker::FindCandidateArea;
    using ClubTracker::GetLineThreshold;
    using ClubTracker::Preprocessing;
};

/// Candidate areas that free themselves.
struct Areas {
    std::vector<CandidateAreaImage *> list;
    Areas() = default;
    Areas(const Areas &) = delete;
    ~Areas() {
        for (CandidateAreaImage *a : list)
            delete a;
    }
};

}  // namespace clubtest
