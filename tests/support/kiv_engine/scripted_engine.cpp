// ScriptedEngine: scripted and scene-truth answers, records of calls, neutral answers elsewhere.
#include "kiv_engine/scripted_engine.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "lmscene/scene.h"

namespace kivtest {

namespace {

// Keys truth_ with FNV-1a over n bytes, then mixes in the length. learnScene hashes total() bytes
// and answer hashes width*height bytes, so both sides agree only for one-byte pixels.
uint64_t hashPixels(const uint8_t *p, size_t n) {
    uint64_t h = 1469598103934665603ull;  // FNV-1a
    for (size_t i = 0; i < n; ++i)
        h = (h ^ p[i]) * 1099511628211ull;
    return h ^ n;
}

std::mutex gLiveLock;
// Holds each engine made by create(). The destructor removes it, so live() never lists a destroyed
// engine.
std::set<ScriptedEngine *> gLive;  // guarded by gLiveLock

}  // namespace

// A directly constructed engine, the template included, is not entered in gLive.
ScriptedEngine::ScriptedEngine() = default;

ScriptedEngine::~ScriptedEngine() {
    std::lock_guard lock(gLiveLock);
    gLive.erase(this);
}

// Allocated once and never deleted, so it stays usable until the process ends. It is not in gLive.
ScriptedEngine &ScriptedEngine::templateEngine() {
    static ScriptedEngine *t = new ScriptedEngine;
    return *t;
}

// Copies the template's script, truth, shot and club records as they are at this moment. Later
// changes to the template do not reach this engine, and its fps, call record and lastInit start
// fresh.
IKtR8Process *ScriptedEngine::create() {
    auto *e = new ScriptedEngine;
    ScriptedEngine &t = templateEngine();
    {
        std::lock_guard lock(t.lock_);
        e->script_ = t.script_;
        e->truth_ = t.truth_;
        e->shot_ = t.shot_;
        e->club_ = t.club_;
    }
    // The template's lock is released before gLiveLock is taken, so the two locks are never held
    // together here.
    std::lock_guard lock(gLiveLock);
    gLive.insert(e);
    return e;
}

// A snapshot: an engine may be destroyed after this returns.
std::vector<ScriptedEngine *> ScriptedEngine::live() {
    std::lock_guard lock(gLiveLock);
    return {gLive.begin(), gLive.end()};
}

// Queued at the back; answer consumes the queue front first, one entry per find-ball call.
void ScriptedEngine::scriptFindBall(FindBallAnswer answer) {
    std::lock_guard lock(lock_);
    script_.push_back(std::move(answer));
}

// Learns the ready frame and every shot frame of sensors 0 and 1.
void ScriptedEngine::learnScene(const lmscene::Scene &scene) {
    auto learn = [this](const lmscene::Frame &f) {
        // A frame without a ball teaches nothing, so that image gets NOT_FOUND unless a scripted
        // answer is queued.
        if (!f.truth.ball.present) return;
        TBALL_BASIC_INFO b;
        // Centre relative to the window's crop: discU 700 with window x 600 gives fCenterX 100 and
        // fOffsetX 600.
        b.fCenterX = float(f.truth.ball.discU - f.truth.window.x);
        b.fCenterY = float(f.truth.ball.discV - f.truth.window.y);
        b.fRadius = float(f.truth.ball.discRadius);
        b.fOffsetX = float(f.truth.window.x);
        b.fOffsetY = float(f.truth.window.y);
        // A non-continuous image is cloned so that its pixels lie in one block for the hash.
        const cv::Mat m = f.image.isContinuous() ? f.image : f.image.clone();
        // The lock is taken for each frame, so scene rendering runs outside it.
        std::lock_guard lock(lock_);
        // Frames with identical pixels share one key; the frame learnt last wins.
        truth_[hashPixels(m.data, m.total())] = b;
    };
    for (int sensor = 0; sensor < 2; ++sensor) {
        learn(scene.readyFrame(sensor));
        for (int i = 0; i < scene.shotImagesPerSensor(); ++i)
            learn(scene.shotFrame(sensor, i));
    }
}

void ScriptedEngine::setShotInfo(const TSHOT_INFO &info) {
    std::lock_guard lock(lock_);
    shot_ = info;
}

void ScriptedEngine::setClubInfo(const TCLUB_INFO &info) {
    std::lock_guard lock(lock_);
    club_ = info;
}

std::vector<EngineCall> ScriptedEngine::calls() const {
    std::lock_guard lock(lock_);
    return calls_;
}

// Takes lock_ itself, and std::mutex is not recursive, so callers must call it before locking.
void ScriptedEngine::record(EngineCall call) {
    std::lock_guard lock(lock_);
    calls_.push_back(call);
}

FBResult ScriptedEngine::answer(const uint8_t *image, unsigned width, unsigned height, unsigned depth,
                                TBallList &balls) {
    // Records every find-ball, scripted or not, with the image size and fps 0.
    record({EngineCall::Kind::FindBall, width, height, 0});
    std::lock_guard lock(lock_);
    // A queued answer is used whatever the image, and it is used once.
    if (!script_.empty()) {
        FindBallAnswer a = std::move(script_.front());
        script_.pop_front();
        // Appends to the caller's list and keeps its earlier entries.
        balls.insert(balls.end(), a.balls.begin(), a.balls.end());
        return a.result;
    }
    // The truth is consulted only for depth 1, since the hash covers width*height bytes.
    if (image && depth == 1) {
        auto it = truth_.find(hashPixels(image, size_t(width) * height));
        if (it != truth_.end()) {
            balls.push_back(it->second);
            return FOUND;
        }
    }
    return NOT_FOUND;
}

int ScriptedEngine::Initialize(TR8_PROCESS_INIT_PARAM *param) {
    // Recorded before the null check, so Initialize(nullptr) still appears in calls() with fps 0.
    // It then returns 0 and changes nothing.
    record({EngineCall::Kind::Initialize, 0, 0, param ? param->nShotFps : 0});
    if (!param) return 0;
    std::lock_guard lock(lock_);
    shotFps_ = param->nShotFps;
    // The pointed-to calibration and correction records are copied by value. The stored pointers
    // are then cleared so the record keeps no caller memory.
    InitRecord init{*param};
    if (param->pCalParam) init.calParam = *param->pCalParam;
    if (param->pCorrectionFactor) init.correction = *param->pCorrectionFactor;
    init.param.pCalParam = nullptr;  // the caller's; not kept
    init.param.pCorrectionFactor = nullptr;
    lastInit_ = init;
    return 1;
}

std::optional<ScriptedEngine::InitRecord> ScriptedEngine::lastInit() const {
    std::lock_guard lock(lock_);
    return lastInit_;
}

// Sets both rates but leaves lastInit untouched.
int ScriptedEngine::Initialize(unsigned shotFps, unsigned secondFps) {
    record({EngineCall::Kind::Initialize, 0, 0, shotFps});
    std::lock_guard lock(lock_);
    shotFps_ = shotFps;
    secondFps_ = secondFps;
    return 1;
}

FBResult ScriptedEngine::KtFindBall(uint8_t *image, unsigned width, unsigned height, unsigned depth, TBallList &balls,
                                    const char *, unsigned, unsigned, unsigned, unsigned, unsigned) {
    return answer(image, width, height, depth, balls);
}

FBResult ScriptedEngine::KtFindBall(uint8_t *image, unsigned width, unsigned height, unsigned depth, TBallList &balls,
                                    const char *, unsigned, unsigned, unsigned, unsigned, unsigned, CRect, int) {
    return answer(image, width, height, depth, balls);
}

FBResult ScriptedEngine::KtFindBall(uint8_t *image, unsigned width, unsigned height, unsigned depth, TBallList &balls,
                                    const char *, unsigned, unsigned, unsigned, unsigned, unsigned, CRect region, int,
                                    std::vector<TFB_ROI_INFO> *regions) {
    // Adds one region per call. nBallCount is the whole list's size, including balls the caller
    // had before the call.
    const FBResult r = answer(image, width, height, depth, balls);
    if (regions) {
        TFB_ROI_INFO info;
        info.rcRoi = region;
        info.nResult = r;
        info.nBallCount = int32_t(balls.size());
        regions->push_back(info);
    }
    return r;
}

FBResult ScriptedEngine::KtDNCFindBall(uint8_t *image, unsigned width, unsigned height, unsigned depth,
                                       TBallList &balls, const char *, unsigned, unsigned, unsigned, unsigned,
                                       unsigned, CRect, int, int) {
    return answer(image, width, height, depth, balls);
}

// Ignores the image: lowest 40 and highest 120 give 80. A null ball gives 0 and leaves threshold
// unchanged.
int ScriptedEngine::GetOptimalThreshold(uint8_t *, unsigned, unsigned, unsigned, TBALL_BASIC_INFO *ball, int lowest,
                                        int highest, int, int &threshold) {
    if (!ball) return 0;
    threshold = (lowest + highest) / 2;
    return 1;
}

// Search 100 and threshold 60 give search 80 and moving 30.
void ScriptedEngine::CalculateThresholdAverage(int threshold, int &searchThreshold, float &movingThreshold) {
    searchThreshold = (searchThreshold + threshold) / 2;
    movingThreshold = float(threshold) / 2.0f;
}

// Takes the first found ball as the last position and appends it to history.
int ScriptedEngine::GetLastMoveBallPos(TBallList &history, TBallList &found, TBALL_BASIC_INFO &out) {
    if (found.empty()) return 0;
    out = found.front();
    history.push_back(out);
    return 1;
}

ESHOT_PROCESS ScriptedEngine::ProcessShotData(KtImage **, KtImage **, TBallList &, TBallList &, int,
                                              TSHOT_DEBUG_INFO *, void *, void *) {
    record({EngineCall::Kind::ProcessShot, 0, 0, 0});
    return SHOT_PROCESS_OK;
}

TSHOT_INFO ScriptedEngine::GetShotInfo() {
    std::lock_guard lock(lock_);
    return shot_;
}

// Creates a debug record only when the caller passes an empty slot. It then copies the scripted
// club record into ownClub_, the storage AllocateClubInfoStructure hands out.
int ScriptedEngine::ProcessClubData(bool, std::list<KtImage *> *, TBallList *, bool, bool, ECLUB_TYPE,
                                    TCLUB_DEBUG_INFO **clubDebug) {
    record({EngineCall::Kind::ProcessClub, 0, 0, 0});
    if (clubDebug && !*clubDebug) *clubDebug = new TCLUB_DEBUG_INFO;
    std::lock_guard lock(lock_);
    ownClub_ = club_;
    return 1;
}

TCLUB_INFO ScriptedEngine::GetClubInfo() {
    std::lock_guard lock(lock_);
    return club_;
}

// Fills size doubles of the caller's buffer with 1.0, a neutral brightness. It returns 0 when
// there is no buffer.
int ScriptedEngine::LoadBrightnessData(double **buffer, unsigned size, ECAM_POS, ECAM_HAND_TYPE) {
    if (!buffer || !*buffer) return 0;
    std::fill(*buffer, *buffer + size, 1.0);
    return 1;
}

int ScriptedEngine::IsBrightnessDataFileExist(ECAM_POS, ECAM_HAND_TYPE) { return 0; }
void ScriptedEngine::AdjustBrightness(uint8_t *, unsigned, unsigned, unsigned, unsigned, unsigned, const double *) {}

// Allocates with new[] when the slot is empty. It then zeroes size bytes, so the background is all
// black.
int ScriptedEngine::LoadBackgroundImage(uint8_t **buffer, unsigned size, ECAM_POS, ECAM_HAND_TYPE) {
    if (!buffer) return 0;
    if (!*buffer) *buffer = new uint8_t[size];
    std::memset(*buffer, 0, size);
    return 1;
}

void ScriptedEngine::BackgroundSubtraction(uint8_t *image, const uint8_t *, uint8_t *out, unsigned, unsigned,
                                           unsigned width, unsigned height) {
    // Copies the image unchanged, width*height bytes, ignoring the background and the x and y
    // offsets. It does nothing when both buffers are the same.
    if (image && out && image != out) std::memcpy(out, image, size_t(width) * height);
}

void ScriptedEngine::ChangeFPS(unsigned shotFps, unsigned secondFps) {
    record({EngineCall::Kind::ChangeFps, 0, 0, shotFps});
    std::lock_guard lock(lock_);
    shotFps_ = shotFps;
    secondFps_ = secondFps;
}

void ScriptedEngine::GetFPS(unsigned &shotFps, unsigned &secondFps) {
    std::lock_guard lock(lock_);
    shotFps = shotFps_;
    secondFps = secondFps_;
}

// Puts one entry per list into result: the list's first ball, or a default ball for an empty list.
int ScriptedEngine::ShotDataCorrection(TBallList *lists, TBallList &result, int count) {
    if (!lists) return 0;
    result.clear();
    for (int i = 0; i < count; ++i)
        result.push_back(lists[i].empty() ? TBALL_BASIC_INFO{} : lists[i].front());
    return 1;
}

KtImage *ScriptedEngine::PrintDebugCorrectionShotData(TBallList *, int, TBallList &, const char *, int) {
    return nullptr;
}

// Writes three bytes, "./" and its terminator, so the buffer must hold at least that.
void ScriptedEngine::GetPreDefinedPath(char *buffer, int) {
    if (buffer) std::strcpy(buffer, "./");
}

int ScriptedEngine::IsClubReflection(KtImage *, const TBALL_BASIC_INFO &, double) { return 0; }

void ScriptedEngine::CheckMarker(KtImage *, const TBALL_BASIC_INFO &, int &result) { result = 1; }

void ScriptedEngine::Trans2DTo3D(CPoint *, TCAL_PARAM *, double *xyz, double &rate) {
    if (xyz) xyz[0] = xyz[1] = xyz[2] = 0.0;
    rate = 0.0;
}

void ScriptedEngine::AdaptiveHistogramEqualization(KtImage &, double, double) {}
void ScriptedEngine::AutoAdjustPoisson(const KtImage &, KtImage &) {}

// Points into this engine, so it is valid only while the engine lives. Reads through it take no
// lock.
TCLUB_INFO *ScriptedEngine::AllocateClubInfoStructure() { return &ownClub_; }

void ScriptedEngine::CompensateFindBallResults(KtImage **, KtImage **, TBallList *, TBallList *, int) {}

double ScriptedEngine::GetGainForBrightnessAdjust(const TBRIGHTNESS_INFO *, unsigned, unsigned) { return 1.0; }
void ScriptedEngine::AdjustGain(uint8_t *, unsigned, unsigned, unsigned, const TBRIGHTNESS_INFO *, double) {}
int ScriptedEngine::CreateBrightnessData(unsigned, unsigned, const TBRIGHTNESS_INFO *records, double, ECAM_POS,
                                         ECAM_HAND_TYPE) {
    // Reports success exactly when records are given; nothing is created.
    return records ? 1 : 0;
}
int ScriptedEngine::SaveImage(const char *, const uint8_t *, unsigned, unsigned, unsigned) { return 0; }

// Always yields no points and returns 0.
int ScriptedEngine::ExtractPointInfoImpl(const KtImage &, int, std::vector<CPointF> &points, double) {
    points.clear();
    return 0;
}

}  // namespace kivtest
