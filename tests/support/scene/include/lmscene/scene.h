// One synthetic shot of a two-sensor unit: what is in the scene, when the sensors take their images, and
// the rendered frames with their ground truth.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "lmscene/ball_flight.h"
#include "lmscene/club_model.h"
#include "lmscene/frame.h"
#include "lmscene/marked_ball.h"
#include "lmscene/rig.h"
#include "lmscene/swing_model.h"
#include "lmscene/unit_windows.h"

namespace lmscene {

/// How pixels come about. Grey levels: the mat is `matLevel`; a white surface facing the strobe at the
/// resting ball's distance reaches `strobeGain` × reflectance; both fall off towards the corners by the
/// lens's natural cos⁴ vignetting (scaled by `vignetting`), then sensor noise of deviation
/// sqrt(readNoise² + shotNoise × level) is added and the result rounded into 0..255.
struct RenderOptions {
    int supersample = 3;      ///< samples per pixel along each axis at edges
    double matLevel = 18.0;
    double strobeGain = 235.0;
    double ambient = 0.15;    ///< share of the light that does not depend on the surface's slant
    double vignetting = 1.0;  ///< 0 none, 1 natural
    double readNoise = 1.5;
    double shotNoise = 0.02;
    bool shading = true;      ///< false: every surface shows its reflectance flat, no strobe falloff
    bool markers = true;      ///< false: the ball's cover without dots
    double blurUs = 0.0;      ///< exposure (strobe) length for motion blur; 0 none
    int blurSamples = 8;
};

/// Things the find-ball must not be fooled by.
struct SceneExtras {
    std::vector<Vec3> balls;  ///< further resting balls (centres), of the same type
    int clutter = 0;          ///< bright and dark boxes lying on the mat near the ball
};

/// When the search frames see what: no ball until `placeUs`, then a resting ball; with `address` the
/// club rests behind it from `addressUs` (off by default, so the ready images show the ball alone); the
/// club swings through from `swingStartUs` to `swingEndUs` and the ball flies from impact (0).
struct Timeline {
    double placeUs = -3'000'000.0;
    bool address = false;
    double addressUs = -2'000'000.0;
    double swingStartUs = -60'000.0;
    double swingEndUs = 30'000.0;
};

/// When and where the sensors take their images.
struct Capture {
    int shotFps = 0;           ///< 0: 330 for the putter, 1900 otherwise
    int shotImages = 24;       ///< both sensors together
    double firstShotUs = 300.0;
    double sensorOffsetUs = 0.0;  ///< the secondary's images come this much later
    int multiBallFps = 500;    ///< multi-ball and club-head images
    int multiBallImages = 14;  ///< per sensor and kind
    double lastMultiBallUs = -1000.0;
    double readyUs = -500'000.0;  ///< the ready (search) images
    int searchFps = 25;
    uint64_t timeBaseUs = 1'000'000'000;  ///< sensor time stamp at impact
    UnitWindowParams windows;
    bool swingMotion = false;  ///< multi-ball windows shot-window wide
    int clubHeadWidth = kClubHeadWidthInput;
};

struct SceneSpec {
    Rig rig = Rig::standard();
    BallType ballType = BallType::Sorv;
    BallLaunch ball;
    bool randomStartOrientation = true;  ///< ball.startOrientation drawn from the seed
    bool hasClub = true;
    ClubSwing club;
    SceneExtras extras;
    Timeline timeline;
    Capture capture;
    RenderOptions render;
    uint64_t seed = 1;
    SwingSpec swing;  ///< the swing mode (needs the club)
};

/// The launch values the truth reports for the whole shot.
struct ShotTruth {
    double speedMps = 0.0, launchDeg = 0.0, directionDeg = 0.0;
    Vec3 velocityMps;
    double spinRpm = 0.0, spinAxisDeg = 0.0, backSpinRpm = 0.0, sideSpinRpm = 0.0;
    Vec3 spinAxis;
    double clubSpeedMps = 0.0, clubPathDeg = 0.0, clubAttackDeg = 0.0, clubFaceDeg = 0.0;
};

/// A scene built from its spec. Rendering is const and deterministic: every pixel and every truth value
/// is a function of the spec and its seed, whatever is rendered before and in whichever order. Windows
/// are crops of the same scene, noise included, so a window equals the frame of its time cut to it.
/// Thread-safe for concurrent rendering. Sensor 0 is the primary, 1 the secondary (any other value is
/// taken as 0).
class Scene {
public:
    explicit Scene(SceneSpec spec);
    ~Scene();
    Scene(Scene &&) noexcept;
    Scene &operator=(Scene &&) noexcept;

    const SceneSpec &spec() const;
    const BallFlight &flight() const;
    const ClubModel *club() const;  ///< null without a club
    ShotTruth shotTruth() const;
    int shotFps() const;
    int shotImagesPerSensor() const;

    /// What the SDK would hand to SetReady: the resting ball's disc centre, rounded, and radius.
    ReadyBall readyBall(int sensor) const;
    UnitWindows windows() const;

    /// A full frame of the search stream at any time.
    Frame searchFrame(int sensor, double tUs) const;
    /// The search frame that the ready-ball search takes (the ball at rest).
    Frame readyFrame(int sensor) const;
    Frame shotFrame(int sensor, int index) const;
    Frame multiBallFrame(int sensor, int index) const;
    Frame clubHeadFrame(int sensor, int index) const;
    /// Any window at any time; `index` only tells frames apart for the noise.
    Frame render(FrameKind kind, int sensor, int index, double tUs, Window window) const;
    /// The truth of such a frame without its pixels.
    FrameTruth truth(FrameKind kind, int sensor, int index, double tUs, Window window) const;

    double shotTimeUs(int sensor, int index) const;
    double multiBallTimeUs(int sensor, int index) const;

    /// The swing mode's club; null unless the spec enables it and has a club.
    const SwingModel *swing() const;
    /// The swing frames (none without the swing mode): the window, the time stamp, the after-impact flag,
    /// the exposure gain and the shaft's truth.
    int swingImagesPerSensor() const;
    Window swingWindow(int sensor) const;
    double swingTimeUs(int sensor, int index) const;
    Frame swingFrame(int sensor, int index) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace lmscene
