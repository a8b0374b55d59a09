// FloatNode: value source, limits and the range check.
#include "nodes/float_node.h"

#include <cmath>
#include <limits>
#include <sstream>

namespace nodemap::detail {

namespace {
std::string text(double v) {
    std::ostringstream o;
    o.precision(17);
    o << v;
    return o.str();
}
}  // namespace

Status checkFloatRange(const NodeImpl &n, double v, double min, double max) {
    if (!std::isfinite(v)) return Error{Code::InvalidValue, n.errorPrefix() + "value is not a finite number"};
    if (v < min) return Error{Code::OutOfRange, n.errorPrefix() + text(v) + " is below the minimum " + text(min)};
    if (v > max) return Error{Code::OutOfRange, n.errorPrefix() + text(v) + " is above the maximum " + text(max)};
    return {};
}

Status FloatNode::link(Linker &l) {
    if (auto st = NodeImpl::link(l); !st) return st;
    if (auto st = l.valueAndCopies(*this, pValue_, copies_); !st) return st;
    if (const auto *p = record_.property("Value")) {
        auto v = parseFloat(*this, *p);
        if (!v) return v.error();
        stored_ = *v;
    }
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

Result<AccessMode> FloatNode::ownAccess(Context &cx) const {
    if (pValue_) return pValue_->access(cx);
    return AccessMode::RW;
}

Result<double> FloatNode::getFloat(Context &cx) const {
    if (pValue_) return pValue_->readFloat(cx);
    return stored_;
}

Result<int64_t> FloatNode::getInt(Context &cx) const {
    auto v = getFloat(cx);
    if (!v) return v.error();
    if (!std::isfinite(*v) || std::fabs(*v) >= 9.2e18)
        return Error{Code::OutOfRange, errorPrefix() + "value does not fit an integer"};
    return int64_t(std::trunc(*v));
}

Status FloatNode::setFloat(Context &cx, double v) {
    auto mn = getFloatMin(cx);
    if (!mn) return mn.error();
    auto mx = getFloatMax(cx);
    if (!mx) return mx.error();
    if (auto st = checkFloatRange(*this, v, *mn, *mx); !st) return st;
    if (pValue_) {
        if (auto st = pValue_->writeFloat(cx, v); !st) return st;
    } else {
        stored_ = v;
    }
    for (NodeImpl *c : copies_)
        if (auto st = c->writeFloat(cx, v); !st) return st;
    return {};
}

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

Result<double> FloatNode::getFloatInc(Context &cx) const {
    if (!inc_.present()) return wrongType("increment");
    return evalFloat(cx, inc_, 0);
}

}  // namespace nodemap::detail
