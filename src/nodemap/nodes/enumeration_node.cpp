// EnumerationNode and EnumEntryNode.
#include "nodes/enumeration_node.h"

#include "nodes/map_core.h"

namespace nodemap::detail {

// Fills the entry from its record: a Symbolic property overrides the record's symbolic name, and a
// missing Value is an error, so every linked entry has an integer. NumericValue defaults to Value
// as a double (Value 3 gives 3.0). IsSelfClearing is true only for the exact text "Yes".
Status EnumEntryNode::link(Linker &l) {
    if (auto st = NodeImpl::link(l); !st) return st;
    symbolic_ = record_.symbolic;
    if (const auto *p = record_.property("Symbolic")) symbolic_ = p->value;
    if (const auto *p = record_.property("Value")) {
        auto v = parseInt(*this, *p);
        if (!v) return v.error();
        value_ = *v;
    } else {
        return Error{Code::BadDescription, "node " + nodeName() + ": entry without Value"};
    }
    numeric_ = double(value_);
    if (const auto *p = record_.property("NumericValue")) {
        auto v = parseFloat(*this, *p);
        if (!v) return v.error();
        numeric_ = *v;
    }
    if (const auto *p = record_.property("IsSelfClearing")) selfClearing_ = p->value == "Yes";
    return {};
}

// pValue is optional. Without it, the node keeps its own integer in stored_, which starts at the
// Value property or 0.
Status EnumerationNode::link(Linker &l) {
    if (auto st = NodeImpl::link(l); !st) return st;
    auto pv = l.optional(*this, record_.property("pValue"), "pValue");
    if (!pv) return pv.error();
    pValue_ = *pv;
    if (const auto *p = record_.property("Value")) {
        auto v = parseInt(*this, *p);
        if (!v) return v.error();
        stored_ = *v;
    }
    // The entries' availability is part of this node's state.
    for (EnumEntryNode *e : entries_) {
        refs.push_back(e);
        e->dependents.push_back(this);
    }
    return {};
}

// Linear search in entry order, so when two entries share a value the first one wins; nullptr when
// none matches.
EnumEntryNode *EnumerationNode::byValue(int64_t v) const {
    for (EnumEntryNode *e : entries_)
        if (e->entryValue() == v) return e;
    return nullptr;
}

EnumEntryNode *EnumerationNode::bySymbolic(std::string_view s) const {
    for (EnumEntryNode *e : entries_)
        if (e->symbolicName() == s) return e;
    return nullptr;
}

Result<AccessMode> EnumerationNode::ownAccess(Context &cx) const {
    if (pValue_) return pValue_->access(cx);
    return AccessMode::RW;
}

Result<int64_t> EnumerationNode::getInt(Context &cx) const {
    if (pValue_) return pValue_->readInt(cx);
    return stored_;
}

Status EnumerationNode::setInt(Context &cx, int64_t v) {
    // A value must belong to an entry. With cx.verify set, an entry whose access is NI or NA is
    // refused before anything is written.
    EnumEntryNode *e = byValue(v);
    if (!e) return Error{Code::InvalidValue, errorPrefix() + "no entry has the value " + std::to_string(v)};
    if (cx.verify) {
        auto m = e->access(cx);
        if (!m) return m.error();
        if (*m == AccessMode::NI || *m == AccessMode::NA)
            return Error{Code::NotAvailable, errorPrefix() + "entry " + e->symbolicName() + " is not available"};
    }
    if (pValue_) {
        // The caller's verify flag is restored after the write, whether or not it failed, so
        // skipping verification for a self-clearing entry affects only this one write.
        const bool verify = cx.verify;
        if (e->selfClearing()) cx.verify = false;  // the device resets it at once
        Status st = pValue_->writeInt(cx, v);
        cx.verify = verify;
        return st;
    }
    // Without pValue, the value lives in the node; the entry check above still applies.
    stored_ = v;
    return {};
}

// Maps the current integer back to its entry. A value that no entry holds is an error, not an
// empty name.
Result<std::string> EnumerationNode::getString(Context &cx) const {
    auto v = getInt(cx);
    if (!v) return v.error();
    EnumEntryNode *e = byValue(*v);
    if (!e) return Error{Code::InvalidValue, errorPrefix() + "value " + std::to_string(*v) + " matches no entry"};
    return e->symbolicName();
}

// Goes through setInt, so a name gets the same availability check and self-clearing handling as a
// number.
Status EnumerationNode::setString(Context &cx, std::string_view v) {
    EnumEntryNode *e = bySymbolic(v);
    if (!e) return Error{Code::InvalidValue, errorPrefix() + "no entry is named \"" + std::string(v) + "\""};
    return setInt(cx, e->entryValue());
}

}  // namespace nodemap::detail
