// ConverterNode: FormulaFrom on reading (TO is the inner value), FormulaTo on writing (FROM is ours).
#include "nodes/converter_node.h"

#include <cmath>
#include <limits>

namespace nodemap::detail {

// pValue is required, and FROM and TO are bound as formula variables in that order. An
// unrecognised Slope text becomes Automatic; without a Slope element, slope_ keeps its default.
Status ConverterNode::link(Linker &l) {
    if (auto st = NodeImpl::link(l); !st) return st;
    const auto *pv = record_.property("pValue");
    if (!pv) return Error{Code::BadDescription, "node " + nodeName() + ": converter without pValue"};
    auto n = l.resolve(*this, pv->value, "pValue");
    if (!n) return n.error();
    pValue_ = *n;
    if (auto st = vars_.link(*this, l, {"FROM", "TO"}); !st) return st;
    const auto *ft = record_.property("FormulaTo");
    const auto *ff = record_.property("FormulaFrom");
    if (!ft || !ff) return Error{Code::BadDescription, "node " + nodeName() + ": converter needs FormulaTo and FormulaFrom"};
    auto t = vars_.compile(*this, ft->value);
    if (!t) return t.error();
    auto f = vars_.compile(*this, ff->value);
    if (!f) return f.error();
    to_ = std::move(*t);
    from_ = std::move(*f);
    if (const auto *s = record_.property("Slope")) {
        slope_ = s->value == "Increasing" ? Slope::Increasing
                 : s->value == "Decreasing" ? Slope::Decreasing
                 : s->value == "Varying" ? Slope::Varying
                                         : Slope::Automatic;
    }
    return {};
}

// Evaluates FormulaFrom with FROM bound to 0 and TO bound to the inner value; the slots follow the
// order FROM, TO given in link.
Result<double> ConverterNode::from(Context &cx, Number to) const {
    if (integer_) {
        auto r = fromInt(cx, to);
        if (!r) return r.error();
        return double(*r);
    }
    const Number extra[] = {Number::integer(0), to};
    auto r = vars_.evalFloat(cx, *from_, extra);
    if (!r) return Error{r.error().code, errorPrefix() + r.error().text};
    return r;
}

Result<int64_t> ConverterNode::fromInt(Context &cx, Number to) const {
    const Number extra[] = {Number::integer(0), to};
    auto r = vars_.evalInt(cx, *from_, extra);
    if (!r) return Error{r.error().code, errorPrefix() + r.error().text};
    return r;
}

// An integer converter reads through getInt, so its result follows the integer formula path.
Result<double> ConverterNode::getFloat(Context &cx) const {
    if (integer_) {
        auto v = getInt(cx);
        if (!v) return v.error();
        return double(*v);
    }
    auto to = pValue_->readFloat(cx);
    if (!to) return to.error();
    return from(cx, Number::real(*to));
}

// The float result is rounded to the nearest integer, with halves away from zero (2.5 gives 3).
// The 9.2e18 bound keeps values below INT64_MAX (about 9.22e18), so llround cannot overflow.
Result<int64_t> ConverterNode::getInt(Context &cx) const {
    if (integer_) {
        auto to = pValue_->readInt(cx);
        if (!to) return to.error();
        return fromInt(cx, Number::integer(*to));
    }
    auto v = getFloat(cx);
    if (!v) return v.error();
    if (!std::isfinite(*v) || std::fabs(*v) >= 9.2e18)
        return Error{Code::OutOfRange, errorPrefix() + "value does not fit an integer"};
    return std::llround(*v);
}

// Evaluates FormulaTo with FROM = v and TO = 0 and writes the result to pValue. On the integer
// path, the value is range-checked and rounded before setInt.
Status ConverterNode::setFloat(Context &cx, double v) {
    if (integer_) {
        if (!std::isfinite(v) || std::fabs(v) >= 9.2e18)
            return Error{Code::OutOfRange, errorPrefix() + "value does not fit an integer"};
        return setInt(cx, std::llround(v));
    }
    const Number extra[] = {Number::real(v), Number::integer(0)};
    auto to = vars_.evalFloat(cx, *to_, extra);
    if (!to) return Error{to.error().code, errorPrefix() + to.error().text};
    return pValue_->writeFloat(cx, *to);
}

// A non-integer converter goes through the float path.
Status ConverterNode::setInt(Context &cx, int64_t v) {
    if (!integer_) return setFloat(cx, double(v));
    const Number extra[] = {Number::integer(v), Number::integer(0)};
    auto to = vars_.evalInt(cx, *to_, extra);
    if (!to) return Error{to.error().code, errorPrefix() + to.error().text};
    return pValue_->writeInt(cx, *to);
}

// Both inner limits are mapped through FormulaFrom. With Automatic or Varying slope the smaller
// result is the minimum. Example: FROM = -TO over inner 0..10 gives a = 0 and b = -10, so (-10,
// 0).
Result<std::pair<double, double>> ConverterNode::limits(Context &cx) const {
    // An integer converter takes the inner node's integer limits exactly: as
    // doubles, INT64_MAX would round up beyond the 64-bit range.
    Number lo, hi;
    if (integer_) {
        auto a = pValue_->readIntMin(cx);
        if (!a) return a.error();
        auto b = pValue_->readIntMax(cx);
        if (!b) return b.error();
        lo = Number::integer(*a);
        hi = Number::integer(*b);
    } else {
        auto a = pValue_->readFloatMin(cx);
        if (!a) return a.error();
        auto b = pValue_->readFloatMax(cx);
        if (!b) return b.error();
        lo = Number::real(*a);
        hi = Number::real(*b);
    }
    auto a = from(cx, lo);
    auto b = from(cx, hi);
    // A formula undefined at an extreme of the inner node (1/TO at TO = 0)
    // leaves that side open; the inner node still checks what is written.
    constexpr double kOpen = std::numeric_limits<double>::max();
    // If either end fails to evaluate, both limits are returned as -max and +max.
    if (!a || !b) return std::pair{-kOpen, kOpen};
    // Decreasing swaps the two ends without comparing them; Increasing keeps them in order.
    if (slope_ == Slope::Decreasing) return std::pair{*b, *a};
    if (slope_ == Slope::Increasing) return std::pair{*a, *b};
    return std::pair{std::min(*a, *b), std::max(*a, *b)};
}

// Each call evaluates both limits, including two inner reads.
Result<double> ConverterNode::getFloatMin(Context &cx) const {
    auto l = limits(cx);
    if (!l) return l.error();
    return l->first;
}

Result<double> ConverterNode::getFloatMax(Context &cx) const {
    auto l = limits(cx);
    if (!l) return l.error();
    return l->second;
}

// A limit as an integer limit: rounded inwards; one beyond the 64-bit range (either way: a minimum may lie
// above it) stands at that end of the range. A limit that is not a number is an error.
Result<int64_t> ConverterNode::intLimit(Result<double> v, bool lower) const {
    // The minimum is rounded up and the maximum down, so both stay inside the float range:
    // 1.2..9.8 becomes 2..9. A value too large for 64 bits becomes INT64_MIN or INT64_MAX by its
    // sign, whichever limit it is.
    if (!v) return v.error();
    if (std::isnan(*v)) return Error{Code::OutOfRange, errorPrefix() + "limit is not a number"};
    if (auto i = truncated(lower ? std::ceil(*v) : std::floor(*v))) return *i;
    return *v < 0 ? INT64_MIN : INT64_MAX;
}

Result<int64_t> ConverterNode::getIntMin(Context &cx) const { return intLimit(getFloatMin(cx), true); }

Result<int64_t> ConverterNode::getIntMax(Context &cx) const { return intLimit(getFloatMax(cx), false); }

}  // namespace nodemap::detail
