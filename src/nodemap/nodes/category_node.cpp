// CategoryNode: resolves its feature list.
#include "nodes/category_node.h"

namespace nodemap::detail {

Status CategoryNode::link(Linker &l) {
    if (auto st = NodeImpl::link(l); !st) return st;
    for (const auto *p : record_.all("pFeature")) {
        // Features are not values this node reads: no dependency edge, so a
        // change below does not fire every category's callbacks.
        auto n = l.resolve(*this, p->value, "pFeature", false);
        if (!n) return n.error();
        features_.push_back(*n);
        (*n)->categories.push_back(this);
    }
    return {};
}

}  // namespace nodemap::detail
