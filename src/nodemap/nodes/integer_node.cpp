// IntegerNode: value sources, limits and the range check.
#include "nodes/integer_node.h"

#include <algorithm>

namespace nodemap::detail {

// Checks in order: below min, then above max, then the increment, each with its own message. The
// step test counts from min, not from zero: with min 10 and inc 4, 18 passes ((18-10)%4 == 0) and
// 20 fails (remainder 2). The difference is taken in uint64_t so that v - min cannot overflow when
// min is very negative, since v >= min is already known here. An inc of 0 or 1 skips the step
// test.
Status checkIntRange(const NodeImpl &n, int64_t v, int64_t min, int64_t max, int64_t inc) {
    if (v < min)
        return Error{Code::OutOfRange, n.errorPrefix() + std::to_string(v) + " is below the minimum " + std::to_string(min)};
    if (v > max)
        return Error{Code::OutOfRange, n.errorPrefix() + std::to_string(v) + " is above the maximum " + std::to_string(max)};
    if (inc > 1 && (uint64_t(v) - uint64_t(min)) % uint64_t(inc) != 0)
        return Error{Code::WrongIncrement, n.errorPrefix() + std::to_string(v) + " is not a multiple of the increment " +
                                               std::to_string(inc) + " above the minimum " + std::to_string(min)};
    return {};
}

Status IntegerNode::link(Linker &l) {
    if (auto st = NodeImpl::link(l); !st) return st;
    if (auto st = l.valueAndCopies(*this, pValue_, copies_); !st) return st;
    // Value sets the stored value, which is used only when neither a node nor an indexed constant
    // supplies the value.
    if (const auto *p = record_.property("Value")) {
        auto v = parseInt(*this, *p);
        if (!v) return v.error();
        stored_ = *v;
    }
    if (auto st = indexed_.link(*this, l); !st) return st;
    // ValidValueSet is split at ';', each entry is trimmed of spaces, and empty entries are
    // skipped: "1; 2;;4" yields 1, 2 and 4. An entry that is not an integer fails the whole link.
    if (const auto *p = record_.property("ValidValueSet")) {
        std::string_view rest = p->value;
        while (!rest.empty()) {
            const size_t semi = rest.find(';');
            xml::PropertyRecord one{"ValidValueSet", std::string(rest.substr(0, semi)), {}};
            while (!one.value.empty() && one.value.back() == ' ') one.value.pop_back();
            while (!one.value.empty() && one.value.front() == ' ') one.value.erase(one.value.begin());
            if (!one.value.empty()) {
                auto v = parseInt(*this, one);
                if (!v) return v.error();
                validValues_.push_back(*v);
            }
            // npos marks the last entry; after it rest becomes empty and the loop ends.
            rest = semi == std::string_view::npos ? std::string_view() : rest.substr(semi + 1);
        }
    }
    // For each limit a pMin, pMax or pInc node wins over the literal Min, Max or Inc. With
    // neither, the source stays empty and the getters below fall back to pValue or to the type's
    // defaults.
    if (auto st = linkIntSource(l, min_, "Min", "pMin"); !st) return st;
    if (auto st = linkIntSource(l, max_, "Max", "pMax"); !st) return st;
    if (auto st = linkIntSource(l, inc_, "Inc", "pInc"); !st) return st;
    return {};
}

Representation IntegerNode::representationOf() const {
    if (representation_ != Representation::Undefined) return representation_;
    return pValue_ ? pValue_->representationOf() : Representation::PureNumber;
}

Result<IndexedChoice<int64_t>> IntegerNode::source(Context &cx) const {
    // When an index is active, the chosen entry decides the source; otherwise the source is
    // pValue, which is null for a node holding its own value.
    if (indexed_.active()) return indexed_.choose(cx, *this);
    return IndexedChoice<int64_t>{pValue_, nullptr};
}

Result<AccessMode> IntegerNode::ownAccess(Context &cx) const {
    auto src = source(cx);
    if (!src) return src.error();
    if (src->node) return src->node->access(cx);
    // An indexed constant cannot be written, so it reads as RO; the stored value reads as RW.
    return src->literal ? AccessMode::RO : AccessMode::RW;
}

Result<int64_t> IntegerNode::getInt(Context &cx) const {
    auto src = source(cx);
    if (!src) return src.error();
    // A node source is read through readInt, so that node's cycle and depth check applies.
    if (src->node) return src->node->readInt(cx);
    return src->literal ? *src->literal : stored_;
}

Status IntegerNode::setInt(Context &cx, int64_t v) {
    auto mn = getIntMin(cx);
    if (!mn) return mn.error();
    auto mx = getIntMax(cx);
    if (!mx) return mx.error();
    auto inc = getIntInc(cx);
    if (!inc) return inc.error();
    // With a list of valid values the increment is replaced by 1, so only min and max are checked
    // here; the membership test below then decides.
    if (auto st = checkIntRange(*this, v, *mn, *mx, validValues_.empty() ? *inc : 1); !st) return st;
    if (!validValues_.empty() && std::find(validValues_.begin(), validValues_.end(), v) == validValues_.end())
        return Error{Code::WrongIncrement, errorPrefix() + std::to_string(v) + " is not one of the valid values"};
    auto src = source(cx);
    if (!src) return src.error();
    // The value goes to its source first. The copies are written only after that succeeds, in
    // their order, and a failing copy stops the remaining ones.
    if (src->node) {
        if (auto st = src->node->writeInt(cx, v); !st) return st;
    } else if (src->literal) {
        return Error{Code::NotWritable, errorPrefix() + "indexed constant cannot be written"};
    } else {
        stored_ = v;
    }
    for (NodeImpl *c : copies_)
        if (auto st = c->writeInt(cx, v); !st) return st;
    return {};
}

Result<int64_t> IntegerNode::getIntMin(Context &cx) const {
    // The own limit comes first, then the limit of the pValue node, then the full int64 range. The
    // active index never decides the limits.
    if (min_.present()) return evalInt(cx, min_, INT64_MIN);
    return pValue_ ? pValue_->readIntMin(cx) : Result<int64_t>(INT64_MIN);
}

Result<int64_t> IntegerNode::getIntMax(Context &cx) const {
    if (max_.present()) return evalInt(cx, max_, INT64_MAX);
    return pValue_ ? pValue_->readIntMax(cx) : Result<int64_t>(INT64_MAX);
}

Result<int64_t> IntegerNode::getIntInc(Context &cx) const {
    if (inc_.present()) {
        auto v = evalInt(cx, inc_, 1);
        if (!v) return v.error();
        // A zero or negative step is reported as a description error instead of being passed on to
        // checkIntRange.
        if (*v <= 0) return Error{Code::BadDescription, errorPrefix() + "increment " + std::to_string(*v) + " is not positive"};
        return v;
    }
    return pValue_ ? pValue_->readIntInc(cx) : Result<int64_t>(1);
}

}  // namespace nodemap::detail
