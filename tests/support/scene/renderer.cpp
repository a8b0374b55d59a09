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

/// The pixels (window coordinates) a solid may cover: a half-open span of columns per row.
struct Cover {
    int y0 = 0, y1 = 0;
    std::vector<int> x0, x1;
    bool contains(int x, int y) const { return y >= y0 && y < y1 && x >= x0[y - y0] && x < x1[y - y0]; }
    bool empty() const { return y0 >= y1; }
};

struct Point2 {
    double x, y;
};

/// Andrew's monotone chain: the convex hull of a few points, counter-clockwise.
std::vector<Point2> convexHull(std::vector<Point2> p) {
    std::sort(p.begin(), p.end(), [](Point2 a, Point2 b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    auto turn = [](Point2 o, Point2 a, Point2 b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); };
    std::vector<Point2> h(2 * p.size());
    size_t k = 0;
    for (size_t i = 0; i < p.size(); ++i) {
        while (k >= 2 && turn(h[k - 2], h[k - 1], p[i]) <= 0) --k;
        h[k++] = p[i];
    }
    for (size_t i = p.size() - 1, t = k + 1; i-- > 0;) {
        while (k >= t && turn(h[k - 2], h[k - 1], p[i]) <= 0) --k;
        h[k++] = p[i];
    }
    h.resize(k > 1 ? k - 1 : k);
    return h;
}

Cover fullCover(const Window &w) {
    Cover c;
    c.y1 = w.height;
    c.x0.assign(size_t(w.height), 0);
    c.x1.assign(size_t(w.height), w.width);
    return c;
}

/// The solid's cover: its bounding parallelepiped projected, the convex hull of the eight corners taken row
/// by row, with two pixels of margin (lens distortion bends the outline a little).
Cover screenCover(const Sensor &sensor, const Shape &shape, const Window &w) {
    constexpr double kMargin = 2.0;
    Vec3 corners[8];
    shape.corners(corners);
    int behind = 0;
    for (const Vec3 &corner : corners)
        if (sensor.toCamera(corner).z <= 0.0) ++behind;
    if (behind == 8) return {};
    if (behind > 0) return fullCover(w);  // reaches behind the sensor: it may cover anything
    std::vector<Point2> points;
    for (const Vec3 &corner : corners) {
        double u, v;
        sensor.project(corner, u, v);
        points.push_back({u - w.x, v - w.y});
    }
    const std::vector<Point2> hull = convexHull(points);
    double top = hull[0].y, bottom = hull[0].y;
    for (const Point2 &p : hull) top = std::min(top, p.y), bottom = std::max(bottom, p.y);
    Cover c;
    c.y0 = int(std::clamp(std::floor(top - kMargin), 0.0, double(w.height)));
    c.y1 = int(std::clamp(std::ceil(bottom + kMargin) + 1.0, 0.0, double(w.height)));
    if (c.empty()) return {};
    c.x0.assign(size_t(c.y1 - c.y0), 0);
    c.x1.assign(size_t(c.y1 - c.y0), 0);
    for (int y = c.y0; y < c.y1; ++y) {
        const double ya = y - 0.5 - kMargin, yb = y + 0.5 + kMargin;
        double lo = std::numeric_limits<double>::infinity(), hi = -lo;
        for (size_t i = 0; i < hull.size(); ++i) {
            Point2 p = hull[i], q = hull[(i + 1) % hull.size()];
            if (p.y > q.y) std::swap(p, q);
            if (q.y < ya || p.y > yb) continue;
            // The part of the edge inside the band of rows.
            auto xAt = [&](double y) { return q.y == p.y ? p.x : p.x + (q.x - p.x) * (y - p.y) / (q.y - p.y); };
            const double xa = xAt(std::max(p.y, ya)), xb = xAt(std::min(q.y, yb));
            lo = std::min({lo, xa, xb, q.y == p.y ? q.x : lo});
            hi = std::max({hi, xa, xb, q.y == p.y ? q.x : hi});
        }
        if (lo > hi) continue;
        c.x0[y - c.y0] = int(std::clamp(std::floor(lo - kMargin), 0.0, double(w.width)));
        c.x1[y - c.y0] = int(std::clamp(std::ceil(hi + kMargin) + 1.0, 0.0, double(w.width)));
    }
    return c;
}

/// One instant prepared for a window: the solids' covers and their shared ray origin.
struct PreparedInstant {
    const SceneContent *content;
    std::vector<Cover> covers;
    std::vector<Shape::Origin> origins;
};

/// x to a whole power by squaring: the specular lobe without libm's pow.
double powerOf(double x, int n) {
    double r = 1.0;
    for (; n > 0; n >>= 1, x *= x)
        if (n & 1) r *= x;
    return r;
}

class Sampler {
public:
    Sampler(const Sensor &sensor, const RenderOptions &options, const Lighting &light)
        : sensor_(sensor), options_(options), light_(light), distorted_(sensor.hasDistortion()) {}

    /// The radiance seen through sensor position (u, v) of window pixel (x, y), and what it shows (-1:
    /// the mat).
    double sample(const PreparedInstant &instant, int x, int y, double u, double v, int &id) const {
        const SceneContent &content = *instant.content;
        const Vec3 direction = distorted_ ? sensor_.rayDirection(u, v)
                                          : sensor_.R * Vec3{(u - sensor_.cx) / sensor_.fx, (v - sensor_.cy) / sensor_.fy, 1.0};
        int best = -1;
        Hit hit, h;
        for (size_t i = 0; i < content.shapes.size(); ++i) {
            if (!instant.covers[i].contains(x, y)) continue;
            if (content.shapes[i].intersect(instant.origins[i], direction, 1e-9, h) && (best < 0 || h.t < hit.t)) {
                hit = h;
                best = int(i);
            }
        }
        if (best < 0) {
            id = -1;
            return options_.matLevel;
        }
        return shade(content, content.shapes[best], hit, sensor_.C + hit.t * direction, id);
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
            specular = m->specular * powerOf(std::max(0.0, dot(hit.normal, half)), int(m->shininess));
        }
        const double a = options_.ambient;
        return options_.strobeGain * (light_.referenceDistanceSq / d2) *
               (m->albedo * (a + (1.0 - a) * diffuse) + specular);
    }

    const Sensor &sensor_;
    const RenderOptions &options_;
    const Lighting &light_;
    bool distorted_;
};

/// Unit-variance noise from a hash: four 16-bit uniforms summed (Irwin-Hall), which needs no libm and so
/// gives the same numbers on every platform.
double hashNoise(uint64_t h) {
    const uint64_t s = (h & 0xFFFF) + ((h >> 16) & 0xFFFF) + ((h >> 32) & 0xFFFF) + (h >> 48);
    return ((double(s) + 2.0) / 65536.0 - 2.0) * 1.7320508075688772;
}

}  // namespace

cv::Mat renderWindow(const Sensor &sensor, const RenderOptions &options, const Lighting &light,
                     const std::vector<SceneContent> &instants, Window requested, uint64_t noiseKey) {
    cv::Mat out(std::max(0, requested.height), std::max(0, requested.width), CV_8UC1, cv::Scalar(0));
    if (out.empty() || instants.empty()) return out;
    // Work one pixel wider all round, so that every pixel of the window is supersampled exactly when it
    // is in the full frame: the decision looks at the neighbours.
    const Window window{requested.x - 1, requested.y - 1, requested.width + 2, requested.height + 2};
    const int w = window.width, h = window.height;

    // The solids' covers and the region they span together: only that region is ray-cast.
    std::vector<PreparedInstant> prepared(instants.size());
    struct {
        int x0, y0, x1, y1;
    } region{w, h, 0, 0};
    for (size_t i = 0; i < instants.size(); ++i) {
        prepared[i].content = &instants[i];
        for (const Shape &s : instants[i].shapes) {
            prepared[i].covers.push_back(screenCover(sensor, s, window));
            prepared[i].origins.push_back(s.prepare(sensor.C));
            const Cover &c = prepared[i].covers.back();
            for (int y = c.y0; y < c.y1; ++y) {
                if (c.x0[y - c.y0] >= c.x1[y - c.y0]) continue;
                region = {std::min(region.x0, c.x0[y - c.y0]), std::min(region.y0, y), std::max(region.x1, c.x1[y - c.y0]),
                          std::max(region.y1, y + 1)};
            }
        }
    }
    const int rw = std::max(0, region.x1 - region.x0), rh = std::max(0, region.y1 - region.y0);
    std::vector<float> level(size_t(rw) * rh, float(options.matLevel));
    std::vector<uint8_t> need(size_t(rw) * rh, 0);
    for (const PreparedInstant &p : prepared)
        for (const Cover &c : p.covers)
            for (int y = c.y0; y < c.y1; ++y)
                if (c.x0[y - c.y0] < c.x1[y - c.y0])
                    std::fill(need.begin() + (size_t(y - region.y0) * rw + (c.x0[y - c.y0] - region.x0)),
                              need.begin() + (size_t(y - region.y0) * rw + (c.x1[y - c.y0] - region.x0)), uint8_t(1));

    const Sampler sampler(sensor, options, light);
    const int ss = std::max(1, options.supersample);
    // x, y: window pixel. A sharp pixel takes an ss × ss grid; a blurred one as many samples (at least)
    // as a whole multiple of the instants, each instant the same share, placed on a Hammersley set so that
    // space and time are sampled evenly together.
    auto supersample = [&](int x, int y) {
        double sum = 0.0;
        int id;
        for (int j = 0; j < ss; ++j)
            for (int i = 0; i < ss; ++i)
                sum += sampler.sample(prepared[0], x, y, window.x + x + (i + 0.5) / ss - 0.5,
                                      window.y + y + (j + 0.5) / ss - 0.5, id);
        return sum / (ss * ss);
    };
    const size_t instantCount = instants.size();
    const size_t blurSamples = instantCount * ((size_t(ss * ss) + instantCount - 1) / instantCount);
    auto blurredSample = [&](int x, int y) {
        double sum = 0.0;
        int id;
        for (size_t k = 0; k < blurSamples; ++k) {
            uint32_t bits = uint32_t(k);  // the radical inverse of k in base 2
            bits = (bits << 16) | (bits >> 16);
            bits = ((bits & 0x00FF00FFu) << 8) | ((bits & 0xFF00FF00u) >> 8);
            bits = ((bits & 0x0F0F0F0Fu) << 4) | ((bits & 0xF0F0F0F0u) >> 4);
            bits = ((bits & 0x33333333u) << 2) | ((bits & 0xCCCCCCCCu) >> 2);
            bits = ((bits & 0x55555555u) << 1) | ((bits & 0xAAAAAAAAu) >> 1);
            const double fx = (k + 0.5) / blurSamples, fy = bits * (1.0 / 4294967296.0) + 0.5 / blurSamples;
            sum += sampler.sample(prepared[k % instantCount], x, y, window.x + x + fx - 0.5, window.y + y + fy - 0.5, id);
        }
        return sum / double(blurSamples);
    };

    if (instants.size() == 1) {
        std::vector<int> ids(size_t(rw) * rh, -1);
        for (int ry = 0; ry < rh; ++ry)
            for (int rx = 0; rx < rw; ++rx) {
                const size_t at = size_t(ry) * rw + rx;
                const int x = region.x0 + rx, y = region.y0 + ry;
                if (need[at]) level[at] = float(sampler.sample(prepared[0], x, y, window.x + x, window.y + y, ids[at]));
            }
        // Supersample where what a pixel shows differs from a neighbour's (the silhouettes and the dots):
        // each pair of differing neighbours, across, down and diagonally, marks both of its pixels.
        std::vector<uint8_t> edge(size_t(rw) * rh, 0);
        for (int ry = 0; ry < rh; ++ry)
            for (int rx = 0; rx < rw; ++rx) {
                const size_t at = size_t(ry) * rw + rx;
                const int id = ids[at];
                auto mark = [&](int nx, int ny) {
                    if (nx < 0 || nx >= rw || ny >= rh) return;
                    const size_t n = size_t(ny) * rw + nx;
                    if (ids[n] != id) edge[at] = edge[n] = 1;
                };
                mark(rx + 1, ry);
                mark(rx - 1, ry + 1);
                mark(rx, ry + 1);
                mark(rx + 1, ry + 1);
            }
        for (int ry = 0; ry < rh; ++ry)
            for (int rx = 0; rx < rw; ++rx) {
                const size_t at = size_t(ry) * rw + rx;
                if (edge[at] && need[at]) level[at] = float(supersample(region.x0 + rx, region.y0 + ry));
            }
    } else {
        for (int ry = 0; ry < rh; ++ry)
            for (int rx = 0; rx < rw; ++rx)
                if (need[size_t(ry) * rw + rx]) level[size_t(ry) * rw + rx] = float(blurredSample(region.x0 + rx, region.y0 + ry));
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
    const int u0 = std::clamp(-window.x, 1, w - 1), u1 = std::clamp(sensor.width - window.x, 1, w - 1);
    for (int y = 1; y + 1 < h; ++y) {
        const int v = window.y + y;
        uint8_t *row = out.ptr<uint8_t>(y - 1);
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
            row[x - 1] = uint8_t(int(std::clamp(value, 0.0, 255.0) + 0.5));
        }
    }
    return out;
}

}  // namespace lmscene
