// FormulaVariables: naming and gathering the values a formula reads.
#include "nodes/formula_variables.h"

#include "nodes/enumeration_node.h"

#include <algorithm>
#include <cmath>

namespace nodemap::detail {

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
        auto v = parseFloat(owner, *p);
        if (!v) return v.error();
        names_.push_back(*n);
        constants_.push_back(*v);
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

Result<Formula> FormulaVariables::compile(const NodeImpl &owner, const std::string &text) const {
    // "SEL.Mono8" or "SEL.Entry.Mono8" is the value of an entry of the enumeration that SEL names.
    auto entryValue = [this](std::string_view n) -> std::optional<double> {
        const size_t dot = n.find('.');
        if (dot == std::string_view::npos) return std::nullopt;
        std::string_view var = n.substr(0, dot), entry = n.substr(dot + 1);
        if (entry.rfind("Entry.", 0) == 0) entry.remove_prefix(6);
        for (size_t i = 0; i < variables_.size(); ++i) {
            if (names_[extra_ + i] != var) continue;
            if (auto *e = dynamic_cast<const EnumerationNode *>(variables_[i]))
                if (const EnumEntryNode *en = e->bySymbolic(entry)) return double(en->entryValue());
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
    if (!f) return Error{f.error().code, "node " + owner.nodeName() + ": " + f.error().text};
    return f;
}

template <class T>
Status FormulaVariables::values(Context &cx, std::vector<T> &out, std::span<const T> extra) const {
    out.assign(extra.begin(), extra.end());
    out.resize(extra_, T(0));
    for (NodeImpl *v : variables_) {
        if constexpr (std::is_same_v<T, int64_t>) {
            auto r = v->readInt(cx);
            if (!r) return r.error();
            out.push_back(*r);
        } else {
            auto r = v->readFloat(cx);
            if (!r) return r.error();
            out.push_back(*r);
        }
    }
    for (double c : constants_) {
        if constexpr (std::is_same_v<T, int64_t>) out.push_back(int64_t(std::trunc(c)));
        else out.push_back(c);
    }
    for (const auto &e : expressions_) {
        if constexpr (std::is_same_v<T, int64_t>) {
            auto r = e.formula.evaluateInt(out);
            if (!r) return r.error();
            out.push_back(*r);
        } else {
            auto r = e.formula.evaluateFloat(out);
            if (!r) return r.error();
            out.push_back(*r);
        }
    }
    return {};
}

Result<int64_t> FormulaVariables::evalInt(Context &cx, const Formula &f, std::span<const int64_t> extra) const {
    std::vector<int64_t> v;
    if (auto st = values<int64_t>(cx, v, extra); !st) return std::move(st).error();
    return f.evaluateInt(v);
}

Result<double> FormulaVariables::evalFloat(Context &cx, const Formula &f, std::span<const double> extra) const {
    std::vector<double> v;
    if (auto st = values<double>(cx, v, extra); !st) return std::move(st).error();
    return f.evaluateFloat(v);
}

}  // namespace nodemap::detail
