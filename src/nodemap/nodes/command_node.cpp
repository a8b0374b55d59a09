// CommandNode: execute and done.
#include "nodes/command_node.h"

namespace nodemap::detail {

// Requires both a pValue and a CommandValue, which may be a constant or come from pCommandValue.
Status CommandNode::link(Linker &l) {
    if (auto st = NodeImpl::link(l); !st) return st;
    auto pv = l.optional(*this, record_.property("pValue"), "pValue");
    if (!pv) return pv.error();
    pValue_ = *pv;
    if (!pValue_) return Error{Code::BadDescription, "node " + nodeName() + ": command without pValue"};
    if (auto st = linkIntSource(l, commandValue_, "CommandValue", "pCommandValue"); !st) return st;
    if (!commandValue_.present())
        return Error{Code::BadDescription, "node " + nodeName() + ": command without CommandValue"};
    return {};
}

Result<AccessMode> CommandNode::ownAccess(Context &cx) const { return pValue_->access(cx); }

// CommandValue is evaluated at the time of execution, so a pCommandValue is read then.
Status CommandNode::execute(Context &cx) {
    auto v = evalInt(cx, commandValue_, 0);
    if (!v) return v.error();
    // Command registers clear themselves: reading the value back is no check.
    const bool verify = cx.verify;
    // verify is restored whether or not the write succeeded.
    cx.verify = false;
    Status st = pValue_->writeInt(cx, *v);
    cx.verify = verify;
    return st;
}

// Done means the register, read past the cache, no longer holds CommandValue. Example:
// CommandValue 1 reads back 1 while the command runs and 0 once it has finished.
Result<bool> CommandNode::done(Context &cx) const {
    auto m = pValue_->access(cx);
    if (!m) return m.error();
    if (!readable(*m)) return true;  // a write-only register cannot tell; take it as done
    auto v = evalInt(cx, commandValue_, 0);
    if (!v) return v.error();
    // ignoreCache is restored before the result is checked, so a failed read leaves the context
    // unchanged.
    const bool ignore = cx.ignoreCache;
    cx.ignoreCache = true;
    auto now = pValue_->readInt(cx);
    cx.ignoreCache = ignore;
    if (!now) return now.error();
    return *now != *v;
}

}  // namespace nodemap::detail
