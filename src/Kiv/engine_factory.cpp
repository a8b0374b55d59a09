// The engine factory seam.
#include <atomic>

#include "kiv/kiv_engine_factory.h"
#include "log_category.h"

namespace kiv {
IKtR8Process *createEngine();
}

namespace {

IKtR8Process *builtInEngine() {
    // TODO: the processing engine's own library takes this place; until then objects run without one.
    LOG(Kiv, Info) << "no processing engine is built in; the object measures nothing";
    return nullptr;
}

std::atomic<KivEngineFactory> gFactory{&builtInEngine};

}  // namespace

KivEngineFactory KivSetEngineFactory(KivEngineFactory factory) {
    return gFactory.exchange(factory ? factory : &builtInEngine);
}

namespace kiv {
IKtR8Process *createEngine() {
    return gFactory.load()();
}
}  // namespace kiv
