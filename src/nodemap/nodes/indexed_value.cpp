// IndexedValue: linking the indexed elements and choosing by the index's current value.
#include "nodes/indexed_value.h"

namespace nodemap::detail {

namespace {

// Chooses the parser at compile time, so T = int64_t rejects fractional literals.
template <class T>
Result<T> parseLiteral(const NodeImpl &n, const xml::PropertyRecord &p) {
    if constexpr (std::is_same_v<T, int64_t>) return parseInt(n, p);
    else return parseFloat(n, p);
}

}  // namespace

// Properties are read in record order. When more than one default element is present, the last one
// wins. Indexed elements without pIndex are linked but never used, because active() stays false.
template <class T>
Status IndexedValue<T>::link(NodeImpl &owner, Linker &l) {
    auto pi = l.optional(owner, owner.record().property("pIndex"), "pIndex");
    if (!pi) return pi.error();
    pIndex_ = *pi;
    for (const auto &p : owner.record().properties) {
        const bool lit = p.name == "ValueIndexed", ptr = p.name == "pValueIndexed";
        const bool dlit = p.name == "ValueDefault", dptr = p.name == "pValueDefault";
        if (!lit && !ptr && !dlit && !dptr) continue;
        IndexedEntry<T> e;
        if (lit || ptr) {
            const std::string *idx = p.attribute("Index");
            if (!idx)
                return Error{Code::BadDescription, "node " + owner.nodeName() + ": <" + p.name + "> without Index"};
            // A temporary record lets parseInt, which reads a property value, parse the Index
            // attribute text and report errors the same way.
            xml::PropertyRecord tmp{p.name, *idx, {}};
            auto iv = parseInt(owner, tmp);
            if (!iv) return iv.error();
            e.index = *iv;
        }
        if (lit || dlit) {
            auto v = parseLiteral<T>(owner, p);
            if (!v) return v.error();
            e.literal = *v;
        } else {
            auto n = l.resolve(owner, p.value, p.name);
            if (!n) return n.error();
            e.node = *n;
        }
        if (dlit || dptr) default_ = e;
        else entries_.push_back(e);
    }
    if (pIndex_ && entries_.empty() && !default_)
        return Error{Code::BadDescription, "node " + owner.nodeName() + ": pIndex without indexed values"};
    return {};
}

// Needs pIndex_ to be set: callers check active() first, and pIndex_ is dereferenced here without
// a check.
template <class T>
Result<IndexedChoice<T>> IndexedValue<T>::choose(Context &cx, const NodeImpl &owner) const {
    auto idx = pIndex_->readInt(cx);
    if (!idx) return idx.error();
    const IndexedEntry<T> *hit = nullptr;
    // The loop does not stop at a match, so of two entries with the same index, the later one
    // wins.
    for (const auto &e : entries_)
        if (e.index == *idx) hit = &e;
    if (!hit && default_) hit = &*default_;
    if (!hit) return Error{Code::InvalidValue, owner.errorPrefix() + "no value for index " + std::to_string(*idx)};
    if (hit->node) return IndexedChoice<T>{hit->node, nullptr};
    // The pointer refers into entries_ or default_, so it stays valid only while this IndexedValue
    // is left unchanged.
    return IndexedChoice<T>{nullptr, &*hit->literal};
}

template class IndexedValue<int64_t>;
template class IndexedValue<double>;

}  // namespace nodemap::detail
