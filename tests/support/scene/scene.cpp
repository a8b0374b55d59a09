// The scene of one shot: its contents over time, the capture schedule, frames and their truth.
#include "lmscene/scene.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <random>

#include "picto/marker_design.h"
#include "renderer.h"
#include "scene_content.h"

namespace lmscene {

namespace {

/// A uniform double in [0, 1) from 53 bits of the generator (std's distributions differ between
/// library versions; this does not).
double uniform(std::mt19937_64 &rng) { return double(rng() >> 11) * (1.0 / 9007199254740992.0); }
// Scales the [0, 1) draw linearly onto [lo, hi).
double uniform(std::mt19937_64 &rng, double lo, double hi) { return lo + (hi - lo) * uniform(rng); }

/// A uniformly distributed rotation, from a unit quaternion drawn by rejection in the 4-cube.
Mat3 randomRotation(std::mt19937_64 &rng) {
    // Points are drawn in the 4-cube and kept only inside the unit 4-ball. Normalising such a
    // point gives a direction that is uniform on the 3-sphere. Norms below 1e-6 are rejected so
    // the normalisation never divides by a tiny value.
    double q[4], n2;
    do {
        for (double &c : q) c = uniform(rng, -1.0, 1.0);
        n2 = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
    } while (n2 > 1.0 || n2 < 1e-6);
    const double s = 1.0 / std::sqrt(n2);
    const double w = q[0] * s, x = q[1] * s, y = q[2] * s, z = q[3] * s;
    return Mat3{{1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y),  //
                 2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x),  //
                 2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)}};
}

/// An independent generator per purpose, so that switching one feature off leaves the others as they were.
std::mt19937_64 streamFor(uint64_t seed, uint64_t purpose) { return std::mt19937_64(mix64(seed ^ mix64(purpose))); }

// Uses the exact bit pattern, so two times that differ only in their lowest bits still give
// different noise keys.
uint64_t doubleBits(double d) {
    uint64_t b;
    std::memcpy(&b, &d, sizeof b);
    return b;
}

// Pixel centres lie at integer coordinates, so a pixel covers ±0.5 around them. The test is
// therefore [x - 0.5, x + width - 0.5) on u, and likewise on v.
bool insideWindow(double u, double v, const Window &w) {
    return u >= w.x - 0.5 && u < w.x + w.width - 0.5 && v >= w.y - 0.5 && v < w.y + w.height - 0.5;
}

/// Centre and equal-area radius of a sphere's silhouette in the undistorted image (the projected cone
/// of rays tangent to the sphere is an ellipse whose centre lies off the centre's projection).
void sphereDisc(const Sensor &s, Vec3 centre, double radius, double &u, double &v, double &discRadius) {
    // c is the centre in camera coordinates. k is the squared length of a tangent from the camera
    // centre to the sphere.
    const Vec3 c = s.toCamera(centre);
    const double k = dot(c, c) - radius * radius;
    // The silhouette conic in normalised coordinates: a x² + 2b xy + cc y² + 2d x + 2e y + f = 0.
    const double a = c.x * c.x - k, b = c.x * c.y, cc = c.y * c.y - k, d = c.x * c.z, e = c.y * c.z;
    // The conic's coefficients come from the cone of rays tangent to the sphere, intersected with
    // the plane z = 1.
    const double f = c.z * c.z - k;
    const double det = a * cc - b * b;
    // The conic's centre is where its gradient vanishes, found by solving the 2x2 system with
    // Cramer's rule.
    const double x0 = (b * e - cc * d) / det, y0 = (b * d - a * e) / det;
    // f0 is the conic's value at its centre. The ellipse area is π·|f0|/√det, so the equal-area
    // radius is √(|f0|/√det) in normalised units.
    const double f0 = a * x0 * x0 + 2 * b * x0 * y0 + cc * y0 * y0 + 2 * d * x0 + 2 * e * y0 + f;
    s.normalisedToPixel(x0, y0, u, v);
    // Only the centre passes through lens distortion. The radius is scaled by the geometric mean
    // of the two focal lengths. A det of zero yields non-finite results, which readyBall rejects.
    discRadius = std::sqrt(s.fx * s.fy) * std::sqrt(std::abs(f0) / std::sqrt(det));
}

}  // namespace

// Values outside the switch fall back to "search".
std::string_view frameKindName(FrameKind kind) {
    switch (kind) {
    case FrameKind::Search: return "search";
    case FrameKind::Shot: return "shot";
    case FrameKind::MultiBall: return "multiball";
    case FrameKind::ClubHead: return "clubhead";
    case FrameKind::Swing: return "swing";
    }
    return "search";
}

struct Scene::Impl {
    SceneSpec spec;
    BallFlight flight;
    std::optional<ClubModel> club;
    std::optional<SwingModel> swing;
    std::vector<Mat3> extraOrientations;
    std::vector<Shape> clutter;
    Lighting light;
    UnitWindows windows;
    Window swingWindows[2];

    // Generator stream 1 is consumed only when a random start orientation is asked for.
    static BallLaunch launchOf(const SceneSpec &s) {
        BallLaunch l = s.ball;
        if (s.randomStartOrientation) {
            std::mt19937_64 rng = streamFor(s.seed, 1);
            l.startOrientation = randomRotation(rng);
        }
        return l;
    }

    // A swing model needs a club, and a club needs hasClub. Extra balls take their orientations in
    // order from stream 2, and clutter comes from stream 3. The lighting's reference distance is
    // the squared distance from the strobe to the resting ball.
    explicit Impl(SceneSpec s) : spec(std::move(s)), flight(launchOf(spec)) {
        if (spec.hasClub) club.emplace(spec.club, spec.ball.rest, picto::marker::kBallRadiusMm);
        if (club && spec.swing.enabled) swing.emplace(*club, spec.ball.rest, spec.swing.pivotBeyondGripMm);
        std::mt19937_64 extraRng = streamFor(spec.seed, 2);
        for (size_t i = 0; i < spec.extras.balls.size(); ++i) extraOrientations.push_back(randomRotation(extraRng));
        makeClutter();
        light.strobe = spec.rig.strobe;
        const Vec3 toBall = spec.ball.rest - light.strobe;
        light.referenceDistanceSq = dot(toBall, toBall);
    }

    // Each box gets object id kClutterObject + j. Its y centre is -half.y, so one face lies in the
    // plane y = 0.
    void makeClutter() {
        std::mt19937_64 rng = streamFor(spec.seed, 3);
        for (int j = 0; j < spec.extras.clutter; ++j) {
            Shape box;
            box.kind = Shape::Kind::Box;
            box.object = kClutterObject + j;
            box.half = {uniform(rng, 4, 20), uniform(rng, 2, 12), uniform(rng, 4, 20)};
            box.axes = rotationAbout({0, 1, 0}, uniform(rng, 0, kPi));
            const double albedo = uniform(rng, 0.3, 0.95);
            box.materials[0] = box.materials[1] = {albedo, 0.1, 20};
            // On the mat around the ball, but not on a ball.
            for (int tries = 0; tries < 100; ++tries) {
                box.centre = {uniform(rng, -350, 450), -box.half.y, uniform(rng, -250, 250)};
                // Clear means more than 60 mm from the ball, measured in x and z only.
                bool clear = std::hypot(box.centre.x - spec.ball.rest.x, box.centre.z - spec.ball.rest.z) > 60;
                for (const Vec3 &b : spec.extras.balls) clear = clear && std::hypot(box.centre.x - b.x, box.centre.z - b.z) > 60;
                if (clear) break;
            }
            clutter.push_back(box);
        }
    }

    // The ball exists from placeUs onward. Before that, a frame has no balls.
    bool ballPresent(double t) const { return t >= spec.timeline.placeUs; }

    // The swing interval includes both of its ends.
    bool swinging(double t) const { return t >= spec.timeline.swingStartUs && t <= spec.timeline.swingEndUs; }

    // During the swing, the swing model drives the pose if there is one, otherwise the club's own
    // poseAt does. The address pose applies only in [addressUs, swingStartUs) and only when the
    // timeline asks for it.
    std::optional<ClubPose> clubPose(double t) const {
        if (!club) return std::nullopt;
        const Timeline &tl = spec.timeline;
        if (swinging(t)) return swing ? swing->poseAt(t) : club->poseAt(t);
        if (tl.address && t >= tl.addressUs && t < tl.swingStartUs) return club->addressPose();
        return std::nullopt;
    }

    // A sphere's object id is its index in c.balls. This holds only while balls are added before
    // any club or clutter shape. toBody stores the inverse (transposed) orientation.
    static void addBall(SceneContent &c, Vec3 centre, const Mat3 &orientation, const MarkedBall *design) {
        Shape sphere;
        sphere.kind = Shape::Kind::Sphere;
        sphere.object = int(c.balls.size());
        sphere.centre = centre;
        sphere.half = {picto::marker::kBallRadiusMm, 0, 0};
        c.shapes.push_back(sphere);
        c.balls.push_back({centre, orientation.transposed(), design});
    }

    // The order is fixed: the flown ball is balls[0], then the extras, then the club, then
    // clutter. truth relies on index 0 being the flown ball.
    SceneContent contentAt(double t) const {
        SceneContent c;
        const MarkedBall *design = &MarkedBall::of(spec.ballType);
        if (ballPresent(t)) {
            addBall(c, flight.centreAt(t), flight.orientationAt(t), design);
            for (size_t i = 0; i < spec.extras.balls.size(); ++i)
                addBall(c, spec.extras.balls[i], extraOrientations[i], design);
        }
        if (auto pose = clubPose(t)) {
            if (swing && swinging(t))
                swing->appendShapes(t, kClubObject, c.shapes);
            else
                club->appendShapes(*pose, kClubObject, c.shapes);
        }
        c.shapes.insert(c.shapes.end(), clutter.begin(), clutter.end());
        return c;
    }

    /// What a sensor sees of a point on a solid: facing it and not hidden by another solid.
    bool sees(const Sensor &s, const SceneContent &c, Vec3 p, Vec3 normal, int object) const {
        // A point whose normal faces away from the sensor is hidden.
        if (dot(normal, s.C - p) <= 0.0) return false;
        Hit hit;
        // The ray starts at the camera centre with direction p - C, so t = 1 is at p. The point's
        // own object is excluded, and only a hit clearly before p (t < 1 - 1e-9) hides it.
        const int other = c.firstHit({s.C, p - s.C}, 1e-9, hit, object);
        return other < 0 || hit.t >= 1.0 - 1e-9;
    }

    ImagePoint imagePoint(const Sensor &s, const SceneContent &c, Vec3 p, Vec3 normal, int object,
                          const Window &w) const {
        ImagePoint ip;
        ip.world = p;
        // visible is assigned only when the point projects in front of the camera.
        if (s.project(p, ip.u, ip.v)) ip.visible = insideWindow(ip.u, ip.v, w) && sees(s, c, p, normal, object);
        return ip;
    }

    // Every marker and dot lies on the sphere's surface, so its outward normal is its world
    // direction n itself.
    BallTruth ballTruth(const Sensor &s, const SceneContent &c, int object, const Window &w) const {
        BallTruth b;
        b.present = true;
        const BallInstance &inst = c.balls[object];
        b.centre = inst.centre;
        b.orientation = inst.toBody.transposed();
        s.project(b.centre, b.projectedU, b.projectedV);
        sphereDisc(s, b.centre, picto::marker::kBallRadiusMm, b.discU, b.discV, b.discRadius);
        // inWindow needs the whole equal-area disc inside the window, not just its centre.
        b.inWindow = b.discU - b.discRadius >= w.x - 0.5 && b.discU + b.discRadius <= w.x + w.width - 0.5 &&
                     b.discV - b.discRadius >= w.y - 0.5 && b.discV + b.discRadius <= w.y + w.height - 0.5;
        const MarkedBall &design = *inst.design;
        for (size_t m = 0; m < design.markers().size(); ++m) {
            const Marker &marker = design.markers()[m];
            MarkerTruth mt;
            mt.index = int(m);
            const Vec3 n = b.orientation * marker.centre;
            mt.centre = imagePoint(s, c, b.centre + picto::marker::kBallRadiusMm * n, n, object, w);
            mt.orientation = b.orientation * marker.orientation;
            for (int d = marker.firstDot; d < marker.firstDot + marker.dotCount; ++d) {
                const Vec3 dn = b.orientation * design.dots()[d].direction;
                mt.dots.push_back(imagePoint(s, c, b.centre + picto::marker::kBallRadiusMm * dn, dn, object, w));
            }
            b.markers.push_back(std::move(mt));
        }
        return b;
    }

    FrameTruth truth(FrameKind kind, int sensor, int index, double t, Window w, const SceneContent &c) const {
        // Any sensor value other than 1 is treated as sensor 0.
        sensor = sensor == 1 ? 1 : 0;
        const Sensor &s = spec.rig.sensors[sensor];
        FrameTruth f;
        f.kind = kind;
        f.sensor = sensor;
        f.index = index;
        f.timeUs = t;
        // t is rounded to the nearest microsecond and offset by the capture's time base.
        f.timeStampUs = uint64_t(int64_t(spec.capture.timeBaseUs) + std::llround(t));
        f.window = w;
        if (!c.balls.empty()) {
            f.ball = ballTruth(s, c, 0, w);
            for (size_t i = 1; i < c.balls.size(); ++i) f.extraBalls.push_back(ballTruth(s, c, int(i), w));
        }
        if (auto pose = clubPose(t)) {
            f.club.present = true;
            f.club.head = pose->head;
            f.club.face = pose->face;
            if (s.project(pose->head, f.club.headU, f.club.headV))
                f.club.headInWindow = insideWindow(f.club.headU, f.club.headV, w);
        }
        return f;
    }

    // The kind sits at bit 40 and up, the sensor at bit 32, and the index in the low 32 bits.
    // These are hashed with the seed and the time's bits, so identical frame parameters reproduce
    // identical noise.
    uint64_t noiseKey(FrameKind kind, int sensor, int index, double t) const {
        return mix64(spec.seed ^ mix64((uint64_t(kind) << 40) ^ (uint64_t(sensor) << 32) ^ uint64_t(uint32_t(index))) ^
                     mix64(doubleBits(t)));
    }

    Frame render(FrameKind kind, int sensor, int index, double t, Window w) const {
        return render(kind, sensor, index, t, w, spec.render);
    }

    Frame render(FrameKind kind, int sensor, int index, double t, Window w, const RenderOptions &r) const {
        sensor = sensor == 1 ? 1 : 0;
        std::vector<SceneContent> instants;
        if (r.blurUs > 0.0 && r.blurSamples > 1) {
            // Samples are spread symmetrically around t. For example, blurUs = 100 with 4 samples
            // gives offsets of -37.5, -12.5, 12.5 and 37.5 µs.
            for (int k = 0; k < r.blurSamples; ++k) instants.push_back(contentAt(t + r.blurUs * ((k + 0.5) / r.blurSamples - 0.5)));
        } else {
            instants.push_back(contentAt(t));
        }
        Frame f;
        // Truth always describes the instant t itself, never a blur sample.
        f.truth = truth(kind, sensor, index, t, w, r.blurUs > 0.0 ? contentAt(t) : instants[0]);
        f.image = renderWindow(spec.rig.sensors[sensor], r, light, instants, w, noiseKey(kind, sensor, index, t));
        return f;
    }

    Window fullFrame(int sensor) const {
        const Sensor &s = spec.rig.sensors[sensor == 1 ? 1 : 0];
        return {0, 0, s.width, s.height};
    }

    // Without an explicit rate, putters use 330 fps and everything else uses 1900 fps.
    int shotFps() const {
        if (spec.capture.shotFps > 0) return spec.capture.shotFps;
        return spec.hasClub && spec.club.type == ClubType::Putter ? 330 : 1900;
    }
};

// readyBall needs impl_ to exist already. The unit and swing windows are derived from where the
// ready ball appears in each sensor.
Scene::Scene(SceneSpec spec) : impl_(std::make_unique<Impl>(std::move(spec))) {
    ReadyBall balls[2] = {readyBall(0), readyBall(1)};
    impl_->windows = computeUnitWindows(impl_->spec.capture.windows, balls, impl_->spec.capture.swingMotion,
                                        impl_->spec.capture.clubHeadWidth);
    for (int s = 0; s < 2; ++s)
        impl_->swingWindows[s] = lmscene::swingWindow(impl_->spec.swing, balls[s], impl_->spec.rig.sensors[s]);
}
Scene::~Scene() = default;
Scene::Scene(Scene &&) noexcept = default;
Scene &Scene::operator=(Scene &&) noexcept = default;

const SceneSpec &Scene::spec() const { return impl_->spec; }
const BallFlight &Scene::flight() const { return impl_->flight; }
const ClubModel *Scene::club() const { return impl_->club ? &*impl_->club : nullptr; }
int Scene::shotFps() const { return impl_->shotFps(); }
// Shot images are split between the two sensors, and an odd count drops one.
int Scene::shotImagesPerSensor() const { return impl_->spec.capture.shotImages / 2; }
UnitWindows Scene::windows() const { return impl_->windows; }

ShotTruth Scene::shotTruth() const {
    const BallLaunch &l = impl_->flight.launch();
    ShotTruth t;
    t.speedMps = l.speedMps;
    t.launchDeg = l.launchDeg;
    t.directionDeg = l.directionDeg;
    t.velocityMps = l.speedMps * impl_->flight.direction();
    t.spinRpm = l.spinRpm;
    t.spinAxisDeg = l.spinAxisDeg;
    t.spinAxis = impl_->flight.spinAxis();
    t.backSpinRpm = impl_->flight.backSpinRpm();
    t.sideSpinRpm = impl_->flight.sideSpinRpm();
    if (impl_->club) {
        const ClubSwing &c = impl_->club->swing();
        t.clubSpeedMps = c.speedMps;
        t.clubPathDeg = c.pathDeg;
        t.clubAttackDeg = c.attackDeg;
        t.clubFaceDeg = c.faceDeg;
    }
    return t;
}

// Evaluated at readyUs over the full frame. A default ReadyBall is returned when there is no ball
// or the disc is not finite.
ReadyBall Scene::readyBall(int sensor) const {
    sensor = sensor == 1 ? 1 : 0;
    const double t = impl_->spec.capture.readyUs;
    const FrameTruth f = impl_->truth(FrameKind::Search, sensor, 0, t, impl_->fullFrame(sensor), impl_->contentAt(t));
    ReadyBall b;
    if (!f.ball.present || !std::isfinite(f.ball.discU) || !std::isfinite(f.ball.discV) ||
        !std::isfinite(f.ball.discRadius))
        return b;  // no ball, or one the sensor cannot see (behind it)
    b.x = int(std::lround(f.ball.discU));
    b.y = int(std::lround(f.ball.discV));
    b.radius = unsigned(std::lround(f.ball.discRadius));
    return b;
}

// For example, with firstShotUs = 0 at 1900 fps, index 2 falls at about 1052.6 µs. Sensor 1 is
// shifted by sensorOffsetUs.
double Scene::shotTimeUs(int sensor, int index) const {
    const Capture &c = impl_->spec.capture;
    return c.firstShotUs + index * 1e6 / impl_->shotFps() + (sensor == 1 ? c.sensorOffsetUs : 0.0);
}

// The last index lands exactly on lastMultiBallUs, and earlier indices step backwards in time. A
// rate below 1 is treated as 1.
double Scene::multiBallTimeUs(int sensor, int index) const {
    const Capture &c = impl_->spec.capture;
    return c.lastMultiBallUs - (c.multiBallImages - 1 - index) * 1e6 / std::max(1, c.multiBallFps) +
           (sensor == 1 ? c.sensorOffsetUs : 0.0);
}

Frame Scene::searchFrame(int sensor, double tUs) const {
    return impl_->render(FrameKind::Search, sensor, 0, tUs, impl_->fullFrame(sensor));
}

Frame Scene::readyFrame(int sensor) const { return searchFrame(sensor, impl_->spec.capture.readyUs); }

Frame Scene::shotFrame(int sensor, int index) const {
    return impl_->render(FrameKind::Shot, sensor, index, shotTimeUs(sensor, index),
                         impl_->windows.shotWindow(sensor, index));
}

Frame Scene::multiBallFrame(int sensor, int index) const {
    return impl_->render(FrameKind::MultiBall, sensor, index, multiBallTimeUs(sensor, index),
                         impl_->windows.multiBall[sensor == 1 ? 1 : 0]);
}

// Club-head frames share the multi-ball timing but use their own window.
Frame Scene::clubHeadFrame(int sensor, int index) const {
    return impl_->render(FrameKind::ClubHead, sensor, index, multiBallTimeUs(sensor, index),
                         impl_->windows.clubHead[sensor == 1 ? 1 : 0]);
}

const SwingModel *Scene::swing() const { return impl_->swing ? &*impl_->swing : nullptr; }

// Without a swing model there are no swing images, and a negative count becomes 0.
int Scene::swingImagesPerSensor() const { return impl_->swing ? std::max(0, impl_->spec.swing.images) : 0; }

Window Scene::swingWindow(int sensor) const { return impl_->swingWindows[sensor == 1 ? 1 : 0]; }

// Swing frames are spaced at the multi-ball rate. Sensor 1 is shifted by the swing's own secondary
// offset.
double Scene::swingTimeUs(int sensor, int index) const {
    const SwingSpec &sw = impl_->spec.swing;
    return sw.firstUs + index * 1e6 / std::max(1, impl_->spec.capture.multiBallFps) +
           (sensor == 1 ? sw.secondaryOffsetUs : 0.0);
}

Frame Scene::swingFrame(int sensor, int index) const {
    sensor = sensor == 1 ? 1 : 0;
    const SwingSpec &sw = impl_->spec.swing;
    // Listed indices are rendered with the mat level and strobe gain both multiplied by
    // exposureGain.
    const bool jump = std::find(sw.exposureJumps.begin(), sw.exposureJumps.end(), index) != sw.exposureJumps.end();
    RenderOptions options = impl_->spec.render;
    if (jump) {
        options.matLevel *= sw.exposureGain;
        options.strobeGain *= sw.exposureGain;
    }
    const double t = swingTimeUs(sensor, index);
    Frame f = impl_->render(FrameKind::Swing, sensor, index, t, swingWindow(sensor), options);
    // afterImpact is judged from sensor 0's time for this index, so both sensors' frames of one
    // index agree.
    f.truth.afterImpact = swingTimeUs(0, index) > 0.0;
    f.truth.exposureGain = jump ? sw.exposureGain : 1.0;
    if (impl_->swing && impl_->swinging(t))
        f.truth.shaft = shaftTruth(impl_->spec.rig.sensors[sensor], impl_->swing->shaftAt(t));
    return f;
}

Frame Scene::render(FrameKind kind, int sensor, int index, double tUs, Window window) const {
    return impl_->render(kind, sensor, index, tUs, window);
}

// Builds truth for any instant without rendering any pixels.
FrameTruth Scene::truth(FrameKind kind, int sensor, int index, double tUs, Window window) const {
    return impl_->truth(kind, sensor, index, tUs, window, impl_->contentAt(tUs));
}

}  // namespace lmscene
