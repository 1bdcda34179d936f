/*
 * Pins down how a text expression is evaluated against a list of values matched to variable names
 * by position. A test builds an evaluator from text and names, then calls evaluate, often several
 * times, because values left out keep what the same thread passed last. Faulty text is expected to
 * surface as an ExpressionError from evaluate, not from construction, so constructors stand
 * outside the throw checks. Cases that may print compile errors run inside captureStreams. Later
 * tests cover loop and index limits, copies and concurrent use.
 */
#include "rm/expression/expression_evaluator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

namespace {

using rm::ExpressionError;
using rm::ExpressionEvaluator;

// Runs f with both standard streams captured; returns {stdout, stderr}.
template <typename F>
std::pair<std::string, std::string> captureStreams(F&& f)
{
    // Googletest allows one active capture per stream, so calls must not nest or overlap between
    // threads. An exception leaving f would skip the two reads below and leave both captures open,
    // so f has to handle its own.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    f();
    std::string err = testing::internal::GetCapturedStderr();
    std::string out = testing::internal::GetCapturedStdout();
    return {out, err};
}

TEST(ExpressionEvaluatorTest, constantExpressionNeedsNoVariables)
{
    const ExpressionEvaluator evaluator("2 * 3 + 1", {});
    EXPECT_EQ(evaluator.evaluate({}), 7.0);
}

TEST(ExpressionEvaluatorTest, valuesBindToNamesInOrder)
{
    // The unequal weights expose a swapped binding: 1 and 2 give 12 in the right order, 21 in the
    // wrong one.
    const ExpressionEvaluator evaluator("a * 10 + b", {"a", "b"});
    EXPECT_EQ(evaluator.evaluate({1.0, 2.0}), 12.0);
    EXPECT_EQ(evaluator.evaluate({3.0, 4.0}), 34.0);
    EXPECT_EQ(evaluator.expression(), "a * 10 + b");
    EXPECT_EQ(evaluator.variableNames(), (std::vector<std::string>{"a", "b"}));
}

TEST(ExpressionEvaluatorTest, shortValueListKeepsTrailingVariablesAtTheirLastValue)
{
    const ExpressionEvaluator evaluator("a * 10 + b", {"a", "b"});
    // Freshly compiled: missing values read 0.
    EXPECT_EQ(evaluator.evaluate({}), 0.0);
    EXPECT_EQ(evaluator.evaluate({1.0, 2.0}), 12.0);
    // Only a is replaced; b is still 2 from the call before, hence 5 * 10 + 2 = 52.
    EXPECT_EQ(evaluator.evaluate({5.0}), 52.0);
}

TEST(ExpressionEvaluatorTest, surplusValuesAreIgnoredAndBindingsStayIntact)
{
    const ExpressionEvaluator evaluator("a + b", {"a", "b"});
    EXPECT_EQ(evaluator.evaluate({1.0, 2.0}), 3.0);
    // Many more values than names: had the bound buffer been regrown, the
    // compiled expression would now read freed memory.
    std::vector<double> many(10'000, 100.0);
    many[0] = 4.0;
    many[1] = 5.0;
    EXPECT_EQ(evaluator.evaluate(many), 9.0);
    // A normal call after the oversized one shows that both variables still read the values passed
    // in.
    EXPECT_EQ(evaluator.evaluate({6.0, 7.0}), 13.0);
}

TEST(ExpressionEvaluatorTest, namesDifferingOnlyInCaseAreOneSymbolBoundToTheFirst)
{
    // Both spellings read the first value: 1 * 10 + 1 = 11. Binding to the second would give 22,
    // and telling the cases apart would give 21.
    const ExpressionEvaluator evaluator("x * 10 + X", {"X", "x"});
    EXPECT_EQ(evaluator.evaluate({1.0, 2.0}), 11.0);
}

TEST(ExpressionEvaluatorTest, variableNamedPiHidesTheConstants)
{
    const ExpressionEvaluator pi("pi * 2", {"pi"});
    EXPECT_EQ(pi.evaluate({3.0}), 6.0);

    // The constants stop at the first taken name, so epsilon is undefined.
    const ExpressionEvaluator epsilon("epsilon", {"pi"});
    captureStreams([&] { EXPECT_THROW(epsilon.evaluate({1.0}), ExpressionError); });

    // Infinity times zero is NaN, which makes the whole sum NaN; an unknown name would throw
    // instead.
    const ExpressionEvaluator builtIn("pi + inf * 0", {"a"});
    EXPECT_TRUE(std::isnan(builtIn.evaluate({})));
    const ExpressionEvaluator builtInPi("pi", {"a"});
    EXPECT_DOUBLE_EQ(builtInPi.evaluate({}), M_PI);
}

TEST(ExpressionEvaluatorTest, refusedNamesAreSkippedAndKeepTheirBuiltInMeaning)
{
    // sin is reserved: it stays the sine function; "a b" is no symbol at all.
    const ExpressionEvaluator evaluator("sin(0) + c", {"sin", "a b", "c"});
    // Skipped names still use up their values: 5 and 6 go to the two refused names and c gets 7,
    // so the result is sin(0) + 7.
    EXPECT_EQ(evaluator.evaluate({5.0, 6.0, 7.0}), 7.0);
}

TEST(ExpressionEvaluatorTest, faultyExpressionThrowsAndReportsOnEveryEvaluation)
{
    const ExpressionEvaluator evaluator("a + * 2", {"a"});
    // The second pass checks that the failure is reported in full again rather than only on the
    // first call.
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::string message;
        const auto [out, err] = captureStreams([&] {
            try {
                evaluator.evaluate({1.0});
                ADD_FAILURE() << "no exception";
            } catch (const ExpressionError& error) {
                message = error.what();
            }
        });
        ASSERT_FALSE(message.empty());
        EXPECT_EQ(err, "Error compiling expression: " + message + "\n");
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        EXPECT_EQ(out.rfind("Error[0] at position ", 0), 0u) << out;
        EXPECT_NE(out.find(": " + message + "\n"), std::string::npos) << out;
    }
}

TEST(ExpressionEvaluatorTest, errorIsARuntimeErrorThatCopies)
{
    const ExpressionError error("bad");
    const ExpressionError copy(error);
    const std::runtime_error& base = copy;
    EXPECT_STREQ(base.what(), "bad");
}

TEST(ExpressionEvaluatorTest, loopsWithinTheLimitRun)
{
    const ExpressionEvaluator evaluator("var i := 0; while (i < n) { i += 1; }; i", {"n"});
    EXPECT_EQ(evaluator.evaluate({10.0}), 10.0);
    EXPECT_EQ(evaluator.evaluate({1000.0}), 1000.0);
}

TEST(ExpressionEvaluatorTest, endlessLoopsFailInsteadOfHanging)
{
    const std::vector<std::string> endless = {
        "while (true) {}", // refused by the parser itself
        "while (true) { if (a > 1) break; }",
        "while (a < 1) { b += 1; }",
        "repeat b += 1; until (a > 1)",
        "for (var i := 0; i >= 0; i += 1) {}",
        // Each loop alone stays under the limit; together they would run 10^10 times.
        "for (var i := 0; i < 100000; i += 1) { for (var j := 0; j < 100000; j += 1) { b += 1; } }",
    };
    // The error is the proof that the loop was cut; a hang fails by ctest's timeout.
    for (const std::string& text : endless) {
        // Both variables start at 0, so conditions such as a > 1 never come true and nothing in
        // the expressions changes a.
        const ExpressionEvaluator evaluator(text, {"a", "b"});
        captureStreams([&] { EXPECT_THROW(evaluator.evaluate({0.0, 0.0}), ExpressionError) << text; });
    }
}

TEST(ExpressionEvaluatorTest, loopBudgetIsPerEvaluation)
{
    const ExpressionEvaluator evaluator("var i := 0; while (i < n) { i += 1; }; i", {"n"});
    // The runs below stop ten iterations short of the limit. Two in a row would far exceed it if
    // work were summed across calls.
    const double budget = static_cast<double>(ExpressionEvaluator::maxEvaluationWork);
    EXPECT_THROW(evaluator.evaluate({budget * 10}), ExpressionError);
    // A failed run does not use up the next one's budget.
    EXPECT_EQ(evaluator.evaluate({budget - 10}), budget - 10);
    EXPECT_EQ(evaluator.evaluate({budget - 10}), budget - 10);
}

TEST(ExpressionEvaluatorTest, vectorIndicesOutOfRangeFail)
{
    const ExpressionEvaluator read("var v[3] := {1, 2, 3}; v[i]", {"i"});
    EXPECT_EQ(read.evaluate({1.0}), 2.0);
    EXPECT_THROW(read.evaluate({1e6}), ExpressionError);
    EXPECT_THROW(read.evaluate({-1.0}), ExpressionError);
    // The evaluator stays usable after failed accesses; index 2 is the last valid one of three.
    EXPECT_EQ(read.evaluate({2.0}), 3.0);

    const ExpressionEvaluator write("var v[3] := {1, 2, 3}; v[i] := 5; v[0]", {"i"});
    EXPECT_EQ(write.evaluate({0.0}), 5.0);
    EXPECT_THROW(write.evaluate({100000.0}), ExpressionError);
}

TEST(ExpressionEvaluatorTest, hugeVectorDeclarationIsRefused)
{
    const ExpressionEvaluator evaluator("var v[1000000000]; v[0]", {});
    captureStreams([&] { EXPECT_THROW(evaluator.evaluate({}), ExpressionError); });
}

TEST(ExpressionEvaluatorTest, copyHasSameTextAndNamesAndCompilesAnew)
{
    const ExpressionEvaluator source("a - b", {"a", "b"});
    EXPECT_EQ(source.evaluate({5.0, 1.0}), 4.0);
    // The source last saw b = 1. Had that carried over, evaluating the copy with 2 would give 1
    // instead of 2.
    const ExpressionEvaluator copy(source);
    EXPECT_EQ(copy.expression(), source.expression());
    EXPECT_EQ(copy.variableNames(), source.variableNames());
    // Fresh compiled state: an omitted value reads 0, not the source's last one.
    EXPECT_EQ(copy.evaluate({2.0}), 2.0);
    // Still 5 - 1: evaluating the copy did not touch the values the source remembers.
    EXPECT_EQ(source.evaluate({}), 4.0);
}

TEST(ExpressionEvaluatorTest, manyThreadsEvaluateOneEvaluatorWithoutInterfering)
{
    // The loop adds a three times, so the result is 3 * a * b + c; a = 1, b = 2, c = 2 gives 8.
    // The local s must start at 0 in every run, or sums would leak between evaluations.
    const ExpressionEvaluator evaluator("var s := 0; for (var k := 0; k < 3; k += 1) { s += a; }; s * b + c",
                                        {"a", "b", "c"});
    constexpr int threadCount = 8;
    constexpr int rounds = 2000;
    std::atomic<int> failures{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([&, t] {
            // Threads wait here until all have been created, so that their first evaluations, with
            // nothing evaluated beforehand, are likely to overlap.
            while (!go.load())
                std::this_thread::yield();
            for (int i = 0; i < rounds; ++i) {
                const double a = t + 1, b = i, c = t * 1000 + i;
                // All inputs are small whole numbers, which doubles hold exactly, so comparing
                // without a tolerance is right.
                if (evaluator.evaluate({a, b, c}) != 3 * a * b + c)
                    ++failures;
                // Trailing value omitted: must be this thread's last c, never another thread's.
                if (evaluator.evaluate({a, b}) != 3 * a * b + c)
                    ++failures;
            }
        });
    }
    go = true;
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
}

TEST(ExpressionEvaluatorTest, faultyExpressionThrowsOnEveryThread)
{
    const ExpressionEvaluator evaluator("(", {});
    std::atomic<int> thrown{0};
    // The capture surrounds starting and joining the threads because the streams belong to the
    // whole process; capturing inside each thread would overlap.
    captureStreams([&] {
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&] {
                for (int i = 0; i < 3; ++i) {
                    try {
                        evaluator.evaluate({});
                    } catch (const ExpressionError&) {
                        // Catching inside the thread is required: an exception that leaves a
                        // thread's function terminates the program.
                        ++thrown;
                    }
                }
            });
        }
        for (std::thread& thread : threads)
            thread.join();
    });
    // Four threads with three attempts each make 12, so no attempt may pass silently.
    EXPECT_EQ(thrown.load(), 12);
}

TEST(ExpressionEvaluatorTest, reservedSymbolsAreTheLanguagesListInOrder)
{
    const std::vector<std::string> symbols = ExpressionEvaluator::reservedSymbols();
    // Has to be an ASSERT, since the indexing below would read out of bounds on a shorter list.
    ASSERT_EQ(symbols.size(), 89u);
    EXPECT_EQ(symbols.front(), "abs");
    EXPECT_EQ(symbols[3], "and");
    EXPECT_EQ(symbols[symbols.size() - 2], "&");
    EXPECT_EQ(symbols.back(), "|");
}

} // namespace
