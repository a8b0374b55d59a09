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

/// A value inside a formula: an exact 64-bit integer or a double.
struct Number {
    bool isFloat = false;
    int64_t i = 0;
    double d = 0;

    static Number integer(int64_t v) { return {false, v, 0}; }
    static Number real(double v) { return {true, 0, v}; }
    double toDouble() const { return isFloat ? d : double(i); }
};

/// A double truncated toward zero; nothing for values outside the 64-bit range
/// or not finite.
std::optional<int64_t> truncated(double d);

/// The integer a formula's result stands for: integers as they are, fractions
/// truncated toward zero; a fraction that only binary rounding left (0.29*100
/// gives 28.999999999999996) counts as the whole number it stands for. Nothing
/// for values outside the 64-bit range or not finite.
std::optional<int64_t> integerOf(const Number &v);

/// A compiled formula. Variables are numbered by the resolver given to compile();
/// evaluation takes their values in that numbering. Evaluation never recurses, so
/// a long formula cannot exhaust the stack; errors (division by zero, a result that
/// is not a number, an out-of-range shift) are errors, never zeros.
class Formula {
public:
    /// Maps a variable name to its index, or -1 when the name is unknown.
    using Resolver = std::function<int(std::string_view name)>;
    /// Names that stand for a fixed value (an enumeration entry), or nullopt.
    using ConstantResolver = std::function<std::optional<Number>(std::string_view name)>;

    /// Parses `text`; fails with Code::FormulaSyntax naming the position and token.
    static Result<Formula> compile(std::string_view text, const Resolver &resolve,
                                   const ConstantResolver &constant = {});

    /// Integer mode (IntSwissKnife, IntConverter): integers stay exact (/ between
    /// two of them truncates, + - * wrap at 64 bits); a fraction (a literal such
    /// as 0.1, PI, E, a function's result) is kept, and an operation with one is
    /// done in double precision. Bit operators refuse a fraction.
    /// Float mode (SwissKnife, Converter): every value is a double; bit operators
    /// work on the truncated values.
    enum class Mode { Integer, Float };
    Result<Number> evaluate(std::span<const Number> vars, Mode mode) const;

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
    std::string text_;
    std::vector<Instr> code_;
    size_t maxStack_ = 0;
};

}  // namespace nodemap
