// The emulated unit's frames from the scene kit: a synthetic shot seen by both sensors.
#include "gev_emulator/unit_scene_renderer.h"

#include <cstring>

namespace gevemu {

SceneUnitRenderer::SceneUnitRenderer(std::shared_ptr<const lmscene::Scene> scene)
    : scene_(std::move(scene)) {}

// Maps the unit's frame kind onto the scene's and renders at the window's origin and size. It then
// returns a buffer of exactly window.width * window.height bytes, one per pixel, rows packed edge
// to edge.
std::vector<uint8_t> SceneUnitRenderer::render(UnitFrameKind kind, int sensor, int index, double tUs,
                                               const UnitWindow &window) const {
    // Any kind other than Shot or MultiBall renders as a Search frame.
    const lmscene::FrameKind k = kind == UnitFrameKind::Shot        ? lmscene::FrameKind::Shot
                                 : kind == UnitFrameKind::MultiBall ? lmscene::FrameKind::MultiBall
                                                                    : lmscene::FrameKind::Search;
    const lmscene::Window w{int(window.x), int(window.y), int(window.width), int(window.height)};
    const lmscene::Frame frame = scene_->render(k, sensor, index, tUs, w);
    // Zero-filled, so a frame smaller than the window leaves the rest black: a 600x400 frame in a
    // 640x480 window leaves the last 40 columns and 80 rows at 0.
    std::vector<uint8_t> pixels(size_t(window.width) * window.height, 0);
    // The smaller of the two sizes is copied, so a larger frame is cropped to its top-left part.
    const int rows = std::min(frame.image.rows, int(window.height));
    const size_t cols = std::min<size_t>(size_t(frame.image.cols), window.width);
    for (int y = 0; y < rows; ++y)
        std::memcpy(pixels.data() + size_t(y) * window.width, frame.image.ptr<uint8_t>(y), cols);
    return pixels;
}

double SceneUnitRenderer::shotTimeUs(int sensor, int index) const {
    return scene_->shotTimeUs(sensor, index);
}

}  // namespace gevemu
