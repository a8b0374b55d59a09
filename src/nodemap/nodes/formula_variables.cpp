// FormulaVariables: naming and gathering the values a formula reads.
#include "nodes/formula_variables.h"

#include "nodes/enumeration_node.h"

#include <algorithm>

namespace nodemap::detail {

// Names are numbered in the order extra, pVariable, Constant, Expression, and that number is the
// slot evaluate fills. With extra {FROM, TO}, one pVariable X and one Constant K, X is 2 and K is
// 3. Names must be non-empty and unique across all kinds, extra names included.
Status FormulaVariables::link(NodeImpl &owner, Linker &l, std::vector<std::string> extra) {
    names_ = std::move(extra);
    extra_ = names_.size();
    const auto &rec = owner.record();
    auto checkName = [&](const xml::PropertyRecord &p) -> Result<std::string> {
        const std::string *n = p.attribute("Name");
        if (!n || n->empty())
            return Error{Code::BadDescription, "node " + owner.nodeName() + ": <" + p.name + "> without Name"};
        if (std::find(names_.begin(), names_.end(), *n) != names_.end())
            return Error{Code::BadDescription, "node " + owner.nodeName() + ": formula variable " + *n + " named twice"};
        return *n;
    };
    for (const auto *p : rec.all("pVariable")) {
        auto n = checkName(*p);
        if (!n) return n.error();
        auto node = l.resolve(owner, p->value, "pVariable " + *n);
        if (!node) return node.error();
        names_.push_back(*n);
        variables_.push_back(*node);
    }
    for (const auto *p : rec.all("Constant")) {
        auto n = checkName(*p);
        if (!n) return n.error();
        // An integer constant stays exact; any other number is kept as it is.
        Number k;
        // Integer parsing is tried first, so "3" stays an exact integer and "2.5" falls back to a
        // real.
        if (auto i = parseInt(owner, *p)) {
            k = Number::integer(*i);
        } else {
            auto v = parseFloat(owner, *p);
            if (!v) return v.error();
            k = Number::real(*v);
        }
        names_.push_back(*n);
        constants_.push_back(k);
    }
    for (const auto *p : rec.all("Expression")) {
        auto n = checkName(*p);
        if (!n) return n.error();
        // An expression may use what is named before it, never itself or later ones.
        auto f = compile(owner, p->value);
        if (!f) return f.error();
        names_.push_back(*n);
        expressions_.push_back({*n, std::move(*f)});
    }
    return {};
}

// The resolver maps a name to its index in names_, or -1 when unknown. Dotted names are also
// offered to entryValue.
Result<Formula> FormulaVariables::compile(const NodeImpl &owner, const std::string &text) const {
    // "SEL.Mono8" or "SEL.Entry.Mono8" is the value of an entry of the enumeration that SEL names.
    auto entryValue = [this](std::string_view n) -> std::optional<Number> {
        // Only the first dot splits: "SEL.Entry.Mono8" gives variable "SEL" and, after dropping
        // the "Entry." prefix, entry "Mono8". The result is nullopt unless SEL is a pVariable
        // pointing to an enumeration that has that entry. names_[extra_ + i] matches variables_[i]
        // because variables are named right after the extra names.
        const size_t dot = n.find('.');
        if (dot == std::string_view::npos) return std::nullopt;
        std::string_view var = n.substr(0, dot), entry = n.substr(dot + 1);
        if (entry.rfind("Entry.", 0) == 0) entry.remove_prefix(6);
        for (size_t i = 0; i < variables_.size(); ++i) {
            if (names_[extra_ + i] != var) continue;
            if (auto *e = dynamic_cast<const EnumerationNode *>(variables_[i]))
                if (const EnumEntryNode *en = e->bySymbolic(entry)) return Number::integer(en->entryValue());
        }
        return std::nullopt;
    };
    auto f = Formula::compile(
        text,
        [this](std::string_view n) {
            for (size_t i = 0; i < names_.size(); ++i)
                if (names_[i] == n) return int(i);
            return -1;
        },
        entryValue);
    // Keeps the error code and puts the owner's node name in front of the text.
    if (!f) return Error{f.error().code, "node " + owner.nodeName() + ": " + f.error().text};
    return f;
}

// Builds the values in the same order as names_. Variables are read afresh on each call, and each
// expression is evaluated over the values gathered so far and appended, so it sees only earlier
// slots.
Result<Number> FormulaVariables::evaluate(Context &cx, const Formula &f, Formula::Mode mode,
                                          std::span<const Number> extra) const {
    std::vector<Number> out(extra.begin(), extra.end());
    // Fewer extra values than names are padded with integer 0, and surplus ones are dropped.
    out.resize(extra_, Number::integer(0));
    for (NodeImpl *v : variables_) {
        if (mode == Formula::Mode::Integer) {
            auto r = v->readInt(cx);
            if (!r) return r.error();
            out.push_back(Number::integer(*r));
        } else {
            auto r = v->readFloat(cx);
            if (!r) return r.error();
            out.push_back(Number::real(*r));
        }
    }
    out.insert(out.end(), constants_.begin(), constants_.end());
    for (const auto &e : expressions_) {
        auto r = e.formula.evaluate(out, mode);
        if (!r) return r.error();
        out.push_back(*r);
    }
    return f.evaluate(out, mode);
}

Result<int64_t> FormulaVariables::evalInt(Context &cx, const Formula &f, std::span<const Number> extra) const {
    auto r = evaluate(cx, f, Formula::Mode::Integer, extra);
    if (!r) return r.error();
    auto i = integerOf(*r);
    // Integer mode may carry fractions until the end; a final value outside int64 becomes an
    // Evaluation error naming the formula text.
    if (!i) return Error{Code::Evaluation, "formula \"" + f.text() + "\": value out of the 64-bit range"};
    return *i;
}

Result<double> FormulaVariables::evalFloat(Context &cx, const Formula &f, std::span<const Number> extra) const {
    auto r = evaluate(cx, f, Formula::Mode::Float, extra);
    if (!r) return r.error();
    return r->toDouble();
}

}  // namespace nodemap::detail
