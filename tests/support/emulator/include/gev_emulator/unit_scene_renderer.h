// The emulated unit's frames from the scene kit: a synthetic shot seen by both sensors.
#pragma once

#include <memory>

#include "gev_emulator/unit_personality.h"
#include "lmscene/scene.h"

namespace gevemu {

/// Renders the unit's windows from one scene of the kit (deterministic, thread-safe as the kit is).
class SceneUnitRenderer final : public UnitSceneRenderer {
public:
    explicit SceneUnitRenderer(std::shared_ptr<const lmscene::Scene> scene);
    std::vector<uint8_t> render(UnitFrameKind kind, int sensor, int index, double tUs,
                                const UnitWindow &window) const override;
    double shotTimeUs(int sensor, int index) const override;
    const lmscene::Scene &scene() const { return *scene_; }

private:
    std::shared_ptr<const lmscene::Scene> scene_;
};

}  // namespace gevemu
