// Ray queries over the solids of one instant.
#include "scene_content.h"

namespace lmscene {

int SceneContent::firstHit(const Ray &ray, double tMin, Hit &hit, int skipObject) const {
    int best = -1;
    Hit h;
    for (size_t i = 0; i < shapes.size(); ++i) {
        if (shapes[i].object == skipObject) continue;
        if (shapes[i].intersect(ray, tMin, h) && (best < 0 || h.t < hit.t)) {
            hit = h;
            best = int(i);
        }
    }
    return best;
}

}  // namespace lmscene
