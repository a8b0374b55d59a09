// The state of one node-map operation: cache policy, verification, nesting depth, nodes written.
#pragma once

#include <string>
#include <vector>

#include "nodemap/errors.h"

namespace nodemap::detail {

class MapCore;
class NodeImpl;

/// Deeper chains than this are refused: no real description nests nearly so
/// far, and a hostile one must not exhaust the stack.
constexpr int kMaxEvaluationDepth = 96;

struct Context {
    explicit Context(MapCore &c) : core(c) {}
    MapCore &core;
    bool ignoreCache = false;
    bool verify = false;
    int depth = 0;
    std::vector<NodeImpl *> written;  // every node a write passed through, in order
};

/// Marks a node as being evaluated for the lifetime of the guard. A node met
/// again while marked is a reference cycle: an error, not endless recursion.
class Enter {
public:
    Enter(Context &cx, const NodeImpl &node);
    ~Enter();
    Enter(const Enter &) = delete;
    Enter &operator=(const Enter &) = delete;
    explicit operator bool() const { return ok_; }
    Error error() const;

private:
    Context &cx_;
    const NodeImpl &node_;
    bool ok_ = false;
    bool cycle_ = false;
};

}  // namespace nodemap::detail
