// Stand-in until the expression evaluator exercises exprtk itself.
#include <exprtk.hpp>

#include <gtest/gtest.h>

TEST(DependencySmoke, exprtkEvaluatesAnExpressionOverBoundVariables)
{
    double x = 2.0;
    exprtk::symbol_table<double> symbols;
    // The table refers to x itself, so x must outlive it. Compiling needs the table registered
    // first; the value is 3 * 2 + 1.
    symbols.add_variable("x", x);
    exprtk::expression<double> expression;
    expression.register_symbol_table(symbols);
    exprtk::parser<double> parser;
    ASSERT_TRUE(parser.compile("3 * x + 1", expression));
    EXPECT_DOUBLE_EQ(expression.value(), 7.0);
}
