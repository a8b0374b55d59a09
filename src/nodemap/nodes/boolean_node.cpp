// BooleanNode: OnValue/OffValue mapping.
#include "nodes/boolean_node.h"

namespace nodemap::detail {

// The base link runs first. pValue is optional: without it, the flag is held in stored_ and
// initialised from <Value>.
Status BooleanNode::link(Linker &l) {
    if (auto st = NodeImpl::link(l); !st) return st;
    auto pv = l.optional(*this, record_.property("pValue"), "pValue");
    if (!pv) return pv.error();
    pValue_ = *pv;
    if (const auto *p = record_.property("Value")) {
        const std::string &v = p->value;
        // Only these eight spellings are accepted; any other text, including "TRUE", fails the
        // link.
        if (v == "true" || v == "True" || v == "1" || v == "Yes") stored_ = true;
        else if (v == "false" || v == "False" || v == "0" || v == "No") stored_ = false;
        else return Error{Code::BadDescription, "node " + nodeName() + ": <Value> \"" + v + "\" is not a boolean"};
    }
    if (const auto *p = record_.property("OnValue")) {
        auto v = parseInt(*this, *p);
        if (!v) return v.error();
        on_ = *v;
    }
    if (const auto *p = record_.property("OffValue")) {
        auto v = parseInt(*this, *p);
        if (!v) return v.error();
        off_ = *v;
    }
    // Equal values would make getInt report 1 for both states and make a written 0
    // indistinguishable from a written 1.
    if (on_ == off_) return Error{Code::BadDescription, "node " + nodeName() + ": OnValue equals OffValue"};
    return {};
}

// A flag held in the node is always readable and writable.
Result<AccessMode> BooleanNode::ownAccess(Context &cx) const {
    if (pValue_) return pValue_->access(cx);
    return AccessMode::RW;
}

// Maps the inner value back to a flag. Example: OnValue 5 and OffValue 2 read 5 as 1, 2 as 0, and
// 3 as an error.
Result<int64_t> BooleanNode::getInt(Context &cx) const {
    if (!pValue_) return stored_ ? 1 : 0;
    auto v = pValue_->readInt(cx);
    if (!v) return v.error();
    if (*v == on_) return 1;
    if (*v == off_) return 0;
    return Error{Code::InvalidValue, errorPrefix() + "value " + std::to_string(*v) + " is neither OnValue " +
                                         std::to_string(on_) + " nor OffValue " + std::to_string(off_)};
}

// Any nonzero v means true: setInt(7) writes OnValue to pValue.
Status BooleanNode::setInt(Context &cx, int64_t v) {
    if (!pValue_) {
        stored_ = v != 0;
        return {};
    }
    return pValue_->writeInt(cx, v != 0 ? on_ : off_);
}

}  // namespace nodemap::detail
