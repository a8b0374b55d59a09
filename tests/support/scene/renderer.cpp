// Window rendering: ray casting in the solids' screen bounds, adaptive supersampling, vignetting, noise.
#include "renderer.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "picto/marker_design.h"

namespace lmscene {

uint64_t mix64(uint64_t v) {
    v += 0x9E3779B97F4A7C15ull;
    v = (v ^ (v >> 30)) * 0xBF58476D1CE4E5B9ull;
    v = (v ^ (v >> 27)) * 0x94D049BB133111EBull;
    return v ^ (v >> 31);
}

namespace {

/// Pixels (window coordinates, half-open) that a solid may cover.
struct ScreenBox {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool contains(int x, int y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};

ScreenBox screenBox(const Sensor &sensor, const Shape &shape, const Window &w) {
    Vec3 corners[8];
    shape.corners(corners);
    double u0 = std::numeric_limits<double>::infinity(), v0 = u0, u1 = -u0, v1 = -u0;
    int behind = 0;
    for (const Vec3 &corner : corners)
        if (sensor.toCamera(corner).z <= 0.0) ++behind;
    if (behind == 8) return {};
    for (const Vec3 &corner : corners) {
        double u, v;
        // Part of the bounds lies behind the sensor: the whole window may be covered.
        if (!sensor.project(corner, u, v)) return {0, 0, w.width, w.height};
        u0 = std::min(u0, u);
        u1 = std::max(u1, u);
        v0 = std::min(v0, v);
        v1 = std::max(v1, v);
    }
    // Distortion bends the bounds' outline a little; two pixels of margin cover it.
    auto clampI = [](double v, int lo, int hi) { return int(std::clamp(v, double(lo), double(hi))); };
    ScreenBox b;
    b.x0 = clampI(std::floor(u0) - 2 - w.x, 0, w.width);
    b.x1 = clampI(std::ceil(u1) + 3 - w.x, 0, w.width);
    b.y0 = clampI(std::floor(v0) - 2 - w.y, 0, w.height);
    b.y1 = clampI(std::ceil(v1) + 3 - w.y, 0, w.height);
    return b;
}

class Sampler {
public:
    Sampler(const Sensor &sensor, const RenderOptions &options, const Lighting &light)
        : sensor_(sensor), options_(options), light_(light) {}

    /// The radiance seen through sensor position (u, v) of window pixel (x, y), and what it shows (-1:
    /// the mat).
    double sample(const SceneContent &content, const std::vector<ScreenBox> &boxes, int x, int y, double u,
                  double v, int &id) const {
        const Ray ray{sensor_.C, sensor_.rayDirection(u, v)};
        int best = -1;
        Hit hit, h;
        for (size_t i = 0; i < content.shapes.size(); ++i) {
            if (!boxes[i].contains(x, y)) continue;
            if (content.shapes[i].intersect(ray, 1e-9, h) && (best < 0 || h.t < hit.t)) {
                hit = h;
                best = int(i);
            }
        }
        if (best < 0) {
            id = -1;
            return options_.matLevel;
        }
        return shade(content, content.shapes[best], hit, ray.origin + hit.t * ray.direction, id);
    }

private:
    double shade(const SceneContent &content, const Shape &shape, const Hit &hit, Vec3 p, int &id) const {
        const Material *m = &shape.materials[hit.material];
        Material ball;
        int dotFlag = 0;
        if (shape.object < kClubObject) {
            const BallInstance &b = content.balls[shape.object];
            ball = {picto::marker::kCoverReflectance, 0.05, 20.0};
            if (options_.markers && b.design && b.design->dotAt(b.toBody * hit.normal) >= 0) {
                ball.albedo = picto::marker::kDotReflectance;
                dotFlag = 1;
            }
            m = &ball;
        }
        id = ((shape.object + 1) << 3) | (hit.material << 1) | dotFlag;
        if (!options_.shading) return options_.strobeGain * m->albedo;
        const Vec3 toLight = light_.strobe - p;
        const double d2 = dot(toLight, toLight);
        const Vec3 l = (1.0 / std::sqrt(d2)) * toLight;
        const double diffuse = std::max(0.0, dot(hit.normal, l));
        double specular = 0.0;
        if (m->specular > 0.0) {
            const Vec3 half = normalized(l + normalized(sensor_.C - p));
            // Below a half the lobe of every material here (shininess 20 and more) is under 1e-6.
            const double c = dot(hit.normal, half);
            if (c > 0.5) specular = m->specular * std::pow(c, m->shininess);
        }
        const double a = options_.ambient;
        return options_.strobeGain * (light_.referenceDistanceSq / d2) *
               (m->albedo * (a + (1.0 - a) * diffuse) + specular);
    }

    const Sensor &sensor_;
    const RenderOptions &options_;
    const Lighting &light_;
};

/// Unit-variance noise from a hash: four 16-bit uniforms summed (Irwin-Hall), which needs no libm and so
/// gives the same numbers on every platform.
double hashNoise(uint64_t h) {
    const double s = double(h & 0xFFFF) + double((h >> 16) & 0xFFFF) + double((h >> 32) & 0xFFFF) + double(h >> 48);
    return ((s + 2.0) / 65536.0 - 2.0) * 1.7320508075688772;
}

}  // namespace

cv::Mat renderWindow(const Sensor &sensor, const RenderOptions &options, const Lighting &light,
                     const std::vector<SceneContent> &instants, Window window, uint64_t noiseKey) {
    const int w = std::max(0, window.width), h = std::max(0, window.height);
    cv::Mat out(h, w, CV_8UC1, cv::Scalar(0));
    if (w == 0 || h == 0 || instants.empty()) return out;

    // The solids' screen bounds and the region they span together: only that region is ray-cast.
    std::vector<std::vector<ScreenBox>> boxes(instants.size());
    ScreenBox region{w, h, 0, 0};
    for (size_t i = 0; i < instants.size(); ++i)
        for (const Shape &s : instants[i].shapes) {
            const ScreenBox b = screenBox(sensor, s, window);
            boxes[i].push_back(b);
            if (b.x0 >= b.x1 || b.y0 >= b.y1) continue;
            region = {std::min(region.x0, b.x0), std::min(region.y0, b.y0), std::max(region.x1, b.x1),
                      std::max(region.y1, b.y1)};
        }
    const int rw = std::max(0, region.x1 - region.x0), rh = std::max(0, region.y1 - region.y0);
    std::vector<float> level(size_t(rw) * rh, float(options.matLevel));
    std::vector<uint8_t> need(size_t(rw) * rh, 0);
    for (const auto &list : boxes)
        for (const ScreenBox &b : list)
            for (int y = b.y0; y < b.y1; ++y)
                std::fill(need.begin() + (size_t(y - region.y0) * rw + (b.x0 - region.x0)),
                          need.begin() + (size_t(y - region.y0) * rw + (b.x1 - region.x0)), uint8_t(1));

    const Sampler sampler(sensor, options, light);
    const int ss = std::max(1, options.supersample);
    // x, y: window pixel.
    auto supersample = [&](int x, int y, bool blurred) {
        double sum = 0.0;
        int id, k = 0;
        for (int j = 0; j < ss; ++j)
            for (int i = 0; i < ss; ++i, ++k) {
                const size_t at = blurred ? size_t(k) % instants.size() : 0;
                sum += sampler.sample(instants[at], boxes[at], x, y, window.x + x + (i + 0.5) / ss - 0.5,
                                      window.y + y + (j + 0.5) / ss - 0.5, id);
            }
        return sum / (ss * ss);
    };

    if (instants.size() == 1) {
        std::vector<int> ids(size_t(rw) * rh, -1);
        for (int ry = 0; ry < rh; ++ry)
            for (int rx = 0; rx < rw; ++rx) {
                const size_t at = size_t(ry) * rw + rx;
                const int x = region.x0 + rx, y = region.y0 + ry;
                if (need[at]) level[at] = float(sampler.sample(instants[0], boxes[0], x, y, window.x + x, window.y + y, ids[at]));
            }
        // Supersample where what a pixel shows differs from a neighbour: the silhouettes and the dots.
        for (int ry = 0; ry < rh; ++ry)
            for (int rx = 0; rx < rw; ++rx) {
                const size_t at = size_t(ry) * rw + rx;
                if (!need[at]) continue;
                bool edge = false;
                for (int dy = -1; dy <= 1 && !edge; ++dy)
                    for (int dx = -1; dx <= 1 && !edge; ++dx) {
                        const int nx = rx + dx, ny = ry + dy;
                        if (nx >= 0 && nx < rw && ny >= 0 && ny < rh && ids[size_t(ny) * rw + nx] != ids[at]) edge = true;
                    }
                if (edge) level[at] = float(supersample(region.x0 + rx, region.y0 + ry, false));
            }
    } else {
        for (int ry = 0; ry < rh; ++ry)
            for (int rx = 0; rx < rw; ++rx)
                if (need[size_t(ry) * rw + rx]) level[size_t(ry) * rw + rx] = float(supersample(region.x0 + rx, region.y0 + ry, true));
    }

    // Sensor response: vignetting, noise, rounding. The noise deviation comes from a table over the level
    // in sixteenths of a grey level, which spares a square root per pixel.
    const double vig = std::clamp(options.vignetting, 0.0, 1.0);
    const bool noisy = options.readNoise > 0.0 || options.shotNoise > 0.0;
    constexpr int kSigmaSteps = 16, kSigmaLevels = 512;
    std::vector<float> sigma;
    if (noisy) {
        sigma.resize(kSigmaSteps * kSigmaLevels);
        for (size_t i = 0; i < sigma.size(); ++i)
            sigma[i] = float(std::sqrt(options.readNoise * options.readNoise + options.shotNoise * (double(i) / kSigmaSteps)));
    }
    std::vector<double> dx2(size_t(w), 0.0);
    for (int x = 0; x < w; ++x) {
        const double d = (window.x + x - sensor.cx) / sensor.fx;
        dx2[x] = d * d;
    }
    const int u0 = std::clamp(-window.x, 0, w), u1 = std::clamp(sensor.width - window.x, 0, w);
    for (int y = 0; y < h; ++y) {
        const int v = window.y + y;
        uint8_t *row = out.ptr<uint8_t>(y);
        if (v < 0 || v >= sensor.height) continue;  // outside the sensor: nothing is read out
        const double dy = (v - sensor.cy) / sensor.fy, dy2 = dy * dy;
        const bool inRegionRow = y >= region.y0 && y < region.y1;
        for (int x = u0; x < u1; ++x) {
            const double c = 1.0 / (1.0 + dx2[x] + dy2);
            const bool inRegion = inRegionRow && x >= region.x0 && x < region.x1;
            double value = (inRegion ? level[size_t(y - region.y0) * rw + (x - region.x0)] : options.matLevel) *
                           (1.0 - vig * (1.0 - c * c));
            if (noisy) {
                const uint64_t hsh = mix64(noiseKey ^ (uint64_t(v) * 0x9E3779B97F4A7C15ull + uint64_t(window.x + x)));
                const int si = std::clamp(int(value * kSigmaSteps), 0, kSigmaSteps * kSigmaLevels - 1);
                value += sigma[si] * hashNoise(hsh);
            }
            // Clamped first, so truncation rounds half up.
            row[x] = uint8_t(int(std::clamp(value, 0.0, 255.0) + 0.5));
        }
    }
    return out;
}

}  // namespace lmscene
