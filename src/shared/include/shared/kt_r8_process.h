// IKtR8Process: the processing engine's interface, with the records that cross the launch-monitor SDK,
// the engine and the launch-parameter calculator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <list>
#include <type_traits>
#include <vector>

#include "ktr8cam/kt_r8cam.h"
#include "picto/kt_image.h"
#include "picto/picto_types.h"

/// The club, as the host chooses it; the putter is shot at 330 frames per second, the others at 1900.
enum ECLUB_TYPE : int32_t {
    CLUB_TYPE_PUTTER = 0,
    CLUB_TYPE_DRIVER = 1,
    CLUB_TYPE_IRON = 2,
    CLUB_TYPE_UTILITY = 3,
};

/// Result of a find-ball.
enum FBResult : int32_t {
    FOUND = 0,
    FOUND_MULTI_BALL = 1,
    NOT_FOUND = 2,
    TOO_MANY_BALLS = 3,
    ERROR = 4,
};

/// Result of the engine's shot processing; the SDK only logs it.
enum ESHOT_PROCESS : int32_t {
    SHOT_PROCESS_OK = 0,
    SHOT_PROCESS_NO_BALL = 1,
    SHOT_PROCESS_NO_SPIN = 2,
    SHOT_PROCESS_ERROR = 3,
};

/// One found ball (pixels): its centre in the searched crop, the crop's origin in the full frame and the
/// corrected full-frame position (both 0: not corrected).
struct TBALL_BASIC_INFO {
    float fCenterX = 0.0f;
    float fCenterY = 0.0f;
    float fRadius = 0.0f;
    float fOffsetX = 0.0f;
    float fOffsetY = 0.0f;
    float fCorrectedX = 0.0f;
    float fCorrectedY = 0.0f;
    uint32_t nReserved = 0;
};
static_assert(sizeof(TBALL_BASIC_INFO) == 32);
static_assert(offsetof(TBALL_BASIC_INFO, fRadius) == 8);
static_assert(offsetof(TBALL_BASIC_INFO, fOffsetX) == 12);
static_assert(offsetof(TBALL_BASIC_INFO, fCorrectedX) == 20);

/// Ball lists and arrays of one sensor.
using TBallList = std::vector<TBALL_BASIC_INFO>;

/// One region the engine searched for a ball in a shot image. All zero (an empty rectangle) is the state a
/// new entry starts in; the shot container copies the 112 bytes as they are.
struct TFB_ROI_INFO {
    CRect rcRoi;                ///< the searched region, frame pixels
    int32_t nResult = 0;        ///< FBResult of the region
    int32_t nBallCount = 0;     ///< balls accepted in it
    int32_t nIntensity = 0;     ///< intensity threshold used
    int32_t nMinDiameter = 0;
    int32_t nMaxDiameter = 0;
    int32_t nBlobCount = 0;     ///< candidate blobs before the size test
    float fBestRadius = 0.0f;
    float fBestScore = 0.0f;
    float fBestCenter[2] = {};
    uint8_t reserved[56] = {};
};
static_assert(sizeof(TFB_ROI_INFO) == 112);
static_assert(offsetof(TFB_ROI_INFO, nResult) == 16);

/// One sensor's camera model: the first 64 bytes of its calibration block.
struct TCAL_SENSOR_PARAM {
    float fFocalLength[2];    ///< x, y
    float fPrincipalPoint[2]; ///< x, y
    float fRotation[9];       ///< row by row, sensor directions to world directions
    float fPosition[3];       ///< optical centre, world millimetres
};
static_assert(sizeof(TCAL_SENSOR_PARAM) == 64);

/// Both sensors' models, primary first.
struct TCAL_PARAM {
    TCAL_SENSOR_PARAM sensor[2];
};
static_assert(sizeof(TCAL_PARAM) == 128);
static_assert(offsetof(TCAL_PARAM, sensor[1]) == 64);

/// Both sensors' position correction (offset x, offset y, angle), primary first.
struct TCORRECTION_FACTOR {
    struct Sensor {
        float fOffsetX;
        float fOffsetY;
        float fAngle;
    } sensor[2];
};
static_assert(sizeof(TCORRECTION_FACTOR) == 24);

/// What the engine's Initialize receives; the pointed-to records stay the caller's.
struct TR8_PROCESS_INIT_PARAM {
    TCAL_PARAM *pCalParam = nullptr;
    TCORRECTION_FACTOR *pCorrectionFactor = nullptr;
    uint32_t nSensorCount = 2;
    uint32_t nShotFps = 1900;      ///< 330 for the putter
    int32_t nBallType = 0;         ///< EBALL_TYPE: 1 Pelk, else 0 Sorv
    int32_t nClubDataMode = 0;     ///< the SDK's club-data switch
    int32_t nFixedUnit = 0;        ///< 1 for the fixed unit model
    int32_t nTimeoutMs = 1000;
};
static_assert(sizeof(TR8_PROCESS_INIT_PARAM) == 40);
static_assert(offsetof(TR8_PROCESS_INIT_PARAM, nSensorCount) == 16);
static_assert(offsetof(TR8_PROCESS_INIT_PARAM, nTimeoutMs) == 36);

/// One board marker's brightness, as the calibration tool measures it.
struct TBRIGHTNESS_INFO {
    int32_t ePos = 0;  ///< the marker's place in the sorted order
    double Brightness = 0.0;
    int32_t X = 0;
    int32_t Y = 0;
};
static_assert(sizeof(TBRIGHTNESS_INFO) == 24);
static_assert(offsetof(TBRIGHTNESS_INFO, Brightness) == 8);
static_assert(offsetof(TBRIGHTNESS_INFO, X) == 16);

/// The shot result, little-endian. The engine fills bytes 0 to 63; the SDK sets the processing time and
/// the log index.
struct TSHOT_INFO {
    float Velocity = 0.0f;         ///< m/s
    float IncidenceAngle = 0.0f;   ///< degrees
    float DirectionAngle = 0.0f;   ///< degrees
    int32_t TotalSpin = 0;         ///< rpm
    int32_t BackSpin = 0;
    int32_t SideSpin = 0;
    int32_t RifleSpin = 0;
    float SpinAngle = 0.0f;        ///< degrees
    float SpinAxis[3] = {};
    int32_t HasMarker = 0;
    int32_t IsStandardShot = 0;
    float VelocityAccuracy = 0.0f;
    float SpinAccuracy = 0.0f;
    uint8_t reserved60[4] = {};
    double ProcessingTimeMilliSec = 0.0;
    uint32_t nLogIndex = 0;        ///< number of the shot's debug folder
    uint8_t reserved76[4] = {};
};
static_assert(sizeof(TSHOT_INFO) == 80);
static_assert(offsetof(TSHOT_INFO, TotalSpin) == 12);
static_assert(offsetof(TSHOT_INFO, SpinAngle) == 28);
static_assert(offsetof(TSHOT_INFO, SpinAxis) == 32);
static_assert(offsetof(TSHOT_INFO, HasMarker) == 44);
static_assert(offsetof(TSHOT_INFO, IsStandardShot) == 48);
static_assert(offsetof(TSHOT_INFO, VelocityAccuracy) == 52);
static_assert(offsetof(TSHOT_INFO, SpinAccuracy) == 56);
static_assert(offsetof(TSHOT_INFO, ProcessingTimeMilliSec) == 64);
static_assert(offsetof(TSHOT_INFO, nLogIndex) == 72);

/// The engine's club record; the SDK reads four fields and passes the rest on unchanged.
struct TCLUB_INFO {
    float reserved0[4] = {};
    float ClubSpeed = 0.0f;  ///< m/s
    float reserved20 = 0.0f;
    float ClubPathAngle = 0.0f;
    float ClubSpeed_ProcessingTimeMilliSec = 0.0f;
    float reserved32[7] = {};
    float ClubFaceAngle = 0.0f;
};
static_assert(sizeof(TCLUB_INFO) == 64);
static_assert(offsetof(TCLUB_INFO, ClubSpeed) == 16);
static_assert(offsetof(TCLUB_INFO, ClubPathAngle) == 24);
static_assert(offsetof(TCLUB_INFO, ClubSpeed_ProcessingTimeMilliSec) == 28);
static_assert(offsetof(TCLUB_INFO, ClubFaceAngle) == 60);

/// The calculator's record of one accepted spin measurement. Made zero-filled by the calculator; every
/// array it points to is a heap array (new[]) owned through the record once it is handed over.
struct SPIN_DEBUG_INFO {
    int32_t CamPos;             ///< ECAM_POS of the pair
    int32_t StartIndex;         ///< shot index of the first image
    int32_t FrameGap;           ///< index distance to the second image
    float RotationPerFrame;     ///< degrees
    float AxisCamera[3];
    float AxisWorld[3];
    int32_t MarkerCount1;
    int32_t MarkerCount2;
    float *MarkerPos1;          ///< 3 floats per marker of the first image
    float *MarkerPos2;
    int32_t *PointCount1;       ///< one count per marker
    int32_t *PointCount2;
    float **Points1;            ///< per marker null or PointCount1[i] pairs (x, y), first crop pixels
    float **Points2;
    int32_t RefMarker1;
    int32_t RefMarker2;
    float RefDir1[3];
    float RefDir2[3];
    float RotationDeviation;
    float AxisDeviation;
    float MeanRotationDeviation;
    float MeanAxisDeviation;
    uint8_t *Image1;            ///< first crop, Width1 x Height1 bytes
    uint8_t *Image2;
    int32_t Width1;
    int32_t Width2;
    int32_t Height1;
    int32_t Height2;
};
static_assert(std::is_standard_layout_v<SPIN_DEBUG_INFO>);
static_assert(sizeof(SPIN_DEBUG_INFO) == 176);
static_assert(offsetof(SPIN_DEBUG_INFO, MarkerCount1) == 40);
static_assert(offsetof(SPIN_DEBUG_INFO, MarkerPos1) == 48);
static_assert(offsetof(SPIN_DEBUG_INFO, PointCount1) == 64);
static_assert(offsetof(SPIN_DEBUG_INFO, Points1) == 80);
static_assert(offsetof(SPIN_DEBUG_INFO, Points2) == 88);
static_assert(offsetof(SPIN_DEBUG_INFO, RefMarker1) == 96);
static_assert(offsetof(SPIN_DEBUG_INFO, RefDir1) == 104);
static_assert(offsetof(SPIN_DEBUG_INFO, RefDir2) == 116);
static_assert(offsetof(SPIN_DEBUG_INFO, RotationDeviation) == 128);
static_assert(offsetof(SPIN_DEBUG_INFO, MeanRotationDeviation) == 136);
static_assert(offsetof(SPIN_DEBUG_INFO, Image1) == 144);
static_assert(offsetof(SPIN_DEBUG_INFO, Width1) == 160);
static_assert(offsetof(SPIN_DEBUG_INFO, Height1) == 168);

/// Frees the record's arrays (each point list of the first then the second image below its marker count,
/// then the point-list tables, the point counts, the marker positions and the two crops), skipping null
/// pointers, and zeroes the record. The record itself stays: whoever discards it deletes it afterwards.
inline void ClearSpinDebugInfo(SPIN_DEBUG_INFO *info) {
    if (info == nullptr) return;
    if (info->Points1)
        for (int32_t i = 0; i < info->MarkerCount1; ++i)
            delete[] info->Points1[i];
    if (info->Points2)
        for (int32_t i = 0; i < info->MarkerCount2; ++i)
            delete[] info->Points2[i];
    delete[] info->Points1;
    delete[] info->Points2;
    delete[] info->PointCount1;
    delete[] info->PointCount2;
    delete[] info->MarkerPos1;
    delete[] info->MarkerPos2;
    delete[] info->Image1;
    delete[] info->Image2;
    *info = SPIN_DEBUG_INFO{};
}

/// One tracked club position of the engine's club processing.
struct TCLUB_HEAD_POINT {
    uint32_t nSelector1 = 0;    ///< the long debug text lists a point only when this is 0 ...
    int32_t HeadIndex = 0;      ///< image index of the point
    uint32_t nSelector2 = 0;    ///< ... and this is 1
    float Theta = 0.0f;         ///< non-zero for an area-type point
    float ClubPos[3] = {};      ///< non-zero for a shaft-type point
    uint8_t reserved28[4] = {};
    uint64_t Timestamp = 0;     ///< image time stamp, microseconds
    uint32_t nValue40 = 0;      ///< passed into the shot container only
    uint32_t nValue44 = 0;
    uint64_t nValue48 = 0;
    uint32_t nCropWidth = 0;
    uint32_t nCropHeight = 0;
    uint8_t *pColorCrop = nullptr;  ///< 3 bytes a pixel, or none
    uint8_t *pGrayCrop = nullptr;   ///< 1 byte a pixel, or none
};
static_assert(sizeof(TCLUB_HEAD_POINT) == 80);
static_assert(offsetof(TCLUB_HEAD_POINT, Theta) == 12);
static_assert(offsetof(TCLUB_HEAD_POINT, ClubPos) == 16);
static_assert(offsetof(TCLUB_HEAD_POINT, Timestamp) == 32);
static_assert(offsetof(TCLUB_HEAD_POINT, nValue40) == 40);
static_assert(offsetof(TCLUB_HEAD_POINT, nValue48) == 48);
static_assert(offsetof(TCLUB_HEAD_POINT, nCropWidth) == 56);
static_assert(offsetof(TCLUB_HEAD_POINT, pColorCrop) == 64);
static_assert(offsetof(TCLUB_HEAD_POINT, pGrayCrop) == 72);

/// The engine's club diagnostics: allocated by the engine's club processing, freed by the SDK after the
/// shot's debug output.
struct TCLUB_DEBUG_INFO {
    std::vector<TCLUB_HEAD_POINT> HeadPoints;
    float ClubRadius = 0.0f;
    float AngularVelocity = 0.0f;
    float NormalVector[3] = {};
    float CenterOfSwing[3] = {};
};
static_assert(sizeof(std::vector<TCLUB_HEAD_POINT>) == 24, "a sequence is three pointers");
static_assert(sizeof(TCLUB_DEBUG_INFO) == 56);

/// What the shot processing measured, refilled by every shot. The spin records and the club record it
/// points to are owned through it.
struct TSHOT_DEBUG_INFO {
    int32_t nVelocityBallIndex = 0;
    int32_t nVelocityInterval = 0;
    float f1stImgMasterBallPos2D[2] = {};
    float f1stImgSlaveBallPos2D[2] = {};
    float f2ndImgMasterBallPos2D[2] = {};
    float f2ndImgSlaveBallPos2D[2] = {};
    float f1stImgMasterCorrBallPos2D[2] = {};
    float f1stImgSlaveCorrBallPos2D[2] = {};
    float f2ndImgMasterCorrBallPos2D[2] = {};
    float f2ndImgSlaveCorrBallPos2D[2] = {};
    float f1stImgBallPos3D[3] = {};
    float f2ndImgBallPos3D[3] = {};
    float f1stImg3DReconErr = 0.0f;
    float f2ndImg3DReconErr = 0.0f;
    std::vector<SPIN_DEBUG_INFO *> SpinDebugInfo;
    TCLUB_DEBUG_INFO *pClubDebugInfo = nullptr;
};
static_assert(sizeof(std::vector<SPIN_DEBUG_INFO *>) == 24, "a sequence is three pointers");
static_assert(sizeof(TSHOT_DEBUG_INFO) == 136);

static_assert(std::is_standard_layout_v<TSHOT_DEBUG_INFO> && std::is_standard_layout_v<TCLUB_DEBUG_INFO>);
static_assert(offsetof(TSHOT_DEBUG_INFO, f1stImgMasterBallPos2D) == 8);
static_assert(offsetof(TSHOT_DEBUG_INFO, f2ndImgSlaveCorrBallPos2D) == 64);
static_assert(offsetof(TSHOT_DEBUG_INFO, f1stImgBallPos3D) == 72);
static_assert(offsetof(TSHOT_DEBUG_INFO, f2ndImgBallPos3D) == 84);
static_assert(offsetof(TSHOT_DEBUG_INFO, f1stImg3DReconErr) == 96);
static_assert(offsetof(TSHOT_DEBUG_INFO, SpinDebugInfo) == 104);
static_assert(offsetof(TSHOT_DEBUG_INFO, pClubDebugInfo) == 128);
static_assert(offsetof(TCLUB_DEBUG_INFO, ClubRadius) == 24);
static_assert(offsetof(TCLUB_DEBUG_INFO, NormalVector) == 32);
static_assert(offsetof(TCLUB_DEBUG_INFO, CenterOfSwing) == 44);

/// Empties the record before it is refilled and before it goes: zeroes its scalar part, releases the spin
/// records from the back (each through ClearSpinDebugInfo) and the club record with the crops of its head
/// points. A released record passes again unchanged.
inline void ClearShotDebugInfo(TSHOT_DEBUG_INFO *info) {
    if (info == nullptr) return;
    std::memset(static_cast<void *>(info), 0, offsetof(TSHOT_DEBUG_INFO, SpinDebugInfo));
    while (!info->SpinDebugInfo.empty()) {
        SPIN_DEBUG_INFO *spin = info->SpinDebugInfo.back();
        ClearSpinDebugInfo(spin);
        delete spin;
        info->SpinDebugInfo.pop_back();
    }
    if (TCLUB_DEBUG_INFO *club = info->pClubDebugInfo) {
        for (TCLUB_HEAD_POINT &point : club->HeadPoints) {
            delete[] point.pColorCrop;
            delete[] point.pGrayCrop;
            point = TCLUB_HEAD_POINT{};
        }
        delete club;
        info->pClubDebugInfo = nullptr;
    }
}

/// The processing engine: one object per SDK object, made by the SDK's engine factory and deleted through
/// the virtual destructor. Images and lists stay the caller's unless an operation says otherwise. Find-ball
/// operations may be called from parallel workers, one image per call; the others come from one thread
/// at a time. The slot order is part of the interface.
class IKtR8Process {
public:
    virtual ~IKtR8Process() = default;

    /// Loads the calibration; 1 on success.
    virtual int Initialize(TR8_PROCESS_INIT_PARAM *param) = 0;
    /// Replay without calibration, with the two frame rates.
    virtual int Initialize(unsigned shotFps, unsigned secondFps) = 0;

    /// The find-ball family: an 8-bit image (width x height x depth bytes), found balls appended to
    /// `balls`, a debug image name (may be null), the intensity threshold and the diameter limits given as
    /// (minimum, minimum, maximum, maximum).
    virtual FBResult KtFindBall(uint8_t *image, unsigned width, unsigned height, unsigned depth, TBallList &balls,
                                const char *debugName, unsigned intensity, unsigned minDiameter1,
                                unsigned minDiameter2, unsigned maxDiameter1, unsigned maxDiameter2) = 0;
    /// Inside `region` only; markerOnly: only balls that carry the marker count.
    virtual FBResult KtFindBall(uint8_t *image, unsigned width, unsigned height, unsigned depth, TBallList &balls,
                                const char *debugName, unsigned intensity, unsigned minDiameter1,
                                unsigned minDiameter2, unsigned maxDiameter1, unsigned maxDiameter2, CRect region,
                                int markerOnly) = 0;
    /// As above, describing each searched region in `regions` (may be null).
    virtual FBResult KtFindBall(uint8_t *image, unsigned width, unsigned height, unsigned depth, TBallList &balls,
                                const char *debugName, unsigned intensity, unsigned minDiameter1,
                                unsigned minDiameter2, unsigned maxDiameter1, unsigned maxDiameter2, CRect region,
                                int markerFlag, std::vector<TFB_ROI_INFO> *regions) = 0;
    /// Divide-and-conquer search of a whole region; `depthLevel` is the number of subdivisions.
    virtual FBResult KtDNCFindBall(uint8_t *image, unsigned width, unsigned height, unsigned depth,
                                   TBallList &balls, const char *debugName, unsigned intensity,
                                   unsigned minDiameter1, unsigned minDiameter2, unsigned maxDiameter1,
                                   unsigned maxDiameter2, CRect region, int markerOnly, int depthLevel) = 0;

    /// The shot trigger threshold around `ball` of the ready image; 0 when none can be chosen.
    virtual int GetOptimalThreshold(uint8_t *image, unsigned width, unsigned height, unsigned depth,
                                    TBALL_BASIC_INFO *ball, int lowest, int highest, int diameter,
                                    int &threshold) = 0;
    /// Blends the new threshold into the search threshold (in-out) and gives the moving threshold.
    virtual void CalculateThresholdAverage(int threshold, int &searchThreshold, float &movingThreshold) = 0;
    /// Chooses the ball to use from `found`, keeping `history` (the engine appends to it); 1 when `out`
    /// was written.
    virtual int GetLastMoveBallPos(TBallList &history, TBallList &found, TBALL_BASIC_INFO &out) = 0;

    /// Computes the shot from the per-sensor shot images (count entries each) and the corrected balls;
    /// fills `debug`. May throw; the caller catches.
    virtual ESHOT_PROCESS ProcessShotData(KtImage **primaryImages, KtImage **secondaryImages,
                                          TBallList &primaryBalls, TBallList &secondaryBalls, int sensorCount,
                                          TSHOT_DEBUG_INFO *debug, void *reserved1, void *reserved2) = 0;
    virtual TSHOT_INFO GetShotInfo() = 0;

    /// Club data from the club-head and multi-ball images with the shot's balls; allocates *clubDebug when
    /// it is null (the caller frees it with delete).
    virtual int ProcessClubData(bool fixedUnit, std::list<KtImage *> *imageLists /*[2]*/,
                                TBallList *ballLists /*[2]*/, bool reserved, bool rightHanded,
                                ECLUB_TYPE clubType, TCLUB_DEBUG_INFO **clubDebug) = 0;
    virtual TCLUB_INFO GetClubInfo() = 0;

    /// Fills size doubles at *buffer (the caller's) with the flat-field gain of (sensor, hand); 0 on failure.
    virtual int LoadBrightnessData(double **buffer, unsigned size, ECAM_POS sensor, ECAM_HAND_TYPE hand) = 0;
    virtual int IsBrightnessDataFileExist(ECAM_POS sensor, ECAM_HAND_TYPE hand) = 0;
    /// Corrects the image in place; (x, y) is its origin in the full frame of `data`.
    virtual void AdjustBrightness(uint8_t *image, unsigned width, unsigned height, unsigned depth, unsigned x,
                                  unsigned y, const double *data) = 0;
    /// Fills size bytes at *buffer with the background of (sensor, hand); when *buffer is null it is allocated
    /// with new[] (the caller frees it with delete[]). 0 on failure, *buffer then unchanged.
    virtual int LoadBackgroundImage(uint8_t **buffer, unsigned size, ECAM_POS sensor, ECAM_HAND_TYPE hand) = 0;
    /// out := image minus the background's window at (x, y); out may be image.
    virtual void BackgroundSubtraction(uint8_t *image, const uint8_t *background, uint8_t *out, unsigned x,
                                       unsigned y, unsigned width, unsigned height) = 0;

    virtual void ChangeFPS(unsigned shotFps, unsigned secondFps) = 0;
    virtual void GetFPS(unsigned &shotFps, unsigned &secondFps) = 0;
    /// Corrects the balls of `count` lists (list 0 the ready ball) into `result`; 1 on success.
    virtual int ShotDataCorrection(TBallList *lists, TBallList &result, int count) = 0;
    /// A plot of the correction (3 bytes a pixel), owned by the caller (delete); null when none.
    virtual KtImage *PrintDebugCorrectionShotData(TBallList *lists, int count, TBallList &corrected,
                                                  const char *path, int sensorPos) = 0;
    /// The engine's folder of kind `kind` into a 260-byte buffer, ending with a separator.
    virtual void GetPreDefinedPath(char *buffer, int kind) = 0;
    /// 1 when the ball in the image is the club's reflection rather than a ball.
    virtual int IsClubReflection(KtImage *image, const TBALL_BASIC_INFO &ball, double ratio) = 0;
    /// result := non-zero when the ball carries its marker.
    virtual void CheckMarker(KtImage *frame, const TBALL_BASIC_INFO &ball, int &result) = 0;
    /// Triangulates the two sensors' points (primary first) into xyz (three doubles); rate: the matching
    /// error.
    virtual void Trans2DTo3D(CPoint *points, TCAL_PARAM *param, double *xyz, double &rate) = 0;
    virtual void AdaptiveHistogramEqualization(KtImage &image, double clipLimit, double gamma) = 0;
    /// Blends source into destination (same size).
    virtual void AutoAdjustPoisson(const KtImage &source, KtImage &destination) = 0;
    /// The engine's own club record; stays the engine's.
    virtual TCLUB_INFO *AllocateClubInfoStructure() = 0;
    virtual void CompensateFindBallResults(KtImage **primaryImages, KtImage **secondaryImages,
                                           TBallList *primaryLists, TBallList *secondaryLists, int count) = 0;

    /// Marker points of a ball crop, in crop pixels.
    int ExtractPointInfo(const KtImage &crop, int threshold, std::vector<CPointF> &points, double radius) {
        return ExtractPointInfoImpl(crop, threshold, points, radius);
    }

    // Brightness calibration of the calibration tool.
    virtual double GetGainForBrightnessAdjust(const TBRIGHTNESS_INFO *records, unsigned width,
                                              unsigned height) = 0;
    virtual void AdjustGain(uint8_t *image, unsigned width, unsigned height, unsigned depth,
                            const TBRIGHTNESS_INFO *records, double gain) = 0;
    /// Keeps brightness data for (sensor, hand); 0 on failure.
    virtual int CreateBrightnessData(unsigned width, unsigned height, const TBRIGHTNESS_INFO *records,
                                     double gain, ECAM_POS sensor, ECAM_HAND_TYPE hand) = 0;
    /// Writes an image file (path in the local code page); non-zero when written.
    virtual int SaveImage(const char *path, const uint8_t *data, unsigned width, unsigned height,
                          unsigned channels) = 0;

    /// Error-rate threshold of the 3-D matching, set by the SDK from its options.
    int m_nErrorRate3DMatching = 0;

protected:
    virtual int ExtractPointInfoImpl(const KtImage &crop, int threshold, std::vector<CPointF> &points,
                                     double radius) = 0;
};
