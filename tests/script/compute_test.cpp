// The expression evaluator: precedence, text versus number, wrapping, failures, names.
#include "script/variable_store.h"

#include <gtest/gtest.h>
#include <string>

namespace velmora {
namespace {

struct ExpressionCase {
    const char* expression;
    const char* expected; // evaluateToText; "" also for no result
};

class ComputeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        store.addQuoteChar('\'');
        store.setInt("f.i", 3);
        store.setInt("f.item3", 40);
        store.setString("f.text", "abc");
        store.setString("f.num", "12");
        store.setInt("f.a2.b", 7);
        store.setInt("f.min", INT32_MIN);
    }
    CVelmoraVariables store;
};

TEST_F(ComputeTest, EvaluatesTheTableOfExpressions)
{
    const ExpressionCase cases[] = {
        // precedence and left association
        { "1+2*3", "7" },
        { "10-2-3", "5" },
        { "(1+2)*10", "30" },
        { "1<2==1", "1" },
        { "2*3+4*5", "26" },
        { "1||0&&0", "1" },
        { "0&&1||1", "1" },
        { "1+1==2&&3>2", "1" },
        { "12/4/3", "1" },
        { "5 - -3", "8" },
        { "2*-3", "-6" },
        { "4 +  +1", "5" },
        // division truncates towards zero, the remainder has the left sign
        { "7/2", "3" },
        { "-7/2", "-3" },
        { "-7%3", "-1" },
        { "7%-3", "1" },
        // text versus number
        { "'a'+1", "a1" },
        { "'1'+1", "2" },
        { "'01'==1", "0" },
        { "01==1", "1" },
        { "'abc'=='abc'", "1" },
        { "'abc'!='abd'", "1" },
        { "f.text+f.num", "abc12" },
        { "f.num+1", "13" },
        { "f.num==12", "1" },
        { "'012'==12", "0" },
        { "'0x1F'+1", "32" },
        { "'ab'<'b'", "0" },
        // literals
        { "0x1F", "31" },
        { "0X10+1", "17" },
        { "99999999999", "2147483647" },
        { "-99999999999", "-2147483647" },
        { "'it\\'s'", "it's" },
        { "'a b'", "a b" },
        // the outermost ')' ends the expression
        { "1+2)*10", "3" },
        { "  42  ", "42" },
        // indexed names
        { "f.item(f.i)", "40" },
        { "f.item(f.i)+1", "41" },
        { "f.a(1+1).b", "7" },
        { "f.item(f.i+0)*2", "80" },
        // '=' '!' '&' '|' alone belong to names
        { "f.a=1", "0" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(store.evaluateToText(c.expression), c.expected) << c.expression;
    }
}

TEST_F(ComputeTest, MalformedExpressionsGiveNoResult)
{
    const char* cases[] = {
        "7/0",
        "7%0",
        "-(1)",
        "-f.i",
        "1 2",
        "f.i 2",
        "'a' 'b'",
        "1+",
        "*2",
        "()",
        "",
        "   ",
        "f.a'b",
        "(1)(2)",
        "f.item(1/0)",
        "1+(2/0)",
        "*-1",
        "1 (2)",
        "f.i f.i",
    };
    for (const char* expression : cases) {
        EXPECT_FALSE(store.evaluate(expression).has_value()) << expression;
        EXPECT_EQ(store.evaluateToText(expression), "") << expression;
    }
}

TEST_F(ComputeTest, ArithmeticWrapsAt32BitsWithoutTrapping)
{
    const ExpressionCase cases[] = {
        { "2147483647+1", "-2147483648" },
        { "0-2147483647-2", "2147483647" },
        { "65536*65536", "0" },
        { "f.min/-1", "-2147483648" },
        { "f.min%-1", "0" },
        { "f.min*-1", "-2147483648" },
        { "f.min-1", "2147483647" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(store.evaluateToText(c.expression), c.expected) << c.expression;
    }
}

TEST_F(ComputeTest, UnknownNamesAreCreatedAsIntegerZero)
{
    EXPECT_EQ(store.evaluateToText("f.unknown"), "0");
    const CVariant* created = store.find("f.unknown");
    ASSERT_NE(created, nullptr);
    EXPECT_FALSE(created->isString());
    EXPECT_EQ(store.evaluateToText("f.other(f.i)+g.x"), "0");
    EXPECT_NE(store.find("f.other3"), nullptr);
    EXPECT_TRUE(store.hasChanged()); // g.x was created
}

TEST_F(ComputeTest, EvaluationNeverChangesTheOperands)
{
    store.setString("f.s", "5");
    EXPECT_EQ(store.evaluateToText("f.s+1"), "6");
    EXPECT_EQ(store.evaluateToText("f.s*2+f.s"), "15");
    EXPECT_TRUE(store.find("f.s")->isString());
    EXPECT_EQ(store.getString("f.s"), "5");
}

TEST_F(ComputeTest, DeepNestingGivesNoResultInsteadOfExhaustingTheStack)
{
    const auto nested = [](int depth) {
        return std::string(static_cast<std::size_t>(depth), '(') + "1"
            + std::string(static_cast<std::size_t>(depth), ')');
    };
    EXPECT_EQ(store.evaluateToText(nested(CCompute::kMaxNesting)), "1");
    EXPECT_EQ(store.evaluateToText(nested(CCompute::kMaxNesting + 1)), "");
    // Typed text can be arbitrarily deep, unbalanced, or nest through names.
    EXPECT_EQ(store.evaluateToText(std::string(200000, '(')), "");
    std::string names;
    for (int i = 0; i < 100000; ++i)
        names += "f.a(";
    EXPECT_EQ(store.evaluateToText(names), "");
}

TEST_F(ComputeTest, StringLiteralsTakeMultibyteCharactersWhole)
{
    // Shift_JIS "ソ" is 0x83 0x5C: its trail byte is a backslash and must not escape.
    store.setEncoding(0);
    EXPECT_EQ(store.evaluateToText("'\x83\x5C'+'x'"),
        "\x83\x5C"
        "x");
    // A literal that the end of the text cuts off is dropped.
    EXPECT_EQ(store.evaluateToText("1+'abc"), "");
    EXPECT_EQ(store.evaluateToText("'abc"), "");
    // With no quote characters a quote is a name character.
    CVelmoraVariables bare;
    EXPECT_EQ(bare.evaluateToText("'a'"), "0");
}

TEST_F(ComputeTest, MacroScopeValuesAreVisibleToExpressions)
{
    store.pushScope();
    store.currentScope()->setString("text", "hello");
    EXPECT_EQ(store.evaluateToText("text+'!'"), "hello!");
    store.popScope();
    EXPECT_EQ(store.evaluateToText("text"), "0"); // gone with its scope, created as 0
}

} // namespace
} // namespace velmora
