// StringNode.
#include "nodes/string_node.h"

namespace nodemap::detail {

namespace {
// This limit applies only to text held in the node itself; text reached through pValue takes its
// limit from the target's register length.
constexpr int64_t kMaxStoredText = 64 * 1024;
}

Status StringNode::link(Linker &l) {
    if (auto st = NodeImpl::link(l); !st) return st;
    auto pv = l.optional(*this, record_.property("pValue"), "pValue");
    if (!pv) return pv.error();
    pValue_ = *pv;
    if (const auto *p = record_.property("Value")) stored_ = p->value;
    return {};
}

Result<int64_t> StringNode::maxLengthOf(Context &cx) const {
    // With pValue the limit is the target's readLength, which fails for a target that is not a
    // register.
    if (pValue_) return pValue_->readLength(cx);
    return kMaxStoredText;
}

Result<AccessMode> StringNode::ownAccess(Context &cx) const {
    if (pValue_) return pValue_->access(cx);
    // Text held in the node itself is always RW.
    return AccessMode::RW;
}

Result<std::string> StringNode::getString(Context &cx) const {
    if (pValue_) return pValue_->readString(cx);
    return stored_;
}

Status StringNode::setString(Context &cx, std::string_view v) {
    if (pValue_) return pValue_->writeString(cx, v);
    // Only text held in the node is capped here; a write through pValue is left to the target's
    // own checks.
    if (int64_t(v.size()) > kMaxStoredText)
        return Error{Code::OutOfRange, errorPrefix() + "text of " + std::to_string(v.size()) + " bytes is too long"};
    stored_ = std::string(v);
    return {};
}

}  // namespace nodemap::detail
