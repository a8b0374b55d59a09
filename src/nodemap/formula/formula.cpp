// Formula parser (precedence climbing into a stack program) and its evaluator.
#include "formula/formula.h"

#include <cctype>
#include <cmath>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <limits>

#include "nodemap/errors.h"

namespace nodemap {

namespace {

// Deep nesting is refused rather than followed: the parser recurses once per
// bracket or unary operator.
constexpr int kMaxNesting = 64;
// Upper bound on the formula text in characters. compile() checks it before copying or parsing,
// and fails with Code::TooLarge.
constexpr size_t kMaxFormulaLength = 64 * 1024;

// Token kinds produced by next(). End marks the end of the text and is also what a
// default-constructed Token holds.
enum class Tok { End, Num, Ident, Op, LParen, RParen, Comma, Question, Colon };

// The current lookahead token. text views the formula text and pos is its 0-based start offset for
// error messages; d, i and isFloat are filled only for Num tokens.
struct Token {
    Tok kind = Tok::End;
    std::string_view text;
    size_t pos = 0;
    bool isFloat = false;
    double d = 0;
    int64_t i = 0;
};

// One row of the binary operator table: spelling, precedence, emitted opcode and rightAssoc.
// rightAssoc is set only for **, so 2**3**2 groups as 2**(3**2) = 512. The && and || rows carry Jz
// and Jnz, which expr() expands into jump sequences.
struct BinOp {
    std::string_view text;
    int prec;
    Formula::Op op;
    bool rightAssoc = false;
};

// Higher binds tighter; C's order, with ** above the multiplicative operators.
const BinOp kBinOps[] = {
    {"||", 1, Formula::Op::Jnz}, {"&&", 2, Formula::Op::Jz},
    {"|", 3, Formula::Op::BitOr}, {"^", 4, Formula::Op::BitXor}, {"&", 5, Formula::Op::BitAnd},
    {"=", 6, Formula::Op::Eq}, {"<>", 6, Formula::Op::Ne},
    {"<", 7, Formula::Op::Lt}, {">", 7, Formula::Op::Gt}, {"<=", 7, Formula::Op::Le}, {">=", 7, Formula::Op::Ge},
    {"<<", 8, Formula::Op::Shl}, {">>", 8, Formula::Op::Shr},
    {"+", 9, Formula::Op::Add}, {"-", 9, Formula::Op::Sub},
    {"*", 10, Formula::Op::Mul}, {"/", 10, Formula::Op::Div}, {"%", 10, Formula::Op::Mod},
    {"**", 12, Formula::Op::Pow, true},
};
// Operand precedence of unary - + ~, above the multiplicative 10 but below ** at 12. So -2**2 is
// -(2**2) = -4, while -a*b negates a before multiplying.
constexpr int kUnaryPrec = 11;

// A callable name with its opcode and the inclusive range of argument counts that call() accepts.
struct FnName {
    std::string_view name;
    Formula::Fn fn;
    int minArgs, maxArgs;
};
// Names are matched exactly, so case matters. Every function takes one argument except ROUND,
// whose optional second argument is the number of decimal digits.
const FnName kFunctions[] = {
    {"SGN", Formula::Fn::Sgn, 1, 1},   {"NEG", Formula::Fn::Neg, 1, 1},     {"ABS", Formula::Fn::Abs, 1, 1},
    {"SIN", Formula::Fn::Sin, 1, 1},   {"COS", Formula::Fn::Cos, 1, 1},     {"TAN", Formula::Fn::Tan, 1, 1},
    {"ASIN", Formula::Fn::Asin, 1, 1}, {"ACOS", Formula::Fn::Acos, 1, 1},   {"ATAN", Formula::Fn::Atan, 1, 1},
    {"EXP", Formula::Fn::Exp, 1, 1},   {"LN", Formula::Fn::Ln, 1, 1},       {"LG", Formula::Fn::Lg, 1, 1},
    {"SQRT", Formula::Fn::Sqrt, 1, 1}, {"TRUNC", Formula::Fn::Trunc, 1, 1}, {"FLOOR", Formula::Fn::Floor, 1, 1},
    {"CEIL", Formula::Fn::Ceil, 1, 1}, {"ROUND", Formula::Fn::Round, 1, 2},
};

// Single-pass recursive-descent parser with one token of lookahead in tok_. It emits instructions
// into code_ as each construct is recognized, so operands come before their operator and the
// result is a postfix stack program.
class Parser {
public:
    Parser(std::string_view text, const Formula::Resolver &resolve, const Formula::ConstantResolver &constant)
        : s_(text), resolve_(resolve), constant_(constant) {}

    // Primes the lookahead, parses one full expression and requires the text to end there. "1 2"
    // fails with unexpected '2' because the second number is still the current token.
    Status parse(std::vector<Formula::Instr> &code) {
        code_ = &code;
        if (auto st = next(); !st) return st;
        if (tok_.kind == Tok::End) return fail("empty formula");
        if (auto st = expr(0); !st) return st;
        if (tok_.kind != Tok::End) return fail("unexpected '" + std::string(tok_.text) + "'");
        return {};
    }

private:
    // Builds a FormulaSyntax error quoting the whole text and the start offset of the current
    // token, which is where parsing stopped.
    Error fail(const std::string &what) const {
        return Error{Code::FormulaSyntax,
                     "formula \"" + std::string(s_) + "\": " + what + " at position " + std::to_string(tok_.pos)};
    }

    static bool isIdentStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
    // Dots are identifier characters after the first one, so a name such as a.b is a single token.
    static bool isIdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.'; }

    // Reads the next token into tok_ and advances p_ past it. Once the text has ended, each
    // further call yields End with pos equal to the text length.
    Status next() {
        while (p_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[p_]))) ++p_;
        tok_ = Token{};
        tok_.pos = p_;
        if (p_ >= s_.size()) return {};
        const char c = s_[p_];
        // A dot followed by a digit also starts a number, so .5 is read as 0.5.
        if (std::isdigit(static_cast<unsigned char>(c)) ||
            (c == '.' && p_ + 1 < s_.size() && std::isdigit(static_cast<unsigned char>(s_[p_ + 1])))) {
            return number();
        }
        if (isIdentStart(c)) {
            size_t b = p_;
            while (p_ < s_.size() && isIdentChar(s_[p_])) ++p_;
            tok_.kind = Tok::Ident;
            tok_.text = s_.substr(b, p_ - b);
            return {};
        }
        auto single = [&](Tok k) {
            tok_.kind = k;
            tok_.text = s_.substr(p_, 1);
            ++p_;
            return Status{};
        };
        switch (c) {
        case '(': return single(Tok::LParen);
        case ')': return single(Tok::RParen);
        case ',': return single(Tok::Comma);
        case '?': return single(Tok::Question);
        case ':': return single(Tok::Colon);
        default: break;
        }
        // Two-character operators come before their one-character prefixes, so the first match is
        // the longest and "<=" is never split into "<" and "=".
        static const std::string_view kOps[] = {"**", "<<", ">>", "<=", ">=", "<>", "&&", "||", "+", "-", "*",
                                                "/",  "%",  "&",  "|",  "^",  "~",  "=",  "<",  ">"};
        for (std::string_view op : kOps) {
            if (s_.substr(p_, op.size()) == op) {
                tok_.kind = Tok::Op;
                tok_.text = s_.substr(p_, op.size());
                p_ += op.size();
                return {};
            }
        }
        // Any other character, such as '$' or '!', stops parsing with its position.
        return fail(std::string("unexpected character '") + c + "'");
    }

    // Scans a numeric literal starting at p_. Hexadecimal literals and plain digit runs are
    // integers; a fraction or an exponent makes the token a float.
    Status number() {
        size_t b = p_;
        tok_.kind = Tok::Num;
        if (s_[p_] == '0' && p_ + 1 < s_.size() && (s_[p_ + 1] == 'x' || s_[p_ + 1] == 'X')) {
            p_ += 2;
            size_t digits = p_;
            uint64_t v = 0;
            while (p_ < s_.size() && std::isxdigit(static_cast<unsigned char>(s_[p_]))) {
                // At most 16 hex digits are accepted, which is exactly 64 bits, so v cannot
                // overflow; a 17th digit fails.
                if (p_ - digits >= 16) return fail("hexadecimal number too long");
                char h = s_[p_++];
                v = v * 16 + uint64_t(std::isdigit(static_cast<unsigned char>(h)) ? h - '0' : (std::tolower(h) - 'a' + 10));
            }
            // "0x" with no digits after it is refused.
            if (p_ == digits) return fail("hexadecimal number without digits");
            tok_.i = int64_t(v);
            tok_.d = double(v);
        } else {
            while (p_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[p_]))) ++p_;
            bool isFloat = false;
            if (p_ < s_.size() && s_[p_] == '.') {
                isFloat = true;
                ++p_;
                while (p_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[p_]))) ++p_;
            }
            // The exponent is taken only when a digit follows the optional sign. Otherwise the 'e'
            // is left unread, and the identifier-character check below rejects "1e" as malformed.
            if (p_ < s_.size() && (s_[p_] == 'e' || s_[p_] == 'E')) {
                size_t q = p_ + 1;
                if (q < s_.size() && (s_[q] == '+' || s_[q] == '-')) ++q;
                if (q < s_.size() && std::isdigit(static_cast<unsigned char>(s_[q]))) {
                    isFloat = true;
                    p_ = q;
                    while (p_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[p_]))) ++p_;
                }
            }
            std::string lit(s_.substr(b, p_ - b));
            tok_.isFloat = isFloat;
            // strtod reads exactly the text the scan accepted, so its end pointer is not needed.
            tok_.d = std::strtod(lit.c_str(), nullptr);
            if (!isFloat) {
                // errno is cleared first so that an ERANGE left by an earlier call, including
                // strtod just above, is not taken for overflow of this literal. strtoull reports
                // ERANGE only beyond 2^64-1.
                errno = 0;
                unsigned long long v = std::strtoull(lit.c_str(), nullptr, 10);
                if (errno == ERANGE) return fail("number too large");
                tok_.i = int64_t(v);
            }
        }
        tok_.text = s_.substr(b, p_ - b);
        // A literal directly followed by a letter, digit, underscore or dot is refused, so "12abc"
        // and "1.2.3" fail instead of splitting into two tokens.
        if (p_ < s_.size() && isIdentChar(s_[p_])) return fail("malformed number");
        return {};
    }

    void emit(Formula::Instr in) { code_->push_back(in); }
    // Index the next emitted instruction will have. Callers record it before emitting a jump
    // placeholder and later patch that jump's arg with another here() value.
    size_t here() const { return code_->size(); }

    // expr := unary { binop expr } [ '?' expr ':' expr ]
    Status expr(int minPrec) {
        // depth_ rises once per expr() call, which covers each bracket, each unary operator and
        // each right operand. It falls only on success; a failure ends the whole parse, so no
        // unwinding is needed.
        if (++depth_ > kMaxNesting) return fail("formula nested too deeply");
        if (auto st = unary(); !st) return st;
        for (;;) {
            // The conditional is taken only at minPrec 0, so its test is the whole preceding
            // operand chain. In "a + b ? c : d" the right operand of + is parsed at minPrec 10 and
            // stops at '?', so the test becomes a + b.
            if (tok_.kind == Tok::Question && minPrec == 0) {
                if (auto st = next(); !st) return st;
                // Layout: condition, Jz to the else branch, then-branch, Jmp past the else branch,
                // else-branch. Jz pops the condition, so each path leaves exactly one value.
                size_t jz = here();
                emit({Formula::Op::Jz});
                if (auto st = expr(0); !st) return st;
                if (tok_.kind != Tok::Colon) return fail("expected ':'");
                if (auto st = next(); !st) return st;
                size_t jmp = here();
                emit({Formula::Op::Jmp});
                (*code_)[jz].arg = int32_t(here());
                if (auto st = expr(0); !st) return st;
                (*code_)[jmp].arg = int32_t(here());
                continue;
            }
            if (tok_.kind != Tok::Op) break;
            const BinOp *op = nullptr;
            for (const BinOp &b : kBinOps)
                if (b.text == tok_.text) op = &b;
            if (!op) return fail("'" + std::string(tok_.text) + "' is not a binary operator");
            // A weaker operator ends this level and is handled by a caller whose minPrec is lower.
            if (op->prec < minPrec) break;
            if (auto st = next(); !st) return st;
            // Left-associative operators parse their right side one level higher. In 1-2-3 the
            // inner call at minPrec 10 stops at the second '-', so Sub is emitted for 1-2 first
            // and the result is (1-2)-3 = -4.
            const int nextMin = op->rightAssoc ? op->prec : op->prec + 1;
            if (op->op == Formula::Op::Jz || op->op == Formula::Op::Jnz) {
                // Short-circuit: the right side is not evaluated when the left decides,
                // so "X <> 0 && 10 / X > 1" does not divide by zero.
                size_t j = here();
                // Emitted layout: left, Jz or Jnz to L, right, ToBool, Jmp to E, then L: Const 0
                // for && or 1 for ||, then E. The result is 0 or 1 on either path.
                emit({op->op});
                if (auto st = expr(nextMin); !st) return st;
                // ToBool normalizes the right operand, so 2 && 5 gives 1 rather than 5.
                emit({Formula::Op::ToBool});
                size_t jmp = here();
                emit({Formula::Op::Jmp});
                (*code_)[j].arg = int32_t(here());
                Formula::Instr c{Formula::Op::Const};
                c.i = op->op == Formula::Op::Jz ? 0 : 1;
                c.d = double(c.i);
                emit(c);
                (*code_)[jmp].arg = int32_t(here());
            } else {
                // Postfix order: the right operand's code follows the left's, and the operator
                // then pops both.
                if (auto st = expr(nextMin); !st) return st;
                emit({op->op});
            }
        }
        --depth_;
        return {};
    }

    Status unary() {
        if (tok_.kind == Tok::Op && (tok_.text == "-" || tok_.text == "+" || tok_.text == "~")) {
            Formula::Op op = tok_.text == "-" ? Formula::Op::Neg : tok_.text == "+" ? Formula::Op::Plus : Formula::Op::BitNot;
            if (auto st = next(); !st) return st;
            // Parsing the operand at precedence 11 lets ** bind inside it while * and weaker
            // operators stop it. A second unary operator, as in --x, recurses through expr()
            // again.
            if (auto st = expr(kUnaryPrec); !st) return st;
            emit({op});
            return {};
        }
        return primary();
    }

    // Parses a literal, a bracketed expression, a variable, a named constant or a function call.
    // An operator or the end of the text here is a syntax error.
    Status primary() {
        switch (tok_.kind) {
        case Tok::Num: {
            Formula::Instr c{Formula::Op::Const};
            c.i = tok_.i;
            c.d = tok_.d;
            c.isFloat = tok_.isFloat;
            emit(c);
            return next();
        }
        case Tok::LParen: {
            if (auto st = next(); !st) return st;
            if (auto st = expr(0); !st) return st;
            if (tok_.kind != Tok::RParen) return fail("expected ')'");
            return next();
        }
        case Tok::Ident: {
            std::string_view name = tok_.text;
            if (auto st = next(); !st) return st;
            // A name immediately followed by '(' is always a function call, even when the resolver
            // knows it as a variable.
            if (tok_.kind == Tok::LParen) return call(name);
            // An empty resolver counts as knowing no names. Any negative index means unknown and
            // falls through to the constants.
            int idx = resolve_ ? resolve_(name) : -1;
            if (idx >= 0) {
                Formula::Instr v{Formula::Op::Var};
                v.arg = idx;
                emit(v);
                return {};
            }
            // Named constants are tried only after variables, and PI and E only after both, so a
            // variable or constant called PI shadows the built-in one.
            if (auto k = constant_ ? constant_(name) : std::nullopt) {
                Formula::Instr c{Formula::Op::Const};
                c.d = k->d;
                c.i = k->i;
                c.isFloat = k->isFloat;
                emit(c);
                return {};
            }
            if (name == "PI" || name == "E") {
                Formula::Instr c{Formula::Op::Const};
                c.d = name == "PI" ? 3.14159265358979323846 : 2.71828182845904523536;
                c.isFloat = true;
                emit(c);
                return {};
            }
            // Unlike fail(), this message carries no position.
            return Error{Code::FormulaSyntax, "formula \"" + std::string(s_) + "\": unknown variable '" +
                                                  std::string(name) + "'"};
        }
        case Tok::End: return fail("unexpected end");
        default: return fail("unexpected '" + std::string(tok_.text) + "'");
        }
    }

    // Looks the name up in kFunctions and parses comma-separated arguments, each as a full
    // expression, so a conditional is allowed inside. It then checks the count and emits one Func
    // instruction after the argument code.
    Status call(std::string_view name) {
        const FnName *f = nullptr;
        for (const FnName &k : kFunctions)
            if (k.name == name) f = &k;
        if (!f) return fail("unknown function '" + std::string(name) + "'");
        if (auto st = next(); !st) return st;  // past '('
        int argc = 0;
        // An empty list such as SIN() reaches the count check with argc 0 and fails there. A
        // trailing comma fails in primary() on the ')'.
        if (tok_.kind != Tok::RParen) {
            for (;;) {
                if (auto st = expr(0); !st) return st;
                ++argc;
                if (tok_.kind == Tok::Comma) {
                    if (auto st = next(); !st) return st;
                    continue;
                }
                break;
            }
        }
        if (tok_.kind != Tok::RParen) return fail("expected ')' after the arguments of " + std::string(name));
        if (argc < f->minArgs || argc > f->maxArgs) return fail("wrong number of arguments to " + std::string(name));
        Formula::Instr in{Formula::Op::Func};
        in.fn = f->fn;
        // argc fits in uint8_t because no function accepts more than two arguments.
        in.argc = uint8_t(argc);
        emit(in);
        return next();
    }

    // s_ views the text passed to the constructor, and the two resolver fields are references, so
    // all three must outlive the parser. compile() keeps them alive for the whole parse.
    std::string_view s_;
    const Formula::Resolver &resolve_;
    const Formula::ConstantResolver &constant_;
    size_t p_ = 0;
    Token tok_;
    int depth_ = 0;
    // Set by parse(); each emit() appends to the caller's vector.
    std::vector<Formula::Instr> *code_ = nullptr;
};

// Evaluation errors carry Code::Evaluation and quote the formula text, with no position.
Error evalError(const std::string &text, const std::string &what) {
    return Error{Code::Evaluation, "formula \"" + text + "\": " + what};
}

// The arithmetic is done on uint64_t, where overflow wraps modulo 2^64, and cast back, so
// INT64_MAX + 1 gives INT64_MIN.
int64_t wrapAdd(int64_t a, int64_t b) { return int64_t(uint64_t(a) + uint64_t(b)); }
int64_t wrapSub(int64_t a, int64_t b) { return int64_t(uint64_t(a) - uint64_t(b)); }
int64_t wrapMul(int64_t a, int64_t b) { return int64_t(uint64_t(a) * uint64_t(b)); }

// Square-and-multiply with wrapping products. For 3**5, e runs 5, 2, 1: acc becomes 3, base goes
// to 9 and then 81, and finally acc = 3*81 = 243.
int64_t intPow(int64_t a, int64_t b) {
    // A negative exponent gives an integer reciprocal truncated toward zero: 1 stays 1, -1 gives 1
    // or -1 by parity, and every other base gives 0. A zero base is refused by evaluate() before
    // this call.
    if (b < 0) return (a == 1) ? 1 : (a == -1) ? ((b & 1) ? -1 : 1) : 0;
    int64_t base = a, e = b, acc = 1;
    while (e > 0) {
        if (e & 1) acc = wrapMul(acc, base);
        base = wrapMul(base, base);
        e >>= 1;
    }
    return acc;
}

// Applies one built-in function to doubles. b is read only by ROUND and is 0 when ROUND gets one
// argument. Results may be NaN or infinite; the caller rejects those.
double function(Formula::Fn fn, double x, double b) {
    using Fn = Formula::Fn;
    switch (fn) {
    case Fn::Sgn: return x > 0 ? 1 : x < 0 ? -1 : 0;
    case Fn::Neg: return -x;
    case Fn::Abs: return std::fabs(x);
    case Fn::Sin: return std::sin(x);
    case Fn::Cos: return std::cos(x);
    case Fn::Tan: return std::tan(x);
    case Fn::Asin: return std::asin(x);
    case Fn::Acos: return std::acos(x);
    case Fn::Atan: return std::atan(x);
    case Fn::Exp: return std::exp(x);
    case Fn::Ln: return std::log(x);
    case Fn::Lg: return std::log10(x);
    case Fn::Sqrt: return std::sqrt(x);
    case Fn::Trunc: return std::trunc(x);
    case Fn::Floor: return std::floor(x);
    case Fn::Ceil: return std::ceil(x);
    case Fn::Round: {
        // The second argument counts decimal digits. ROUND(1234.5678, -2) scales by 0.01, rounds
        // 12.345678 to 12 and divides back to 1200. std::round sends halves away from zero, so
        // ROUND(2.5) is 3.
        const double scale = std::pow(10.0, b);
        return std::round(x * scale) / scale;
    }
    }
    // Reached only for an Fn value outside the cases above.
    return 0;
}

}  // namespace

// Refuses NaN, infinities and values whose truncation would not fit. -2^63 itself is accepted
// because it is exactly INT64_MIN; 2^63 is not.
std::optional<int64_t> truncated(double d) {
    // 2^63: doubles at or beyond it (or below its negative) have no int64_t.
    constexpr double kTwo63 = 9.223372036854775808e18;
    if (!std::isfinite(d) || d >= kTwo63 || d < -kTwo63) return std::nullopt;
    return int64_t(d);
}

// An integer passes unchanged. A double is snapped to its nearest whole number when it lies within
// 4 epsilon of it, relative to its magnitude; otherwise it is truncated toward zero, so 2.5 gives
// 2 and -2.5 gives -2.
std::optional<int64_t> integerOf(const Number &v) {
    if (!v.isFloat) return v.i;
    const double nearest = std::nearbyint(v.d);
    // For 28.999999999999996 the nearest whole number is 29, the gap is about 3.6e-15 and the
    // bound is 4 * 2.2e-16 * 29, about 2.6e-14, so 29 is returned.
    if (std::isfinite(v.d) && std::fabs(v.d - nearest) <= 4 * std::numeric_limits<double>::epsilon() * std::fabs(v.d))
        return truncated(nearest);
    return truncated(v.d);
}

// Copies the text into the new Formula and parses it into code_ against the given resolvers. It
// then walks the program once to size the evaluation stack.
Result<Formula> Formula::compile(std::string_view text, const Resolver &resolve, const ConstantResolver &constant) {
    // The length check comes before any copy, so oversized text is never stored.
    if (text.size() > kMaxFormulaLength)
        return Error{Code::TooLarge, "formula of " + std::to_string(text.size()) + " characters is too long"};
    Formula f;
    f.text_ = std::string(text);
    // The parser reads f.text_, the Formula's own copy, and finishes before f is returned.
    Parser p(f.text_, resolve, constant);
    if (auto st = p.parse(f.code_); !st) return std::move(st).error();
    // Stack depth needed, so evaluation can size its stack once.
    size_t depth = 0, maxDepth = 0;
    // Stack height per instruction: Const and Var push; unary operators, ToBool and Jmp leave it
    // as is; Jz and Jnz pop the condition; Func replaces argc values with one; and each binary
    // operator replaces two with one. Both branches of a jump are counted as if both ran, so the
    // figure can exceed the real need.
    for (const Instr &in : f.code_) {
        switch (in.op) {
        case Op::Const:
        case Op::Var: ++depth; break;
        case Op::Neg:
        case Op::Plus:
        case Op::BitNot:
        case Op::ToBool:
        case Op::Jmp: break;
        case Op::Jz:
        case Op::Jnz: --depth; break;
        case Op::Func: depth -= in.argc - 1; break;
        default: --depth; break;
        }
        maxDepth = std::max(maxDepth, depth);
    }
    // maxStack_ is used only as the reserve in evaluate(); the stack vector still grows if more is
    // pushed.
    f.maxStack_ = maxDepth + 2;
    return f;
}

// vars is indexed by the numbers the resolver returned at compile time. In float mode every pushed
// value is a double, so the exact integer paths below are reached only in integer mode.
Result<Number> Formula::evaluate(std::span<const Number> vars, Mode mode) const {
    const bool intMode = mode == Mode::Integer;
    std::vector<Number> st;
    st.reserve(maxStack_);
    auto pop = [&]() {
        Number v = st.back();
        st.pop_back();
        return v;
    };
    // Zero in either representation is false; any other value, including a negative one, is true.
    auto truth = [](const Number &v) { return v.isFloat ? v.d != 0 : v.i != 0; };
    // The 64-bit operand of a bit operator: an integer, or in float mode the
    // truncated double. Integer mode refuses a fraction rather than cutting it.
    auto bits = [&](const Number &v) -> Result<int64_t> {
        if (!v.isFloat) return v.i;
        if (intMode && v.d != std::trunc(v.d))
            return evalError(text_, "bit operator on the fraction " + std::to_string(v.d));
        auto t = truncated(v.d);
        if (!t) return evalError(text_, "value out of the 64-bit range");
        return *t;
    };
    // Wraps a double result, turning NaN or an infinity into an evaluation error.
    auto real = [&](double r) -> Result<Number> {
        if (!std::isfinite(r)) return evalError(text_, "result is not a number");
        return Number::real(r);
    };
    for (size_t pc = 0; pc < code_.size(); ++pc) {
        const Instr &in = code_[pc];
        switch (in.op) {
        case Op::Const:
            // Integer literals stay exact in integer mode and become doubles in float mode.
            st.push_back(in.isFloat ? Number::real(in.d) : intMode ? Number::integer(in.i) : Number::real(double(in.i)));
            break;
        case Op::Var: {
            // An index the caller supplied no value for is an evaluation error rather than an
            // out-of-bounds read.
            if (size_t(in.arg) >= vars.size()) return evalError(text_, "variable without a value");
            const Number &v = vars[size_t(in.arg)];
            st.push_back(intMode || v.isFloat ? v : Number::real(double(v.i)));
            break;
        }
        // Jump args are instruction indexes. pc is set one short because the loop's ++pc follows,
        // which lands exactly on the target.
        case Op::Jmp: pc = size_t(in.arg) - 1; break;
        case Op::Jz:
            // Jz and Jnz consume the tested value, which is why the short-circuit and conditional
            // layouts push a fresh value on each path.
            if (!truth(pop())) pc = size_t(in.arg) - 1;
            break;
        case Op::Jnz:
            if (truth(pop())) pc = size_t(in.arg) - 1;
            break;
        case Op::ToBool: {
            const bool t = truth(st.back());
            // Keeps the mode's representation: integer 0 or 1 in integer mode, 0.0 or 1.0 in float
            // mode.
            st.back() = intMode ? Number::integer(t) : Number::real(t);
            break;
        }
        case Op::Neg:
            // Integer negation wraps, so -INT64_MIN stays INT64_MIN.
            st.back() = st.back().isFloat ? Number::real(-st.back().d) : Number::integer(wrapSub(0, st.back().i));
            break;
        case Op::Plus: break;
        case Op::BitNot: {
            auto v = bits(st.back());
            if (!v) return v.error();
            // In float mode the complemented bits are converted back to a double: ~5.9 truncates
            // to 5 and gives -6.0.
            st.back() = intMode ? Number::integer(~*v) : Number::real(double(~*v));
            break;
        }
        case Op::Func: {
            // The first argument sits argc slots below the top, and the second, when present, is
            // the top. Both are read before the arguments are dropped.
            const Number a = st[st.size() - in.argc];
            const Number b = in.argc > 1 ? st.back() : Number::integer(0);
            st.resize(st.size() - in.argc);
            if (!a.isFloat && (in.fn == Fn::Sgn || in.fn == Fn::Neg || in.fn == Fn::Abs)) {
                // Exact on integers (ABS of the smallest integer wraps, as its negation does).
                st.push_back(Number::integer(in.fn == Fn::Sgn ? (a.i > 0) - (a.i < 0)
                                             : in.fn == Fn::Neg || a.i < 0 ? wrapSub(0, a.i)
                                                                           : a.i));
                break;
            }
            // Every other function, and SGN, NEG or ABS of a fraction, is computed in double
            // precision. In integer mode SQRT(16) therefore yields the fraction 4.0, and SQRT(-1)
            // or LN(0) fail here.
            auto r = real(function(in.fn, a.toDouble(), b.toDouble()));
            if (!r) return evalError(text_, "function result is not a number");
            st.push_back(*r);
            break;
        }
        // All remaining opcodes are binary. The right operand is on top, so b is popped before a.
        default: {
            const Number b = pop();
            const Number a = pop();
            // Exact integer arithmetic applies only when both operands are integers; one fraction
            // makes the whole operation double precision. For example, 7 / 2 is 3 but 7 / 2.0 is
            // 3.5.
            const bool exact = !a.isFloat && !b.isFloat;
            const double x = a.toDouble(), y = b.toDouble();
            Number r;
            switch (in.op) {
            case Op::Add: r = exact ? Number::integer(wrapAdd(a.i, b.i)) : Number::real(x + y); break;
            case Op::Sub: r = exact ? Number::integer(wrapSub(a.i, b.i)) : Number::real(x - y); break;
            case Op::Mul: r = exact ? Number::integer(wrapMul(a.i, b.i)) : Number::real(x * y); break;
            case Op::Div:
                // Testing the double catches both an integer 0 and 0.0.
                if (y == 0) return evalError(text_, "division by zero");
                // Integer division truncates toward zero, so 7 / -2 is -3. INT64_MIN / -1 gives
                // INT64_MIN, matching the wrapping of the other operators.
                if (exact) r = Number::integer((a.i == std::numeric_limits<int64_t>::min() && b.i == -1) ? a.i : a.i / b.i);
                else r = Number::real(x / y);
                break;
            case Op::Mod:
                if (y == 0) return evalError(text_, "remainder of a division by zero");
                // Any integer modulo -1 is 0, so that case is answered directly. Otherwise the
                // remainder takes the dividend's sign, as fmod's does: -7 % 2 is -1.
                if (exact) r = Number::integer(b.i == -1 ? 0 : a.i % b.i);
                else r = Number::real(std::fmod(x, y));
                break;
            case Op::Pow:
                if (exact) {
                    // Only an integer zero base with a negative exponent is refused here. The
                    // double case 0 ** -1 yields an infinity that the finite check after the
                    // switch rejects.
                    if (b.i < 0 && a.i == 0) return evalError(text_, "zero to a negative power");
                    r = Number::integer(intPow(a.i, b.i));
                } else {
                    r = Number::real(std::pow(x, y));
                }
                break;
            case Op::Eq:
            case Op::Ne:
            case Op::Lt:
            case Op::Gt:
            case Op::Le:
            case Op::Ge: {
                // Two integers compare exactly; a fraction makes it a comparison of doubles.
                const int c = exact ? (a.i < b.i ? -1 : a.i > b.i) : (x < y ? -1 : x > y);
                const bool t = in.op == Op::Eq ? c == 0 : in.op == Op::Ne ? c != 0 : in.op == Op::Lt ? c < 0
                               : in.op == Op::Gt ? c > 0 : in.op == Op::Le ? c <= 0 : c >= 0;
                // Comparison results take the mode's representation, integer 0/1 or double
                // 0.0/1.0.
                r = intMode ? Number::integer(t) : Number::real(t);
                break;
            }
            // Both operands of a bit operator go through bits(), so in float mode 5.7 & 3 is 5 & 3
            // = 1.0, while integer mode refuses 5.7.
            default: {
                auto ia = bits(a);
                if (!ia) return ia.error();
                auto ib = bits(b);
                if (!ib) return ib.error();
                int64_t ir = 0;
                switch (in.op) {
                case Op::BitAnd: ir = *ia & *ib; break;
                case Op::BitOr: ir = *ia | *ib; break;
                case Op::BitXor: ir = *ia ^ *ib; break;
                case Op::Shl:
                case Op::Shr:
                    // Shift counts outside 0..63 are refused.
                    if (*ib < 0 || *ib > 63) return evalError(text_, "shift by " + std::to_string(*ib) + " bits");
                    // Shl goes through uint64_t, so bits shifted past the top are dropped. Shr of
                    // a negative value keeps the sign, so -8 >> 1 is -4.
                    ir = in.op == Op::Shl ? int64_t(uint64_t(*ia) << *ib) : (*ia >> *ib);
                    break;
                default: return evalError(text_, "internal: unknown operator");
                }
                r = intMode ? Number::integer(ir) : Number::real(double(ir));
                break;
            }
            }
            // Catches double overflow such as 1e308 * 10 and NaN such as (-8) ** 0.5. Integer
            // results are not checked because they wrap.
            if (r.isFloat && !std::isfinite(r.d)) return evalError(text_, "result is not a number");
            st.push_back(r);
            break;
        }
        }
    }
    // A well-formed program leaves exactly one value on the stack.
    if (st.size() != 1) return evalError(text_, "internal: unbalanced program");
    // Integer mode leaves an infinite constant to the conversion, which names the 64-bit range.
    if (!intMode && !std::isfinite(st.back().d)) return evalError(text_, "result is not a number");
    return st.back();
}

}  // namespace nodemap
