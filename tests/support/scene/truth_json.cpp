// Ground truth as JSON (RapidJSON's writer: the same bytes for the same values on every run).
#include "lmscene/truth_json.h"

#include <cmath>

#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include "picto/marker_design.h"

namespace lmscene {

namespace {

// A thin layer over RapidJSON's PrettyWriter. Each helper that takes a key writes the key first,
// so callers must keep every open paired with close and every openArray paired with closeArray, in
// nesting order.
class Json {
public:
    // One-space indent, at most six decimal places, and each array on a single line; these keep
    // the output identical across runs for the same values.
    Json() : w_(buf_) {
        w_.SetIndent(' ', 1);
        w_.SetMaxDecimalPlaces(6);
        w_.SetFormatOptions(rapidjson::kFormatSingleLineArray);
    }
    std::string text() const { return std::string(buf_.GetString(), buf_.GetSize()); }

    void key(const char *k) { w_.Key(k); }
    // JSON has no NaN or infinity, so non-finite values are written as null; a projection that
    // failed still yields valid JSON.
    void num(double v) {
        if (std::isfinite(v))
            w_.Double(v);
        else
            w_.Null();
    }
    // The comma operator writes the key before the value.
    void num(const char *k, double v) { key(k), num(v); }
    void integer(const char *k, int64_t v) { key(k), w_.Int64(v); }
    void integer(int64_t v) { w_.Int64(v); }
    void boolean(const char *k, bool v) { key(k), w_.Bool(v); }
    // The length is passed explicitly, so the view needs no terminator.
    void text(const char *k, std::string_view v) { key(k), w_.String(v.data(), rapidjson::SizeType(v.size())); }
    void vec(const char *k, Vec3 v) {
        key(k);
        w_.StartArray();
        num(v.x), num(v.y), num(v.z);
        w_.EndArray();
    }
    void pixel(const char *k, double u, double v) {
        key(k);
        w_.StartArray();
        num(u), num(v);
        w_.EndArray();
    }
    // Writes the nine stored elements of m in their stored order as one flat array.
    void mat(const char *k, const Mat3 &m) {
        key(k);
        w_.StartArray();
        for (double d : m.m) num(d);
        w_.EndArray();
    }
    void array(const char *k, const double *v, int n) {
        key(k);
        w_.StartArray();
        for (int i = 0; i < n; ++i) num(v[i]);
        w_.EndArray();
    }
    // Written as integers in the order [x, y, width, height].
    void window(const char *k, const Window &win) {
        key(k);
        w_.StartArray();
        w_.Int(win.x), w_.Int(win.y), w_.Int(win.width), w_.Int(win.height);
        w_.EndArray();
    }
    // Without a key this opens an array element; with a key it opens a member of the enclosing
    // object.
    void open(const char *k = nullptr) {
        if (k) key(k);
        w_.StartObject();
    }
    void close() { w_.EndObject(); }
    void openArray(const char *k) { key(k), w_.StartArray(); }
    void closeArray() { w_.EndArray(); }

private:
    rapidjson::StringBuffer buf_;
    rapidjson::PrettyWriter<rapidjson::StringBuffer> w_;
};

// Writes members only; the caller opens and closes the enclosing object.
void point(Json &j, const ImagePoint &p) {
    j.vec("centre", p.world);
    j.pixel("image", p.u, p.v);
    j.boolean("visible", p.visible);
}

// Markers are objects inside an array, each holding its own array of dot objects, so the open and
// close calls nest three deep.
void ball(Json &j, const char *key, const BallTruth &b) {
    j.open(key);
    j.vec("centre", b.centre);
    j.mat("orientation", b.orientation);
    j.pixel("projected", b.projectedU, b.projectedV);
    j.pixel("disc_centre", b.discU, b.discV);
    j.num("disc_radius", b.discRadius);
    j.boolean("in_window", b.inWindow);
    j.openArray("markers");
    for (const MarkerTruth &m : b.markers) {
        j.open();
        j.integer("index", m.index);
        point(j, m.centre);
        j.vec("orientation", m.orientation);
        j.openArray("dots");
        for (const ImagePoint &d : m.dots) {
            j.open();
            point(j, d);
            j.close();
        }
        j.closeArray();
        j.close();
    }
    j.closeArray();
    j.close();
}

// Keyless, because it is written as an element of the sensors array. K is the 3×3 intrinsic matrix
// in row order, [fx 0 cx; 0 fy cy; 0 0 1], followed by five distortion coefficients.
void sensor(Json &j, const Sensor &s, const char *name) {
    j.open();
    j.text("name", name);
    j.integer("width", s.width);
    j.integer("height", s.height);
    const double k[9] = {s.fx, 0, s.cx, 0, s.fy, s.cy, 0, 0, 1};
    j.array("K", k, 9);
    j.array("distortion", s.distortion, 5);
    j.mat("R_camera_to_world", s.R);
    j.vec("centre", s.C);
    j.close();
}

}  // namespace

// The sections come in a fixed order: header, world conventions, rig, ball, club and swing when
// the scene has them, capture, then frames. The result ends with a newline.
std::string truthJson(const Scene &scene, const std::vector<WrittenFrame> &frames) {
    const SceneSpec &spec = scene.spec();
    const ShotTruth shot = scene.shotTruth();
    Json j;
    j.open();
    j.text("generator", "lmscene");
    j.integer("seed", int64_t(spec.seed));
    j.open("world");
    j.text("units", "millimetres, microseconds from impact, full-sensor pixels with (0, 0) the centre of the "
                    "top-left pixel");
    j.text("axes", "x forward along the flight, y vertical growing downwards (ground y = 0), z lateral");
    j.text("angles", "launch and attack positive when y decreases; direction, path and face positive when z "
                     "decreases");
    j.text("spin", "axis = cos(a) b + sin(a) s with b = unit(d x (0,-1,0)) and s = d x b for the flight "
                   "direction d; back spin = rate cos(a), side spin = rate sin(a); positive side spin curves "
                   "the ball towards decreasing z");
    j.close();

    j.open("rig");
    j.openArray("sensors");
    sensor(j, spec.rig.sensors[0], "primary");
    sensor(j, spec.rig.sensors[1], "secondary");
    j.closeArray();
    j.vec("strobe", spec.rig.strobe);
    j.close();

    j.open("ball");
    j.text("type", ballTypeName(spec.ballType));
    j.num("diameter", picto::marker::kBallDiameterMm);
    j.vec("rest", spec.ball.rest);
    j.mat("start_orientation", scene.flight().launch().startOrientation);
    j.num("speed_mps", shot.speedMps);
    j.num("launch_deg", shot.launchDeg);
    j.num("direction_deg", shot.directionDeg);
    j.vec("velocity_mps", shot.velocityMps);
    j.num("spin_rpm", shot.spinRpm);
    j.num("spin_axis_deg", shot.spinAxisDeg);
    j.vec("spin_axis", shot.spinAxis);
    j.num("back_spin_rpm", shot.backSpinRpm);
    j.num("side_spin_rpm", shot.sideSpinRpm);
    j.num("gravity_mps2", spec.ball.gravityMps2);
    j.close();

    // The club section appears only when the scene has a club, and putter_face only for putters.
    if (const ClubModel *club = scene.club()) {
        j.open("club");
        j.text("type", clubTypeName(club->swing().type));
        if (club->swing().type == ClubType::Putter)
            j.text("putter_face", club->swing().putterFace == PutterFace::Dark ? "dark" : "bright");
        j.num("speed_mps", shot.clubSpeedMps);
        j.num("path_deg", shot.clubPathDeg);
        j.num("attack_deg", shot.clubAttackDeg);
        j.num("face_deg", shot.clubFaceDeg);
        j.vec("travel", club->travel());
        j.vec("face_normal", club->faceNormal());
        j.close();
    }

    if (const SwingModel *swing = scene.swing()) {
        const SwingSpec &sw = spec.swing;
        j.open("swing");
        j.text("model", "the club turns rigidly about the axis through the pivot; radius = the resting ball's "
                        "distance from the pivot; club head speed = angular velocity x radius");
        j.vec("pivot", swing->pivot());
        j.vec("axis_direction", swing->axis());
        j.num("radius_mm", swing->radiusMm());
        // The model keeps rates per microsecond. The angular velocity is multiplied by 1e6 for per
        // second, and 1 mm/µs is 1000 m/s, so 0.04 mm/µs is written as 40 m/s.
        j.num("angular_velocity_rad_per_s", swing->angularVelocity() * 1e6);
        j.num("club_head_speed_mm_per_us", swing->clubHeadSpeed());
        j.num("club_head_speed_mps", swing->clubHeadSpeed() * 1000.0);
        j.integer("images", scene.swingImagesPerSensor());
        j.integer("fps", spec.capture.multiBallFps);
        j.num("first_us", sw.firstUs);
        j.num("secondary_offset_us", sw.secondaryOffsetUs);
        j.window("primary_window", scene.swingWindow(0));
        j.window("secondary_window", scene.swingWindow(1));
        j.openArray("exposure_jumps");
        for (int i : sw.exposureJumps) j.integer(i);
        j.closeArray();
        j.num("exposure_gain", sw.exposureGain);
        j.close();
    }

    // In both arrays index 0 is the primary sensor and 1 the secondary.
    const UnitWindows w = scene.windows();
    j.open("capture");
    j.integer("shot_fps", scene.shotFps());
    j.integer("multiball_fps", spec.capture.multiBallFps);
    j.num("sensor_offset_us", spec.capture.sensorOffsetUs);
    j.integer("time_base_us", int64_t(spec.capture.timeBaseUs));
    j.openArray("ready_balls");
    for (int s = 0; s < 2; ++s) {
        const ReadyBall b = scene.readyBall(s);
        j.open();
        j.integer("x", b.x);
        j.integer("y", b.y);
        j.integer("radius", b.radius);
        j.close();
    }
    j.closeArray();
    j.openArray("windows");
    for (int s = 0; s < 2; ++s) {
        j.open();
        j.window("shot", w.shot[s]);
        j.window("multiball", w.multiBall[s]);
        j.window("clubhead", w.clubHead[s]);
        j.close();
    }
    j.closeArray();
    j.close();

    j.openArray("frames");
    // One object per written frame. ball and club appear only when present, extra_balls is always
    // written (possibly as an empty array) with a reduced set of fields, and after_impact,
    // exposure_gain and shaft belong to swing frames only.
    for (const WrittenFrame &f : frames) {
        const FrameTruth &t = f.truth;
        j.open();
        j.text("file", f.file);
        j.text("kind", frameKindName(t.kind));
        j.integer("sensor", t.sensor);
        j.integer("index", t.index);
        j.num("time_us", t.timeUs);
        j.integer("time_stamp_us", int64_t(t.timeStampUs));
        j.window("window", t.window);
        if (t.ball.present) ball(j, "ball", t.ball);
        j.openArray("extra_balls");
        for (const BallTruth &b : t.extraBalls) {
            j.open();
            j.vec("centre", b.centre);
            j.pixel("disc_centre", b.discU, b.discV);
            j.num("disc_radius", b.discRadius);
            j.boolean("in_window", b.inWindow);
            j.close();
        }
        j.closeArray();
        if (t.club.present) {
            j.open("club");
            j.vec("head", t.club.head);
            j.vec("face", t.club.face);
            j.pixel("head_image", t.club.headU, t.club.headV);
            j.boolean("head_in_window", t.club.headInWindow);
            j.close();
        }
        if (t.kind == FrameKind::Swing) {
            j.boolean("after_impact", t.afterImpact);
            j.num("exposure_gain", t.exposureGain);
            if (t.shaft.present) {
                j.open("shaft");
                j.vec("base", t.shaft.base);
                j.vec("top", t.shaft.top);
                j.pixel("base_image", t.shaft.baseU, t.shaft.baseV);
                j.pixel("top_image", t.shaft.topU, t.shaft.topV);
                // Each Hough line is written through the pixel helper as a two-number [rho, theta]
                // array.
                j.pixel("axis_rho_theta", t.shaft.axis.rho, t.shaft.axis.theta);
                j.pixel("edge0_rho_theta", t.shaft.edges[0].rho, t.shaft.edges[0].theta);
                j.pixel("edge1_rho_theta", t.shaft.edges[1].rho, t.shaft.edges[1].theta);
                j.close();
            }
        }
        j.close();
    }
    j.closeArray();
    j.close();
    return j.text() + "\n";
}

}  // namespace lmscene
