// FloatNode: value source, limits and the range check.
#include "nodes/float_node.h"

#include <cmath>
#include <limits>
#include <sstream>

namespace nodemap::detail {

namespace {
// Seventeen significant digits show the exact double in messages; for example, 0.1 prints as
// 0.10000000000000001.
std::string text(double v) {
    std::ostringstream o;
    o.precision(17);
    o << v;
    return o.str();
}
}  // namespace

// Non-finite values are rejected first, because every comparison with NaN is false and NaN would
// pass both bound checks. The bounds are inclusive.
Status checkFloatRange(const NodeImpl &n, double v, double min, double max) {
    if (!std::isfinite(v)) return Error{Code::InvalidValue, n.errorPrefix() + "value is not a finite number"};
    if (v < min) return Error{Code::OutOfRange, n.errorPrefix() + text(v) + " is below the minimum " + text(min)};
    if (v > max) return Error{Code::OutOfRange, n.errorPrefix() + text(v) + " is above the maximum " + text(max)};
    return {};
}

// Value goes into stored_, then the indexed elements, then Min, Max and Inc. An unknown
// DisplayNotation text falls back to Automatic, and DisplayPrecision stays 6 when absent.
Status FloatNode::link(Linker &l) {
    if (auto st = NodeImpl::link(l); !st) return st;
    if (auto st = l.valueAndCopies(*this, pValue_, copies_); !st) return st;
    if (const auto *p = record_.property("Value")) {
        auto v = parseFloat(*this, *p);
        if (!v) return v.error();
        stored_ = *v;
    }
    if (auto st = indexed_.link(*this, l); !st) return st;
    if (auto st = linkFloatSource(l, min_, "Min", "pMin"); !st) return st;
    if (auto st = linkFloatSource(l, max_, "Max", "pMax"); !st) return st;
    if (auto st = linkFloatSource(l, inc_, "Inc", "pInc"); !st) return st;
    if (const auto *p = record_.property("DisplayNotation")) {
        notation_ = p->value == "Fixed" ? DisplayNotation::Fixed
                    : p->value == "Scientific" ? DisplayNotation::Scientific
                                               : DisplayNotation::Automatic;
    }
    if (const auto *p = record_.property("DisplayPrecision")) {
        auto v = parseInt(*this, *p);
        if (!v) return v.error();
        precision_ = *v;
    }
    return {};
}

Representation FloatNode::representationOf() const {
    if (representation_ != Representation::Undefined) return representation_;
    return Representation::PureNumber;
}

// With pIndex present, the indexed choice takes over from pValue entirely.
Result<IndexedChoice<double>> FloatNode::source(Context &cx) const {
    if (indexed_.active()) return indexed_.choose(cx, *this);
    return IndexedChoice<double>{pValue_, nullptr};
}

// An indexed constant is read-only, the node's own stored value is read-write, and a node source
// reports its own access.
Result<AccessMode> FloatNode::ownAccess(Context &cx) const {
    auto src = source(cx);
    if (!src) return src.error();
    if (src->node) return src->node->access(cx);
    return src->literal ? AccessMode::RO : AccessMode::RW;
}

Result<double> FloatNode::getFloat(Context &cx) const {
    auto src = source(cx);
    if (!src) return src.error();
    if (src->node) return src->node->readFloat(cx);
    return src->literal ? *src->literal : stored_;
}

// Truncates toward zero (2.9 gives 2, -2.9 gives -2). The 9.2e18 bound stays below 2^63, about
// 9.22e18, so the conversion cannot overflow.
Result<int64_t> FloatNode::getInt(Context &cx) const {
    auto v = getFloat(cx);
    if (!v) return v.error();
    if (!std::isfinite(*v) || std::fabs(*v) >= 9.2e18)
        return Error{Code::OutOfRange, errorPrefix() + "value does not fit an integer"};
    return int64_t(std::trunc(*v));
}

// The range is checked before any write. Copies are written only after the main value succeeds,
// and the first failing copy stops the loop, leaving earlier writes in place.
Status FloatNode::setFloat(Context &cx, double v) {
    auto mn = getFloatMin(cx);
    if (!mn) return mn.error();
    auto mx = getFloatMax(cx);
    if (!mx) return mx.error();
    if (auto st = checkFloatRange(*this, v, *mn, *mx); !st) return st;
    auto src = source(cx);
    if (!src) return src.error();
    if (src->node) {
        if (auto st = src->node->writeFloat(cx, v); !st) return st;
    } else if (src->literal) {
        return Error{Code::NotWritable, errorPrefix() + "indexed constant cannot be written"};
    } else {
        stored_ = v;
    }
    for (NodeImpl *c : copies_)
        if (auto st = c->writeFloat(cx, v); !st) return st;
    return {};
}

// The node's own Min or pMin wins, then the pValue node's minimum, and otherwise -DBL_MAX, so a
// plain node accepts any finite value.
Result<double> FloatNode::getFloatMin(Context &cx) const {
    if (min_.present()) return evalFloat(cx, min_, 0);
    if (pValue_) return pValue_->readFloatMin(cx);
    return -std::numeric_limits<double>::max();
}

Result<double> FloatNode::getFloatMax(Context &cx) const {
    if (max_.present()) return evalFloat(cx, max_, 0);
    if (pValue_) return pValue_->readFloatMax(cx);
    return std::numeric_limits<double>::max();
}

// Without Inc or pInc, asking for an increment is a type error.
Result<double> FloatNode::getFloatInc(Context &cx) const {
    if (!inc_.present()) return wrongType("increment");
    return evalFloat(cx, inc_, 0);
}

}  // namespace nodemap::detail
