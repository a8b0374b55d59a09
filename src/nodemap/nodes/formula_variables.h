// FormulaVariables: the pVariable, Constant and Expression elements of a formula node, and evaluation over them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "formula/formula.h"
#include "nodes/node_impl.h"

namespace nodemap::detail {

class FormulaVariables {
public:
    /// Reads the elements of `owner`; `extra` names variables the owner supplies
    /// itself (FROM, TO), numbered first.
    Status link(NodeImpl &owner, Linker &l, std::vector<std::string> extra);
    Result<Formula> compile(const NodeImpl &owner, const std::string &text) const;

    /// Evaluates `f` with the extra values given (in the order of `extra`).
    /// Integer mode reads the variables as integers and converts the result to
    /// an integer only at the end (fractions of literals, constants and
    /// expressions count until then); a result outside the 64-bit range is an error.
    Result<int64_t> evalInt(Context &cx, const Formula &f, std::span<const Number> extra) const;
    Result<double> evalFloat(Context &cx, const Formula &f, std::span<const Number> extra) const;

private:
    Result<Number> evaluate(Context &cx, const Formula &f, Formula::Mode mode, std::span<const Number> extra) const;

    struct Expr {
        std::string name;
        Formula formula;
    };
    std::vector<std::string> names_;  // extra, then variables, constants, expressions
    size_t extra_ = 0;
    std::vector<NodeImpl *> variables_;
    std::vector<Number> constants_;
    std::vector<Expr> expressions_;
};

}  // namespace nodemap::detail
