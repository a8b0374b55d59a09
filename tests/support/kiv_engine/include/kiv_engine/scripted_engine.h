// ScriptedEngine: a processing engine for tests that answers find-ball from a script or from a scene's
// truth and hands out scripted shot and club records.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "shared/kt_r8_process.h"

namespace lmscene {
class Scene;
}

namespace kivtest {

/// One answer of a find-ball: its result and the balls it appends.
struct FindBallAnswer {
    FBResult result = NOT_FOUND;
    TBallList balls;
};

/// What the engine was asked; tests read the record of calls.
struct EngineCall {
    enum class Kind { Initialize, FindBall, ProcessShot, ProcessClub, ChangeFps, Other } kind = Kind::Other;
    unsigned width = 0, height = 0;
    unsigned fps = 0;
};

/// Thread-safe: find-ball may come from parallel workers. Scripted answers are used first, in order; then
/// an image the engine learnt from a scene is answered from that scene's truth; anything else is
/// NOT_FOUND.
class ScriptedEngine final : public IKtR8Process {
public:
    ScriptedEngine();
    ~ScriptedEngine() override;

    void scriptFindBall(FindBallAnswer answer);
    /// The ready frames and shot images of the scene, recognised by their pixels, answer with the ball
    /// the truth puts in them (crop coordinates and the window's origin as offset).
    void learnScene(const lmscene::Scene &scene);
    void setShotInfo(const TSHOT_INFO &info);
    void setClubInfo(const TCLUB_INFO &info);
    std::vector<EngineCall> calls() const;
    /// The records of the last Initialize with a parameter record (copies; nullopt before one).
    struct InitRecord {
        TR8_PROCESS_INIT_PARAM param;
        TCAL_PARAM calParam{};
        TCORRECTION_FACTOR correction{};
    };
    std::optional<InitRecord> lastInit() const;

    /// Makes the engines of the SDK objects: each gets a copy of the template's script and scene truth
    /// (set through the template before the objects initialise).
    static ScriptedEngine &templateEngine();
    static IKtR8Process *create();
    /// The engines create() made that are still alive.
    static std::vector<ScriptedEngine *> live();

    int Initialize(TR8_PROCESS_INIT_PARAM *param) override;
    int Initialize(unsigned shotFps, unsigned secondFps) override;
    FBResult KtFindBall(uint8_t *image, unsigned width, unsigned height, unsigned depth, TBallList &balls,
                        const char *debugName, unsigned intensity, unsigned minDiameter1, unsigned minDiameter2,
                        unsigned maxDiameter1, unsigned maxDiameter2) override;
    FBResult KtFindBall(uint8_t *image, unsigned width, unsigned height, unsigned depth, TBallList &balls,
                        const char *debugName, unsigned intensity, unsigned minDiameter1, unsigned minDiameter2,
                        unsigned maxDiameter1, unsigned maxDiameter2, CRect region, int markerOnly) override;
    FBResult KtFindBall(uint8_t *image, unsigned width, unsigned height, unsigned depth, TBallList &balls,
                        const char *debugName, unsigned intensity, unsigned minDiameter1, unsigned minDiameter2,
                        unsigned maxDiameter1, unsigned maxDiameter2, CRect region, int markerFlag,
                        std::vector<TFB_ROI_INFO> *regions) override;
    FBResult KtDNCFindBall(uint8_t *image, unsigned width, unsigned height, unsigned depth, TBallList &balls,
                           const char *debugName, unsigned intensity, unsigned minDiameter1, unsigned minDiameter2,
                           unsigned maxDiameter1, unsigned maxDiameter2, CRect region, int markerOnly,
                           int depthLevel) override;
    int GetOptimalThreshold(uint8_t *image, unsigned width, unsigned height, unsigned depth, TBALL_BASIC_INFO *ball,
                            int lowest, int highest, int diameter, int &threshold) override;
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
    void AdjustBrightness(uint8_t *image, unsigned width, unsigned height, unsigned depth, unsigned x, unsigned y,
                          const double *data) override;
    int LoadBackgroundImage(uint8_t **buffer, unsigned size, ECAM_POS sensor, ECAM_HAND_TYPE hand) override;
    void BackgroundSubtraction(uint8_t *image, const uint8_t *background, uint8_t *out, unsigned x, unsigned y,
                               unsigned width, unsigned height) override;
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
    void CompensateFindBallResults(KtImage **primaryImages, KtImage **secondaryImages, TBallList *primaryLists,
                                   TBallList *secondaryLists, int count) override;
    double GetGainForBrightnessAdjust(const TBRIGHTNESS_INFO *records, unsigned width, unsigned height) override;
    void AdjustGain(uint8_t *image, unsigned width, unsigned height, unsigned depth, const TBRIGHTNESS_INFO *records,
                    double gain) override;
    int CreateBrightnessData(unsigned width, unsigned height, const TBRIGHTNESS_INFO *records, double gain,
                             ECAM_POS sensor, ECAM_HAND_TYPE hand) override;
    int SaveImage(const char *path, const uint8_t *data, unsigned width, unsigned height, unsigned channels) override;

protected:
    int ExtractPointInfoImpl(const KtImage &crop, int threshold, std::vector<CPointF> &points,
                             double radius) override;

private:
    FBResult answer(const uint8_t *image, unsigned width, unsigned height, unsigned depth, TBallList &balls);
    void record(EngineCall call);

    mutable std::mutex lock_;  // guards every member below
    std::deque<FindBallAnswer> script_;
    std::map<uint64_t, TBALL_BASIC_INFO> truth_;  // by the pixels' hash
    TSHOT_INFO shot_;
    TCLUB_INFO club_;
    TCLUB_INFO ownClub_;
    unsigned shotFps_ = 1900, secondFps_ = 0;
    std::vector<EngineCall> calls_;
    std::optional<InitRecord> lastInit_;
};

}  // namespace kivtest
