// ClubTracker: finds the club shaft and head in the two sensors' swing images of one shot.
#pragma once

#include <string>
#include <vector>

#include "clubsight/candidate_area_image.h"
#include "clubsight/club_image.h"
#include "clubsight/club_spin_axis_3d.h"
#include "clubsight/club_tracker_result.h"
#include "clubsight/club_tracker_setting.h"
#include "clubsight/preprocessed_image.h"
#include "shared/export.h"

/// The club tracker. A host creates one, gives it a setting and calls Find with the swing images of both
/// sensors (sensor 1 uses `masterCalibration`, sensor 2 `slaveCalibration`). Operations return 1 for
/// success and 0 for failure; nothing throws.
///
/// The outside host builds against this exact class: its virtual operations keep their order (destructor,
/// SetTrackerSetting, Find, FindbyTemplate) and its two fields follow the virtual table in the open, so
/// the class has no implementation pointer.
///
/// Thread contract: one operation at a time per tracker (Find writes `referencePoint`); separate trackers
/// may run on separate threads. The log callback is called only on the thread that called the operation.
class QS_EXPORT ClubTracker {
public:
    /// The setting's defaults; `referencePoint` zero.
    ClubTracker();
    explicit ClubTracker(const ClubTrackerSetting &setting);
    /// Copies the setting (log callback and user pointer included) and `referencePoint`.
    ClubTracker(const ClubTracker &other);
    ClubTracker &operator=(const ClubTracker &other);
    /// Releases nothing: the tracker owns no resources between calls.
    virtual ~ClubTracker();

    /// Replaces the whole setting from the next call on; `referencePoint` stays. Returns 1.
    virtual int SetTrackerSetting(ClubTrackerSetting setting);
    /// The tracking pipeline over sensor 1's and sensor 2's images, each list in capture order without
    /// null entries; the caller keeps the images. `result` is zeroed by the caller. `timeLimit` is in
    /// seconds, 0 for none. Returns 1 when the pipeline ran to an end (read `clubHeadSpeed`, 0 meaning no
    /// speed) and 0 when the input cannot be processed.
    virtual int Find(std::vector<ClubImage *> cam1, std::vector<ClubImage *> cam2, ClubTrackerResult &result,
                     unsigned timeLimit);
    /// Club head speed (millimetres per microsecond) by template matching of the head.
    virtual int FindbyTemplate(std::vector<ClubImage *> cam1, std::vector<ClubImage *> cam2,
                               double &clubHeadSpeed);

    ClubTrackerSetting setting;
    /// The resting ball's world position, found by the swing-axis stage of Find and read by the later
    /// stages of the same call; zero after construction.
    double referencePoint[3] = {0.0, 0.0, 0.0};

protected:
    // The stages of Find. Exported with the class; only the tracker and its tests call them.

    /// Grey, region-cropped (the setting's region, clipped to the image) and 3 x 3 median-filtered copy of
    /// `input`, with its metadata. 0 for a null record or an image that cannot be read (then the output
    /// keeps an empty matrix and its metadata).
    int Preprocessing(const ClubImage *input, PreprocessedImage *output) const;
    /// Appends one new candidate area per image, in order: the pixels that differ from both an earlier
    /// and a later image of the same kind (size and origin) by more than the setting's interval, with
    /// exposure jumps compensated and the resting ball blacked out. The caller owns the new areas.
    /// Returns 1; 0 only when memory runs out (the areas made so far stay appended).
    int FindCandidateArea(std::vector<PreprocessedImage *> images,
                          std::vector<CandidateAreaImage *> &areas) const;
    /// The Hough vote threshold of an area: its larger extent above or below the ball, in rows, divided
    /// by `factor`. 0 for a null area or a factor that is not positive.
    int GetLineThreshold(const CandidateAreaImage *area, float factor) const;
    /// Appends the area's shaft-line candidates (full-frame pixels, none within 22.5 degrees of
    /// horizontal) to its `lines`, which it never clears. 0 for a null area or a threshold below 1.
    int ExtractCandidates(CandidateAreaImage *area, int threshold) const;
    /// Measures the thickest blob of the area's mask: `size` becomes twice the number of 5 x 5 erosions
    /// after which it vanishes, the area's driver-head centre the median of its core. A mask with more
    /// than three quarters set leaves both as they are. Touches only `area` and `size`, so separate areas
    /// may be measured on parallel threads. 0 for a null area.
    int ExtractDriverHeadArea(CandidateAreaImage *area, int &size) const;
    /// Blacks out a disc of radius `size` at the area's driver-head centre. 0 for a null area or a
    /// negative size.
    int DeleteDriverHeadArea(CandidateAreaImage *area, int size) const;

    /// The swing's pivot from the shaft lines of both sensors' areas (entry k of both lists is frame k):
    /// the least-squares common point of the four shaft planes of every quad of lines over every pair of
    /// frames, kept within bounds of the ball, supported by the other frames and refitted over them. Also
    /// writes the resting ball's world position into `referencePoint` (from the first frame that knows
    /// it in both sensors before impact). Returns 1 with `axis` written, or 0 with `axis` untouched.
    int FindClubSpinAxis(std::vector<CandidateAreaImage *> cam1, std::vector<CandidateAreaImage *> cam2,
                         ClubSpinAxis3D &axis);
    /// Replaces every candidate's inliers: its own two frames, and each other frame whose closest line
    /// of each sensor passes within 10 millimetres of the candidate's pivot. One candidate per parallel
    /// task. Returns 1.
    int SelectSpinAxisInliers(std::vector<CandidateAreaImage *> cam1, std::vector<CandidateAreaImage *> cam2,
                              std::vector<ClubSpinAxis3D> &candidates);
    /// From the axis's inliers: the shaft directions, the swing-plane normal (`axisDirection`, which must
    /// dominate the setting's `axisDirectionIndex`), the heads on the circle about the pivot through the
    /// ball, and the head's rate and club head speed (HeadAngularRate). Rebuilds `result`'s image entries
    /// (sensor 1's, then sensor 2's) as annotated colour copies of the areas' masks; a used sensor-1
    /// entry's `headPosition` is the 3D head, a used sensor-2 entry's the last head's image point
    /// (x, y, 1). Returns 1, or 0 when `referencePoint` is zero (result untouched), with fewer than two
    /// inliers or a normal off the axis (entries rebuilt).
    int FindShaftAndHead(std::vector<CandidateAreaImage *> cam1, std::vector<CandidateAreaImage *> cam2,
                         ClubSpinAxis3D axis, ClubTrackerResult &result);

    /// Hands one line to the log callback when one is set.
    void Log(const std::string &line) const;
};
