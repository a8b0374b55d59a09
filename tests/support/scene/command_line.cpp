// Argument parsing of lmscene.
#include "lmscene/command_line.h"

#include <charconv>
#include <cmath>
#include <functional>
#include <map>
#include <optional>

namespace lmscene {

namespace {

// The single error code, value 1, for every parse failure.
enum class Code { Usage = 1 };

shared::Error usageError(const std::string &text) { return shared::Error(Code::Usage, "lmscene: " + text); }

std::optional<double> parseNumber(const std::string &text) {
    double v = 0.0;
    const char *end = text.data() + text.size();
    // from_chars takes no leading '+' or whitespace, and an empty string fails with an error code;
    // `p != end` rejects a partial parse such as "12x", and isfinite rejects "inf" and "nan",
    // which from_chars accepts.
    const auto [p, ec] = std::from_chars(text.data(), end, v);
    if (ec != std::errc() || p != end || !std::isfinite(v)) return std::nullopt;
    return v;
}

/// Smash factors that turn the ball speed into a plausible club speed when none is given.
double smashFactor(ClubType type) {
    // Used only when --club-speed is absent: the default 60 m/s with a driver gives 60 / 1.48 ≈
    // 40.5 m/s.
    switch (type) {
    case ClubType::Driver: return 1.48;
    case ClubType::Utility: return 1.40;
    case ClubType::Iron: return 1.33;
    case ClubType::Putter: return 1.20;
    }
    return 1.4;
}

}  // namespace

std::string usage() {
    return "usage: lmscene --out DIR [options]\n"
           "  --speed M/S        ball speed (60)\n"
           "  --launch DEG       launch angle, positive upwards (12)\n"
           "  --direction DEG    direction angle, positive towards -z (-3)\n"
           "  --spin RPM         spin rate (3000)\n"
           "  --axis DEG         spin axis tilt, positive curves towards -z (5)\n"
           "  --ball sorv|pelk   marked-ball type (sorv)\n"
           "  --club driver|iron|utility|putter|none   club (driver)\n"
           "  --club-speed M/S   club head speed (ball speed / smash factor)\n"
           "  --path DEG --attack DEG --face DEG   club path, attack and face angle (0)\n"
           "  --putter-face bright|dark             (bright)\n"
           "  --seed N           seed of every random choice (1)\n"
           "  --time-offset US   the secondary sensor's images this much later (0)\n"
           "  --shot-fps N       shot frame rate (1900, 330 for the putter)\n"
           "  --multiball-fps N  multi-ball and club-head frame rate (500)\n"
           "  --blur US          motion blur over this exposure (0: none)\n"
           "  --noise SIGMA      read noise in grey levels (1.5)\n"
           "  --extra-ball X,Z   another resting ball at x, z (repeatable)\n"
           "  --clutter N        boxes lying on the mat (0)\n"
           "  --glint            a polished club crown\n"
           "  --address          the club rests behind the ball in the search and ready images\n"
           "  --extended         448 x 276 multi-ball and shot windows\n"
           "  --swing-motion     multi-ball windows as wide as the shot windows\n"
           "  --trace-head       trace-head mode (the secondary's first six shot windows 96 px left)\n"
           "  --swing            the club turns about a pivot; writes the swing frames Swing_*.bmp\n"
           "  --swing-images N   swing frames per sensor at the multi-ball rate (6)\n"
           "  --exposure-jump I  swing frame I taken at 1.5 times the exposure (repeatable)\n";
}

shared::Result<CommandLine> parseCommandLine(const std::vector<std::string> &args) {
    CommandLine cl;
    SceneSpec &s = cl.spec;
    // Kept optional to tell "not given" apart from an explicit value, which may be 0.
    std::optional<double> clubSpeed;

    using Setter = std::function<std::optional<std::string>(const std::string &)>;
    // A number option: its target and the range it must lie in.
    auto number = [](double &target, double lo, double hi) -> Setter {
        // Captures the target by reference; every target is a field of `cl` or a local of this
        // function, and each of them outlives the maps. The range is inclusive at both ends.
        return [&target, lo, hi](const std::string &v) -> std::optional<std::string> {
            const auto n = parseNumber(v);
            if (!n) return "not a number: '" + v + "'";
            // std::to_string prints six decimals, so the message reads for example "outside
            // 0.000000 .. 120.000000".
            if (*n < lo || *n > hi) return "'" + v + "' is outside " + std::to_string(lo) + " .. " + std::to_string(hi);
            target = *n;
            return std::nullopt;
        };
    };
    // Counts, the seed and frame rates are parsed as doubles and checked for whole numbers after
    // the loop, because number() checks only the range. shotFps stays 0 unless given, and a given
    // value is at least 1.
    double seed = 1, clutter = 0, shotFps = 0, multiFps = 500, swingImages = s.swing.images;
    std::vector<double> jumps;
    const std::map<std::string, Setter> valued = {
        {"--out", [&](const std::string &v) -> std::optional<std::string> {
             // A repeated --out keeps the last value; an empty one is caught later by the
             // required-option check.
             cl.out = v;
             return std::nullopt;
         }},
        {"--speed", number(s.ball.speedMps, 0, 120)},
        {"--launch", number(s.ball.launchDeg, -30, 80)},
        {"--direction", number(s.ball.directionDeg, -60, 60)},
        {"--spin", number(s.ball.spinRpm, 0, 15000)},
        {"--axis", number(s.ball.spinAxisDeg, -90, 90)},
        {"--path", number(s.club.pathDeg, -30, 30)},
        {"--attack", number(s.club.attackDeg, -20, 20)},
        {"--face", number(s.club.faceDeg, -30, 30)},
        {"--time-offset", number(s.capture.sensorOffsetUs, -10000, 10000)},
        {"--blur", number(s.render.blurUs, 0, 1000)},
        {"--noise", number(s.render.readNoise, 0, 50)},
        {"--seed", number(seed, 0, 9007199254740992.0)},
        {"--clutter", number(clutter, 0, 100)},
        {"--shot-fps", number(shotFps, 1, 10000)},
        {"--multiball-fps", number(multiFps, 1, 10000)},
        {"--club-speed", [&](const std::string &v) -> std::optional<std::string> {
             // Parses into a local, so clubSpeed stays unset when the value is rejected.
             double c = 0;
             if (auto e = number(c, 0, 80)(v)) return e;
             clubSpeed = c;
             return std::nullopt;
         }},
        {"--ball", [&](const std::string &v) -> std::optional<std::string> {
             if (v == "sorv")
                 s.ballType = BallType::Sorv;
             else if (v == "pelk")
                 s.ballType = BallType::Pelk;
             else
                 return "unknown ball type '" + v + "' (sorv or pelk)";
             return std::nullopt;
         }},
        {"--club", [&](const std::string &v) -> std::optional<std::string> {
             static const std::map<std::string, ClubType> kTypes = {{"driver", ClubType::Driver},
                                                                    {"iron", ClubType::Iron},
                                                                    {"utility", ClubType::Utility},
                                                                    {"putter", ClubType::Putter}};
             // "none" leaves s.club.type as it was and only clears hasClub.
             if (v == "none") {
                 s.hasClub = false;
                 return std::nullopt;
             }
             const auto it = kTypes.find(v);
             if (it == kTypes.end()) return "unknown club '" + v + "' (driver, iron, utility, putter or none)";
             // Set again so a later club option overrides an earlier "none".
             s.hasClub = true;
             s.club.type = it->second;
             return std::nullopt;
         }},
        {"--putter-face", [&](const std::string &v) -> std::optional<std::string> {
             if (v == "bright")
                 s.club.putterFace = PutterFace::Bright;
             else if (v == "dark")
                 s.club.putterFace = PutterFace::Dark;
             else
                 return "unknown putter face '" + v + "' (bright or dark)";
             return std::nullopt;
         }},
        {"--swing-images", number(swingImages, 1, 200)},
        {"--exposure-jump", [&](const std::string &v) -> std::optional<std::string> {
             // Indices 0 to 199 fit the largest --swing-images count of 200.
             double i = 0;
             if (auto e = number(i, 0, 199)(v)) return e;
             jumps.push_back(i);
             return std::nullopt;
         }},
        {"--extra-ball", [&](const std::string &v) -> std::optional<std::string> {
             // Splits at the first comma, so "10,20,30" leaves "20,30" for z, which fails to
             // parse.
             const size_t comma = v.find(',');
             const auto x = comma == std::string::npos ? std::nullopt : parseNumber(v.substr(0, comma));
             const auto z = comma == std::string::npos ? std::nullopt : parseNumber(v.substr(comma + 1));
             if (!x || !z) return "expected X,Z in millimetres, got '" + v + "'";
             // The extra ball takes the resting ball's height as it stands when this option is
             // parsed.
             s.extras.balls.push_back({*x, s.ball.rest.y, *z});
             return std::nullopt;
         }},
    };
    // Options with no value; an option found in neither map is an error.
    const std::map<std::string, std::function<void()>> flags = {
        {"--glint", [&] { s.club.glint = true; }},
        {"--swing", [&] { s.swing.enabled = true; }},
        {"--address", [&] { s.timeline.address = true; }},
        {"--extended", [&] { s.capture.windows = UnitWindowParams::extended(); }},
        {"--swing-motion", [&] { s.capture.swingMotion = true; }},
        {"--trace-head",
         [&] {
             s.capture.windows.traceHeadMode = 1;
             s.capture.windows.traceHeadOffsetXDiff = 96;
         }},
        {"--help", [&] { cl.help = true; }},
    };

    // Flags are tried first. A value is consumed with ++i whatever it looks like, so "--out
    // --glint" sets the output directory to "--glint".
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &a = args[i];
        if (const auto f = flags.find(a); f != flags.end()) {
            f->second();
            continue;
        }
        const auto v = valued.find(a);
        if (v == valued.end()) return usageError("unknown option '" + a + "'");
        if (i + 1 >= args.size()) return usageError(a + " needs a value");
        // The first bad value stops the parse with its option name in front.
        if (auto e = v->second(args[++i])) return usageError(a + ": " + *e);
    }
    // Help returns before validation, so "--help" alone succeeds without --out.
    if (cl.help) return cl;
    if (cl.out.empty()) return usageError("--out DIR is required");
    if (seed != std::floor(seed)) return usageError("--seed: a whole number is needed");
    if (clutter != std::floor(clutter)) return usageError("--clutter: a whole number is needed");
    if (shotFps != std::floor(shotFps) || multiFps != std::floor(multiFps))
        return usageError("frame rates are whole numbers");
    // Checked after the loop, so the order of --swing and --club none makes no difference.
    if (s.swing.enabled && !s.hasClub) return usageError("--swing needs a club");
    if (swingImages != std::floor(swingImages)) return usageError("--swing-images: a whole number is needed");
    for (double j : jumps) {
        if (j != std::floor(j)) return usageError("--exposure-jump: a whole number is needed");
        // Each jump is converted only after it has passed the whole-number check.
        s.swing.exposureJumps.push_back(int(j));
    }
    s.swing.images = int(swingImages);
    s.seed = uint64_t(seed);
    s.extras.clutter = int(clutter);
    s.capture.shotFps = int(shotFps);
    s.capture.multiBallFps = int(multiFps);
    // Worked out last, so the final ball speed and club type are used whatever the option order:
    // --speed 70 --club iron gives 70 / 1.33 ≈ 52.6 m/s.
    s.club.speedMps = clubSpeed ? *clubSpeed : s.ball.speedMps / smashFactor(s.club.type);
    return cl;
}

}  // namespace lmscene
