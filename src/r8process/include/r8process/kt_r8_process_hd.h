// CKtR8ProcessHD: the processing engine behind IKtR8Process.
//
// Every operation works on an engine that was never initialised, and every one may be called from any
// thread at the same time as the others: the find-ball family keeps no state, and what the engine does
// keep (calibration, frame rates, threshold average) sits behind one mutex. Nothing throws out of an
// operation; failures are return values.
//
// Data files (below GetPreDefinedPath kind 1, the "Tools/" folder):
//  - brightness data "BrightnessData_<PRIMARY|SECONDARY>_<DEFAULT|RIGHT|LEFT>.dat": a small record with a
//    smooth model of the sensor's flat field, expanded to one gain a pixel of the full 1280 x 1024 frame
//    when loaded;
//  - background pictures "CalImg/CleanedMatImage_LEFT.bmp" (primary) and "CalImg/CleanedMatImage_RIGHT.bmp"
//    (secondary), the calibration tool's clean mat pictures; missing pictures leave the caller's buffer as
//    it was.
// Shot and club processing are not available yet: ProcessShotData returns SHOT_PROCESS_ERROR and
// ProcessClubData 0, and GetShotInfo and GetClubInfo return zeroed records.
#pragma once

#include <mutex>

#include "shared/export.h"
#include "shared/kt_r8_process.h"

class QS_EXPORT CKtR8ProcessHD : public IKtR8Process {
public:
    /// Size of the full sensor frame that brightness maps and backgrounds cover.
    static constexpr unsigned kFrameWidth = 1280;
    static constexpr unsigned kFrameHeight = 1024;

    CKtR8ProcessHD();
    ~CKtR8ProcessHD() override;
    CKtR8ProcessHD(const CKtR8ProcessHD &) = delete;
    CKtR8ProcessHD &operator=(const CKtR8ProcessHD &) = delete;

    int Initialize(TR8_PROCESS_INIT_PARAM *param) override;
    int Initialize(unsigned shotFps, unsigned secondFps) override;

    FBResult KtFindBall(uint8_t *image, unsigned width, unsigned height, unsigned depth, TBallList &balls,
                        const char *debugName, unsigned intensity, unsigned minDiameter1,
                        unsigned minDiameter2, unsigned maxDiameter1, unsigned maxDiameter2) override;
    FBResult KtFindBall(uint8_t *image, unsigned width, unsigned height, unsigned depth, TBallList &balls,
                        const char *debugName, unsigned intensity, unsigned minDiameter1,
                        unsigned minDiameter2, unsigned maxDiameter1, unsigned maxDiameter2, CRect region,
                        int markerOnly) override;
    FBResult KtFindBall(uint8_t *image, unsigned width, unsigned height, unsigned depth, TBallList &balls,
                        const char *debugName, unsigned intensity, unsigned minDiameter1,
                        unsigned minDiameter2, unsigned maxDiameter1, unsigned maxDiameter2, CRect region,
                        int markerFlag, std::vector<TFB_ROI_INFO> *regions) override;
    FBResult KtDNCFindBall(uint8_t *image, unsigned width, unsigned height, unsigned depth, TBallList &balls,
                           const char *debugName, unsigned intensity, unsigned minDiameter1,
                           unsigned minDiameter2, unsigned maxDiameter1, unsigned maxDiameter2, CRect region,
                           int markerOnly, int depthLevel) override;

    int GetOptimalThreshold(uint8_t *image, unsigned width, unsigned height, unsigned depth,
                            TBALL_BASIC_INFO *ball, int lowest, int highest, int diameter,
                            int &threshold) override;
    void CalculateThresholdAverage(int threshold, int &searchThreshold, float &movingThreshold) override;
    int GetLastMoveBallPos(TBallList &history, TBallList &found, TBALL_BASIC_INFO &out) override;

    ESHOT_PROCESS ProcessShotData(KtImage **primaryImages, KtImage **secondaryImages, TBallList &primaryBalls,
                                  TBallList &secondaryBalls, int sensorCount, TSHOT_DEBUG_INFO *debug,
                                  void *reserved1, void *reserved2) override;
    TSHOT_INFO GetShotInfo() override;
    int ProcessClubData(bool fixedUnit, std::list<KtImage *> *imageLists, TBallList *ballLists, bool reserved,
                        bool rightHanded, ECLUB_TYPE clubType, TCLUB_DEBUG_INFO **clubDebug) override;
    TCLUB_INFO GetClubInfo() override;

    int LoadBrightnessData(double **buffer, unsigned size, ECAM_POS sensor, ECAM_HAND_TYPE hand) override;
    int IsBrightnessDataFileExist(ECAM_POS sensor, ECAM_HAND_TYPE hand) override;
    void AdjustBrightness(uint8_t *image, unsigned width, unsigned height, unsigned depth, unsigned x,
                          unsigned y, const double *data) override;
    int LoadBackgroundImage(uint8_t *buffer, unsigned size, ECAM_POS sensor, ECAM_HAND_TYPE hand) override;
    void BackgroundSubtraction(uint8_t *image, const uint8_t *background, uint8_t *out, unsigned x,
                               unsigned y, unsigned width, unsigned height) override;

    void ChangeFPS(unsigned shotFps, unsigned secondFps) override;
    void GetFPS(unsigned &shotFps, unsigned &secondFps) override;
    int ShotDataCorrection(TBallList *lists, TBallList &result, int count) override;
    KtImage *PrintDebugCorrectionShotData(TBallList *lists, int count, TBallList &corrected, const char *path,
                                          int sensorPos) override;
    void GetPreDefinedPath(char *buffer, int kind) override;
    int IsClubReflection(KtImage *image, const TBALL_BASIC_INFO &ball, double ratio) override;
    void CheckMarker(KtImage *frame, const TBALL_BASIC_INFO &ball, int &result) override;
    void Trans2DTo3D(CPoint *points, TCAL_PARAM *param, double *xyz, double &rate) override;
    void AdaptiveHistogramEqualization(KtImage &image, double clipLimit, double gamma) override;
    void AutoAdjustPoisson(const KtImage &source, KtImage &destination) override;
    TCLUB_INFO *AllocateClubInfoStructure() override;
    void CompensateFindBallResults(KtImage **primaryImages, KtImage **secondaryImages,
                                   TBallList *primaryLists, TBallList *secondaryLists, int count) override;

    double GetGainForBrightnessAdjust(const TBRIGHTNESS_INFO *records, unsigned width,
                                      unsigned height) override;
    void AdjustGain(uint8_t *image, unsigned width, unsigned height, unsigned depth,
                    const TBRIGHTNESS_INFO *records, double gain) override;
    int CreateBrightnessData(unsigned width, unsigned height, const TBRIGHTNESS_INFO *records, double gain,
                             ECAM_POS sensor, ECAM_HAND_TYPE hand) override;
    int SaveImage(const char *path, const uint8_t *data, unsigned width, unsigned height,
                  unsigned channels) override;

    /// Whether Initialize with a calibration succeeded, and its records.
    bool HasCalibration() const;

protected:
    int ExtractPointInfoImpl(const KtImage &crop, int threshold, std::vector<CPointF> &points,
                             double radius) override;

private:
    mutable std::mutex m_mutex;  // guards everything below
    bool m_bCalibrated = false;
    TCAL_PARAM m_calParam{};
    TCORRECTION_FACTOR m_correction{};
    unsigned m_nShotFps = 1900;
    unsigned m_nSecondFps = 0;
    int m_nBallType = 0;
    int m_nClubDataMode = 0;
    int m_nFixedUnit = 0;
    float m_fMovingThreshold = 0.0f;
    TCLUB_INFO m_clubInfo{};
};
