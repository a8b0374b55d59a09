// SwissKnifeNode.
#include "nodes/swiss_knife_node.h"

#include <cmath>

namespace nodemap::detail {

Status SwissKnifeNode::link(Linker &l) {
    if (auto st = NodeImpl::link(l); !st) return st;
    if (auto st = vars_.link(*this, l, {}); !st) return st;
    const auto *p = record_.property("Formula");
    // Formula is required, and it is compiled only after the variables have been linked.
    if (!p) return Error{Code::BadDescription, "node " + nodeName() + ": no Formula"};
    auto f = vars_.compile(*this, p->value);
    if (!f) return f.error();
    formula_ = std::move(*f);
    return {};
}

Result<int64_t> SwissKnifeNode::getInt(Context &cx) const {
    // integer_ selects the native evaluation and the other getter converts from it: in integer
    // mode getFloat calls getInt, otherwise getInt calls getFloat. Each read therefore evaluates
    // the formula once.
    if (integer_) {
        auto r = vars_.evalInt(cx, *formula_, std::span<const Number>());
        // Evaluation errors keep their code and gain the node's name as a prefix.
        if (!r) return Error{r.error().code, errorPrefix() + r.error().text};
        return r;
    }
    auto v = getFloat(cx);
    if (!v) return v.error();
    auto i = truncated(*v);
    // A result for which truncated yields nothing is reported as OutOfRange rather than converted.
    if (!i) return Error{Code::OutOfRange, errorPrefix() + "value does not fit an integer"};
    return *i;
}

Result<double> SwissKnifeNode::getFloat(Context &cx) const {
    if (integer_) {
        auto v = getInt(cx);
        if (!v) return v.error();
        return double(*v);
    }
    auto r = vars_.evalFloat(cx, *formula_, std::span<const Number>());
    if (!r) return Error{r.error().code, errorPrefix() + r.error().text};
    return r;
}

}  // namespace nodemap::detail
