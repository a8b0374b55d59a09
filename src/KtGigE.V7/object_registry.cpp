// The SDK's live objects.
#include "object_registry.h"

#include <mutex>
#include <unordered_map>

namespace KTSDK::detail {
namespace {
// Maps each registered address to the kind it was registered with.
struct Registry {
    std::mutex mutex;  // guards objects
    std::unordered_map<const void *, ObjectKind> objects;
};
Registry &registry() {
    static Registry *r = new Registry;  // never destroyed: objects may die during exit
    return *r;
}
}  // namespace

void registerObject(const void *object, ObjectKind kind) {
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    // Registering an address again replaces its kind, so a new object at a reused address is known
    // by its own kind.
    r.objects[object] = kind;
}

void unregisterObject(const void *object) {
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    // Erasing an address that is not registered does nothing.
    r.objects.erase(object);
}

bool isLive(const void *object, ObjectKind kind) {
    if (!object) return false;
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.objects.find(object);
    // True only for a registered address of the same kind: a Camera address asked about as
    // Interface gives false.
    return it != r.objects.end() && it->second == kind;
}

}  // namespace KTSDK::detail
