// Formulas of SwissKnife and Converter nodes: parsed once into a small stack program, evaluated many times.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shared/result.h"

namespace nodemap {

using shared::Result;

/// A compiled formula. Variables are numbered by the resolver given to compile();
/// evaluation takes their values in that numbering. Evaluation never recurses, so
/// a long formula cannot exhaust the stack; errors (division by zero, a result that
/// is not a number, an out-of-range shift) are errors, never zeros.
class Formula {
public:
    /// Maps a variable name to its index, or -1 when the name is unknown.
    using Resolver = std::function<int(std::string_view name)>;
    /// Names that stand for a fixed value (an enumeration entry), or nullopt.
    using ConstantResolver = std::function<std::optional<double>(std::string_view name)>;

    /// Parses `text`; fails with Code::FormulaSyntax naming the position and token.
    static Result<Formula> compile(std::string_view text, const Resolver &resolve,
                                   const ConstantResolver &constant = {});

    /// Integer evaluation (IntSwissKnife, IntConverter): / truncates, bit operators on 64 bits.
    Result<int64_t> evaluateInt(std::span<const int64_t> vars) const;
    /// Floating evaluation (SwissKnife, Converter): bit operators work on the truncated values.
    Result<double> evaluateFloat(std::span<const double> vars) const;

    const std::string &text() const { return text_; }

    enum class Op : uint8_t {
        Const, Var, Neg, Plus, BitNot, Add, Sub, Mul, Div, Mod, Pow, Shl, Shr, BitAnd, BitOr, BitXor,
        Eq, Ne, Lt, Gt, Le, Ge, ToBool, Jz, Jnz, Jmp, Func
    };
    enum class Fn : uint8_t { Sgn, Neg, Abs, Sin, Cos, Tan, Asin, Acos, Atan, Exp, Ln, Lg, Sqrt, Trunc, Floor, Ceil, Round };
    struct Instr {
        Op op;
        uint8_t argc = 0;  // Func
        Fn fn = Fn::Sgn;   // Func
        int32_t arg = 0;   // Var index, jump target
        double d = 0;      // Const (floating)
        int64_t i = 0;     // Const (integer)
        bool isFloat = false;
    };

private:
    template <class T>
    Result<T> run(std::span<const T> vars) const;

    std::string text_;
    std::vector<Instr> code_;
    size_t maxStack_ = 0;
};

}  // namespace nodemap
