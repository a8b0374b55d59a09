// Change spreading and callback dispatch of a node map.
#include "nodes/map_core.h"

#include "platform/log.h"

LOG_CATEGORY(NodeMap)

namespace nodemap::detail {

void MapCore::queue(NodeImpl &n) {
    // Nodes without callbacks are never queued. A node may be queued more than once; the
    // duplicates are skipped when the guard runs the callbacks.
    if (n.hasCallbacks) pending.push_back(&n);
}

void MapCore::commit(Context &cx) {
    if (cx.written.empty()) return;
    // Spread pInvalidator: a node whose cache depends on a written node drops it,
    // and so on for nodes naming that one.
    const uint64_t gen = ++generation;
    std::vector<NodeImpl *> work(cx.written.begin(), cx.written.end());
    std::vector<NodeImpl *> roots, dropped;
    for (NodeImpl *n : work) n->mark = gen;
    while (!work.empty()) {
        NodeImpl *n = work.back();
        work.pop_back();
        // roots collects the written nodes and every node reached through invalidates; only the
        // latter also go into dropped.
        roots.push_back(n);
        for (NodeImpl *inv : n->invalidates) {
            if (inv->mark == gen) continue;
            inv->mark = gen;
            dropped.push_back(inv);
            work.push_back(inv);
        }
    }
    cx.written.clear();
    // Only after the walk: dropping caches uses the marks too.
    for (NodeImpl *n : dropped) dropCachesBelow(*n);
    touch(roots, false);
}

// Drops the cache of root and of every node it reads through refs, transitively, each once: if A
// refers to B and B refers to C, all three drop.
void MapCore::dropCachesBelow(NodeImpl &root) {
    const uint64_t gen = ++generation;
    std::vector<NodeImpl *> work{&root};
    root.mark = gen;
    while (!work.empty()) {
        NodeImpl *n = work.back();
        work.pop_back();
        n->dropCache();
        for (NodeImpl *r : n->refs) {
            if (r->mark == gen) continue;
            r->mark = gen;
            work.push_back(r);
        }
    }
}

void MapCore::touch(std::span<NodeImpl *const> roots, bool dropCaches) {
    if (dropCaches)
        for (NodeImpl *r : roots) dropCachesBelow(*r);
    const uint64_t gen = ++generation;
    std::vector<NodeImpl *> work;
    // A root listed twice is pushed only once.
    for (NodeImpl *r : roots) {
        if (r->mark == gen) continue;
        r->mark = gen;
        work.push_back(r);
    }
    while (!work.empty()) {
        NodeImpl *n = work.back();
        work.pop_back();
        queue(*n);
        // The walk goes up through dependents, the reverse of refs, so a change to a register
        // makes every node reading it due.
        for (NodeImpl *d : n->dependents) {
            if (d->mark == gen) continue;
            d->mark = gen;
            work.push_back(d);
        }
    }
}

Guard::Guard(MapCore &core) : core_(core) {
    core_.mutex.lock();
    ++core_.lockDepth;
}

Guard::~Guard() {
    // Guards nested in the same thread re-enter the recursive mutex and only unlock when they end;
    // the callbacks wait for the outermost guard.
    if (--core_.lockDepth > 0 || core_.pending.empty()) {
        core_.mutex.unlock();
        return;
    }
    // Copy what is due, release the lock, then call: callbacks may use the map.
    std::vector<std::pair<NodeImpl *, std::function<void(INode &)>>> due;
    std::vector<NodeImpl *> nodes;
    // Swapping empties pending while the lock is still held, so callbacks that queue more work
    // fill a fresh list for the guard they run under.
    nodes.swap(core_.pending);
    const uint64_t gen = ++core_.generation;
    for (NodeImpl *n : nodes) {
        if (n->mark == gen) continue;
        n->mark = gen;
        auto [b, e] = core_.callbacks.equal_range(n);
        // Each callback is copied into due, so the callback table may change once the lock is
        // released.
        for (auto it = b; it != e; ++it) due.emplace_back(n, it->second.fn);
    }
    core_.mutex.unlock();
    for (auto &[n, fn] : due) {
        // A throwing callback is logged and the remaining ones still run; no exception leaves the
        // destructor.
        try {
            fn(*n);
        } catch (const std::exception &e) {
            LOG(NodeMap, Warning) << "callback of node " << n->nodeName() << " threw: " << e.what();
        } catch (...) {
            LOG(NodeMap, Warning) << "callback of node " << n->nodeName() << " threw";
        }
    }
}

}  // namespace nodemap::detail
