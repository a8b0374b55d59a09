// MapCore: the nodes of one map, its lock, its callbacks, and the spreading of changes through the node graph.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "nodemap/node_map.h"
#include "nodes/node_impl.h"
#include "xml/description_reader.h"

namespace nodemap::detail {

class MapCore {
public:
    NodeImpl *find(std::string_view name) const {
        auto it = byName.find(name);
        return it == byName.end() ? nullptr : it->second;
    }

    /// After a write: drops the caches named by pInvalidator of every node the
    /// write passed through, and makes the callbacks of those nodes and of every
    /// node depending on them due.
    void commit(Context &cx);
    /// Makes callbacks of `roots` and of every node depending on them due; with
    /// `dropCaches`, first drops the caches of the registers beneath each root.
    void touch(std::span<NodeImpl *const> roots, bool dropCaches);
    void dropCachesBelow(NodeImpl &root);

    std::recursive_mutex mutex;  // guards everything below and every node's state
    int lockDepth = 0;
    std::vector<std::unique_ptr<NodeImpl>> nodes;
    std::unordered_map<std::string_view, NodeImpl *> byName;
    std::vector<NodeImpl *> polled;
    DescriptionInfo header;

    struct CallbackEntry {
        uint64_t id;
        NodeImpl *node;
        std::function<void(INode &)> fn;
    };
    std::unordered_multimap<const NodeImpl *, CallbackEntry> callbacks;
    uint64_t nextCallbackId = 1;
    std::vector<NodeImpl *> pending;  // nodes whose callbacks are due once the lock is released
    uint64_t generation = 0;

private:
    void queue(NodeImpl &n);
};

/// Holds the map's lock for one public call. When the outermost guard ends it
/// releases the lock first and then runs the callbacks that became due, so a
/// callback may use the map again.
class Guard {
public:
    explicit Guard(MapCore &core);
    ~Guard();
    Guard(const Guard &) = delete;
    Guard &operator=(const Guard &) = delete;

private:
    MapCore &core_;
};

}  // namespace nodemap::detail
