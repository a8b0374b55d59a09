// The tracker object: construction, copying, the setting and the log callback.
#include "clubsight/club_tracker.h"

#include "guarded.h"

ClubTracker::ClubTracker() = default;
ClubTracker::ClubTracker(const ClubTrackerSetting &s) : setting(s) {}
ClubTracker::ClubTracker(const ClubTracker &other) = default;
ClubTracker &ClubTracker::operator=(const ClubTracker &other) = default;
ClubTracker::~ClubTracker() = default;

int ClubTracker::SetTrackerSetting(ClubTrackerSetting s) {
    setting = s;
    return 1;
}

int ClubTracker::Find(std::vector<ClubImage *> cam1, std::vector<ClubImage *> cam2, ClubTrackerResult &result,
                      unsigned timeLimit) {
    Log("ClubTracker::Find start");
    // TODO: the tracking pipeline (pairing by time stamp, the stages, the swing axis, shaft and head, the
    // head's rate and the template fallback). Until it lands every input counts as not processable: 0, and
    // the result stays untouched.
    return 0;
}

int ClubTracker::FindbyTemplate(std::vector<ClubImage *> cam1, std::vector<ClubImage *> cam2,
                                double &clubHeadSpeed) {
    // TODO: club head speed by template matching of the head. Until it lands no speed is written: 0.
    return 0;
}

void ClubTracker::Log(const std::string &line) const {
    if (!setting.logFunc) return;
    // The callback is the host's: whatever it throws stays on this side of the tracker's interface.
    clubsight::guarded("log callback", 0, [&] {
        setting.logFunc(line, setting.logUserData);
        return 1;
    });
}
