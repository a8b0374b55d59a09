// Formulas of SwissKnife nodes: operators, precedence, functions, constants, and errors as errors.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "fixture.h"

namespace nodemap {
namespace {

// Replaces the three characters that would break the surrounding XML, so formulas with comparison,
// shift and bitwise-and operators reach the formula parser unchanged.
std::string escape(std::string_view s) {
    std::string out;
    for (char c : s) {
        if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else if (c == '&') out += "&amp;";
        else out += c;
    }
    return out;
}

// Variables every formula may use: A = 7, B = 2 (integers), X = 2.5 (float).
std::string knife(const char *kind, std::string_view formula) {
    // kind picks the node type, so the same variables back both the integer and the float tables;
    // F holds nothing but the formula, so any value or error it gives comes from the formula.
    return std::string("<") + kind + " Name=\"F\"><pVariable Name=\"A\">A</pVariable><pVariable Name=\"B\">B</pVariable>"
           "<pVariable Name=\"X\">X</pVariable><Formula>" + escape(formula) + "</Formula></" + kind + ">"
           "<Integer Name=\"A\"><Value>7</Value></Integer><Integer Name=\"B\"><Value>2</Value></Integer>"
           "<Float Name=\"X\"><Value>2.5</Value></Float>";
}

// None expects a value, Load expects NodeMap::load to refuse the description with FormulaSyntax,
// and Evaluate expects a loaded map whose read of F fails with Evaluation.
enum class Fail { None, Load, Evaluate };
struct IntCase {
    std::string_view text;
    int64_t expect;
    Fail fail = Fail::None;
};

// Traced: 2**3**2 is 2**9 = 512, not 8**2 = 64; 6 | 1 ^ 3 & 2 is 6 | (1 ^ 2) = 7; A<B ? 1 : B=2 ?
// 2 : 3 nests to the right, so with A<B false it tests B=2 and gives 2; A/2 + 0.5 is 3 + 0.5, cut
// back to 3; SGN(-5) + ABS(-3) + NEG(2) is -1 + 3 - 2 = 0.
const IntCase kIntCases[] = {
    {"7/2", 3},                // integer division truncates
    {"-7/2", -3},
    {"A%B", 1},
    {"1<<4|1", 17},
    {"3<>4 && 2**3=8", 1},
    {"2**3**2", 512},          // ** groups from the right
    {"-2**2", -4},             // and binds tighter than the sign
    {"1+2*3", 7},
    {"(1+2)*3", 9},
    {"A-B-1", 4},              // - groups from the left
    {"A>B ? A : B", 7},
    {"A<B ? 1 : B=2 ? 2 : 3", 2},
    {"~0", -1},
    {"0xFF & 0x0F", 15},
    {"5^3", 6},
    {"6 | 1 ^ 3 & 2", 7},      // & before ^ before |
    {"A>=7 && A<=7 && A<>8", 1},
    {"1 < 2 = 1", 1},          // comparison before equality
    {"-8 >> 1", -4},
    {"SGN(-5) + ABS(-3) + NEG(2)", 0},
    {"X*2", 4},                // float variables are truncated in integer formulas
    // Fractions of literals, PI, E and function results are kept until the node's value is formed.
    {"CEIL(10.7)", 11},
    {"FLOOR(-11.9)", -12},
    {"ROUND(10.9)", 11},
    {"COS(PI)", -1},
    {"0.1*A*10", 7},
    {"0.29*100", 29},          // 28.999999999999996 stands for 29
    {"5/2.0", 2},              // then truncated toward zero
    {"-5/2.0", -2},
    {"E*1000", 2718},
    {"PI*A", 21},
    {"2.5*2 = 5", 1},
    {"A/2 + 0.5", 3},          // A/2 is still integer division
    {"1.0 | 2", 3},            // a whole fraction is fine for a bit operator
    {"0.5 | 1", 0, Fail::Evaluate},
    {"~1.5", 0, Fail::Evaluate},
    {"1.5 << 1", 0, Fail::Evaluate},
    {"B=2 || 1/0", 1},         // the right side is not evaluated once the left decides
    {"B=3 && 1/0", 0},
    {"A/(B-2)", 0, Fail::Evaluate},
    {"A%(B-2)", 0, Fail::Evaluate},
    {"1 << 70", 0, Fail::Evaluate},
    {"(1+", 0, Fail::Load},
    {"1 +* 2", 0, Fail::Load},
    {"FOO+1", 0, Fail::Load},
    {"NOSUCH(1)", 0, Fail::Load},
    {"", 0, Fail::Load},
    {"1 2", 0, Fail::Load},
};

TEST(Formula, IntegerCases) {
    for (const auto &c : kIntCases) {
        // Puts the formula into any failure message, since one test runs every case.
        SCOPED_TRACE(std::string(c.text));
        auto map = NodeMap::load(test::describe(knife("IntSwissKnife", c.text)));
        if (c.fail == Fail::Load) {
            // A failing ASSERT returns from the whole test, so the cases after the first broken
            // one of this kind are not run.
            ASSERT_FALSE(map);
            EXPECT_EQ(map.error().as<Code>(), Code::FormulaSyntax);
            // Load errors name the node as "node F"; evaluation errors below start with "F:".
            EXPECT_NE(map.error().text.find("node F"), std::string::npos) << map.error().text;
            continue;
        }
        ASSERT_TRUE(map) << map.error().text;
        auto v = map->node("F")->asInteger()->value();
        if (c.fail == Fail::Evaluate) {
            ASSERT_FALSE(v);
            EXPECT_EQ(v.error().as<Code>(), Code::Evaluation);
            EXPECT_NE(v.error().text.find("F:"), std::string::npos) << v.error().text;
            continue;
        }
        ASSERT_TRUE(v) << v.error().text;
        EXPECT_EQ(*v, c.expect);
    }
}

struct FloatCase {
    std::string_view text;
    double expect;
    Fail fail = Fail::None;
};

// Traced: TRUNC(X) + FLOOR(-X) + CEIL(X) is 2 - 3 + 3 = 2; A % 2.5 is 7 minus two times 2.5 = 2;
// ROUND(2.567, 2) rounds to two decimals; ROUND with three arguments is refused when loading, not
// when read.
const FloatCase kFloatCases[] = {
    {"7/2", 3.5},
    {"X*2", 5.0},
    {"SQRT(X*X)", 2.5},
    {"PI > 3.14 && PI < 3.15", 1},
    {"E", 2.718281828459045},
    {"SIN(0) + COS(0)", 1},
    {"ATAN(1)*4", 3.141592653589793},
    {"TRUNC(X) + FLOOR(-X) + CEIL(X)", 2 - 3 + 3},
    {"ROUND(2.567, 2)", 2.57},
    {"ROUND(X)", 3},
    {"1.5e1 + X", 17.5},
    {"EXP(LN(X))", 2.5},
    {"LG(1000)", 3},
    {"A % 2.5", 2},
    {"X = 2.5 ? 1 : 0", 1},
    {"(A & 3) + 0.5", 3.5},     // bit operators work on the truncated values
    {"X/0", 0, Fail::Evaluate},
    {"LN(0)", 0, Fail::Evaluate},
    {"SQRT(-1)", 0, Fail::Evaluate},
    {"ROUND(1,2,3)", 0, Fail::Load},
};

TEST(Formula, FloatCases) {
    for (const auto &c : kFloatCases) {
        SCOPED_TRACE(std::string(c.text));
        auto map = NodeMap::load(test::describe(knife("SwissKnife", c.text)));
        if (c.fail == Fail::Load) {
            ASSERT_FALSE(map);
            EXPECT_EQ(map.error().as<Code>(), Code::FormulaSyntax);
            continue;
        }
        ASSERT_TRUE(map) << map.error().text;
        auto v = map->node("F")->asFloat()->value();
        if (c.fail == Fail::Evaluate) {
            ASSERT_FALSE(v);
            EXPECT_EQ(v.error().as<Code>(), Code::Evaluation);
            continue;
        }
        ASSERT_TRUE(v) << v.error().text;
        // The 1e-12 margin absorbs last-bit differences from library functions such as ATAN, EXP
        // and LN.
        EXPECT_NEAR(*v, c.expect, 1e-12);
    }
}

TEST(Formula, ConstantsAndExpressions) {
    // Constant and Expression define names that only this knife's formula sees; F computes WK =
    // 5*10 = 50 and adds K for 60.
    auto map = NodeMap::load(test::describe(
        "<IntSwissKnife Name=\"F\"><pVariable Name=\"W\">W</pVariable><Constant Name=\"K\">10</Constant>"
        "<Expression Name=\"WK\">W*K</Expression><Formula>WK + K</Formula></IntSwissKnife>"
        "<IntSwissKnife Name=\"G\"><pVariable Name=\"W\">W</pVariable><Constant Name=\"H\">0.5</Constant>"
        "<Expression Name=\"WH\">W*H</Expression><Formula>WH*3</Formula></IntSwissKnife>"
        "<Integer Name=\"W\"><Value>5</Value></Integer>"));
    ASSERT_TRUE(map) << map.error().text;
    EXPECT_EQ(map->node("F")->asInteger()->value().value_or(-1), 60);
    // A fractional constant and the expression over it keep their fractions: 5 * 0.5 * 3.
    EXPECT_EQ(map->node("G")->asInteger()->value().value_or(-1), 7);
}

// IntConverter with fractional factors: FormulaFrom turns the register value TO into the
// feature, FormulaTo turns the feature FROM back into the register value.
TEST(Formula, IntConverterKeepsFractionalFactors) {
    MemoryPort port(0x100);
    // Register value 59 gives 0.1*59 = 5.9, which truncates to 5; writing 7 goes the other way
    // through FROM/0.1 and must land as 70 in the register.
    auto map = test::mapOf("<IntConverter Name=\"C\"><FormulaTo>FROM/0.1</FormulaTo><FormulaFrom>0.1*TO</FormulaFrom>"
                           "<pValue>R</pValue></IntConverter>" + test::intReg("R", 0x10, 4),
                           port);
    IInteger *c = map.node("C")->asInteger();
    const struct {
        uint32_t to;
        int64_t from;
    } kReads[] = {{50, 5}, {0, 0}, {59, 5}, {70, 7}, {1000, 100}};
    for (const auto &r : kReads) {
        SCOPED_TRACE(r.to);
        port.poke32be(0x10, r.to);
        // The poke changes the register without going through the map, so the nodes are
        // invalidated before each read.
        map.invalidateNodes();
        EXPECT_EQ(c->value().value_or(-1), r.from);
    }
    ASSERT_TRUE(c->setValue(7, false));
    EXPECT_EQ(port.peek32be(0x10), 70u);
}

// Description values beyond the 64-bit range never become numbers by an undefined conversion:
// they give the evaluator's error naming the node, and values inside the range stay exact.
TEST(Formula, ValuesBeyondTheIntegerRange) {
    // The two entry values are exactly the int64 extremes, which a double cannot hold: INT64_MAX
    // turned into a double is 2^63, one past the range.
    const std::string kBig = "<Enumeration Name=\"SEL\"><EnumEntry Name=\"Big\"><Value>9223372036854775807</Value>"
                             "</EnumEntry><EnumEntry Name=\"Small\"><Value>-9223372036854775808</Value></EnumEntry>"
                             "<Value>9223372036854775807</Value></Enumeration>";
    // Wraps a single Constant in a knife whose formula is that constant alone, so only the
    // conversion of the constant into the node's value is under test.
    auto constant = [](const char *kind, const char *k) {
        return std::string("<") + kind + " Name=\"F\"><Constant Name=\"K\">" + k + "</Constant><Formula>K</Formula></" +
               kind + ">";
    };
    const struct {
        std::string body;
        std::optional<int64_t> expect;  // nullopt: the read fails naming F
    } kCases[] = {
        {constant("IntSwissKnife", "1e300"), std::nullopt},
        {constant("IntSwissKnife", "1e19"), std::nullopt},
        {constant("IntSwissKnife", "-1e19"), std::nullopt},
        {constant("IntSwissKnife", "inf"), std::nullopt},
        {constant("SwissKnife", "inf"), std::nullopt},
        {constant("IntSwissKnife", "-9.2e18"), -9200000000000000000},
        {"<IntSwissKnife Name=\"F\"><pVariable Name=\"SEL\">SEL</pVariable><Formula>SEL.Big</Formula></IntSwissKnife>" + kBig,
         INT64_MAX},
        {"<IntSwissKnife Name=\"F\"><pVariable Name=\"SEL\">SEL</pVariable><Formula>SEL.Small</Formula></IntSwissKnife>" +
             kBig,
         INT64_MIN},
        {"<IntSwissKnife Name=\"F\"><pVariable Name=\"SEL\">SEL</pVariable><Formula>SEL = SEL.Big</Formula></IntSwissKnife>" +
             kBig,
         1},
        {"<IntSwissKnife Name=\"F\"><pVariable Name=\"SEL\">SEL</pVariable><Formula>SEL.Big * 2.0</Formula></IntSwissKnife>" +
             kBig,
         std::nullopt},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.body);
        auto map = NodeMap::load(test::describe(c.body));
        ASSERT_TRUE(map) << map.error().text;
        INode *f = map->node("F");
        // A SwissKnife is a float node with no integer view; v then holds a placeholder error and
        // the float branch below checks the read instead.
        auto v = f->asInteger() ? f->asInteger()->value() : Result<int64_t>(Error{Code::Evaluation, ""});
        if (!f->asInteger()) {
            auto d = f->asFloat()->value();
            ASSERT_FALSE(d);
            EXPECT_EQ(d.error().as<Code>(), Code::Evaluation);
            EXPECT_NE(d.error().text.find("F:"), std::string::npos) << d.error().text;
            continue;
        }
        ASSERT_EQ(v.has_value(), c.expect.has_value()) << (v ? std::to_string(*v) : v.error().text);
        if (c.expect) {
            EXPECT_EQ(*v, *c.expect);
            continue;
        }
        EXPECT_EQ(v.error().as<Code>(), Code::Evaluation);
        EXPECT_NE(v.error().text.find("F:"), std::string::npos) << v.error().text;
        // Out-of-range values must say so in the text as well as carry the Evaluation code.
        EXPECT_NE(v.error().text.find("64-bit range"), std::string::npos) << v.error().text;
    }
    // An integer converter over an Integer without limits takes them exactly.
    MemoryPort port(0x100);
    auto conv = test::mapOf("<IntConverter Name=\"C\"><FormulaTo>FROM</FormulaTo><FormulaFrom>TO</FormulaFrom>"
                            "<pValue>I</pValue></IntConverter><Integer Name=\"I\"><Value>3</Value></Integer>",
                            port);
    EXPECT_EQ(conv.node("C")->asInteger()->max().value_or(0), INT64_MAX);
    EXPECT_EQ(conv.node("C")->asInteger()->min().value_or(0), INT64_MIN);
}

// A converter's limits come from FormulaFrom at its inner node's limits; one beyond the 64-bit range
// (a minimum above it too) stands at that end of the range.
TEST(Formula, ConverterLimitsBeyondTheIntegerRange) {
    const std::string kBig = "<Enumeration Name=\"SEL\"><EnumEntry Name=\"Big\"><Value>9223372036854775807</Value>"
                             "</EnumEntry><Value>9223372036854775807</Value></Enumeration>";
    const struct {
        const char *from;
        std::optional<int64_t> min, max;
    } kCases[] = {
        {"SEL.Big", INT64_MAX, INT64_MAX},
        {"SEL.Big - TO", INT64_MAX, INT64_MAX},   // 2^63 - 1 - 9 is 2^63 as a double
        {"1e19 + TO", INT64_MIN, INT64_MAX},      // out of range at the inner limits: open
        {"TO * 1e18", 0, 9'000'000'000'000'000'000},
        {"SQRT(-1 - TO)", INT64_MIN, INT64_MAX},  // undefined at the inner limits: open
    };
    // For each FormulaFrom, the converter's min and max come from evaluating it with TO at I's
    // limits 0 and 9: TO * 1e18 gives 0 and 9e18, both inside the range, while 1e19 + TO lies
    // beyond it at both ends.
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.from);
        MemoryPort port(0x100);
        auto map = test::mapOf(std::string("<IntConverter Name=\"C\"><pVariable Name=\"SEL\">SEL</pVariable>"
                                           "<FormulaTo>FROM</FormulaTo><FormulaFrom>") +
                                   c.from + "</FormulaFrom><pValue>I</pValue></IntConverter>"
                                            "<Integer Name=\"I\"><Value>3</Value><Min>0</Min><Max>9</Max></Integer>" + kBig,
                               port);
        IInteger *conv = map.node("C")->asInteger();
        // Both limits go through the same check: whether a value exists must match, and a present
        // value must be equal.
        for (auto [got, want] : {std::pair{conv->min(), c.min}, std::pair{conv->max(), c.max}}) {
            ASSERT_EQ(got.has_value(), want.has_value()) << (got ? std::to_string(*got) : got.error().text);
            if (want) {
                EXPECT_EQ(*got, *want);
            }
        }
    }
}

TEST(Formula, EnumerationEntriesByName) {
    MemoryPort port(0x100);
    // The formula names entries both as PF.Mono16 and as PF.Entry.Mono8; both forms must resolve
    // to the entries' values.
    auto map = test::mapOf("<IntSwissKnife Name=\"Bits\"><pVariable Name=\"PF\">PixelFormat</pVariable>"
                           "<Formula>PF = PF.Mono16 ? 16 : (PF = PF.Entry.Mono8 ? 8 : 0)</Formula></IntSwissKnife>"
                           "<Enumeration Name=\"PixelFormat\"><EnumEntry Name=\"Mono8\"><Value>0x01080001</Value></EnumEntry>"
                           "<EnumEntry Name=\"Mono16\"><Value>0x01100007</Value></EnumEntry><pValue>PFR</pValue></Enumeration>" +
                               test::intReg("PFR", 0x10, 4),
                           port);
    // Storing Mono16's value in the register behind PixelFormat makes the formula's first branch
    // true, giving 16.
    port.poke32be(0x10, 0x01100007);
    EXPECT_EQ(map.node("Bits")->asInteger()->value().value_or(-1), 16);
    // Setting the entry writes the register, and the knife sees the new value on its next read: 8.
    ASSERT_TRUE(map.node("PixelFormat")->asEnumeration()->setSymbolic("Mono8"));
    EXPECT_EQ(map.node("Bits")->asInteger()->value().value_or(-1), 8);
    auto bad = NodeMap::load(test::describe("<IntSwissKnife Name=\"K\"><pVariable Name=\"PF\">E</pVariable>"
                                            "<Formula>PF.Nothing</Formula></IntSwissKnife>"
                                            "<Enumeration Name=\"E\"><EnumEntry Name=\"A\"><Value>1</Value></EnumEntry>"
                                            "<Value>1</Value></Enumeration>"));
    // A reference to an entry the enumeration lacks is refused while loading, not left to the
    // first read.
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().as<Code>(), Code::FormulaSyntax);
}

TEST(Formula, VariablesFollowTheirNodes) {
    MemoryPort port(0x100);
    auto map = test::mapOf("<IntSwissKnife Name=\"Payload\"><pVariable Name=\"W\">W</pVariable>"
                           "<pVariable Name=\"H\">H</pVariable><Formula>W*H</Formula></IntSwissKnife>"
                           "<Integer Name=\"W\"><pValue>WR</pValue></Integer><Integer Name=\"H\"><Value>3</Value></Integer>" +
                               test::intReg("WR", 0x10, 4),
                           port);
    // W reads through its register and H is a plain value: 5 * 3 = 15, then after H becomes 4, 5 *
    // 4 = 20, so the knife follows both kinds of node.
    ASSERT_TRUE(map.node("W")->asInteger()->setValue(5));
    EXPECT_EQ(map.node("Payload")->asInteger()->value().value_or(-1), 15);
    ASSERT_TRUE(map.node("H")->asInteger()->setValue(4));
    EXPECT_EQ(map.node("Payload")->asInteger()->value().value_or(-1), 20);
}

TEST(Formula, HostileFormulasFailWithoutCrashing) {
    // 5000 levels of parentheses must be refused as a syntax error rather than run through
    // unbounded recursion.
    const std::string deep = std::string(5000, '(') + "1" + std::string(5000, ')');
    auto map = NodeMap::load(test::describe(knife("IntSwissKnife", deep)));
    ASSERT_FALSE(map);
    EXPECT_EQ(map.error().as<Code>(), Code::FormulaSyntax);
    std::string longSum = "1";
    for (int i = 0; i < 20000; ++i) longSum += "+1";
    auto sum = NodeMap::load(test::describe(knife("IntSwissKnife", longSum)));
    ASSERT_TRUE(sum) << sum.error().text;  // long, but flat: evaluated without recursion
    EXPECT_EQ(sum->node("F")->asInteger()->value().value_or(-1), 20001);
    // 5000 signs in a row are refused too; only the failure is required here, not its code.
    const std::string unary = std::string(5000, '-') + "1";
    auto neg = NodeMap::load(test::describe(knife("IntSwissKnife", unary)));
    EXPECT_FALSE(neg);
}

}  // namespace
}  // namespace nodemap
