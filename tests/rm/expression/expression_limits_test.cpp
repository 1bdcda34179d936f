// Expressions come from downloaded description files: whatever they say, an
// evaluation ends soon, stays small and fails as rm::ExpressionError, whether
// the expression is evaluated directly, as a mimic from a URDF or as a state
// validator from an SRDF.
#include "rm/expression/expression_evaluator.h"

#include "rm/io/urdf_reader.h"
#include "rm/model/state.h"
#include "rm/model/world.h"
#include "rm/planning/planning_context.h"
#include "rm/planning/srdf_reader.h"
#include "rm/util/sanitizer_build.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using rm::ExpressionError;
using rm::ExpressionEvaluator;

struct Hostile
{
    const char* what;
    std::string expression;
};

std::string manyLargeVectors()
{
    std::string text;
    for (int i = 0; i < 300; ++i)
        text += "var v" + std::to_string(i) + "[1000000]; ";
    return text + "0";
}

// Each ends with x so that it also serves as a mimic of one joint.
const std::vector<Hostile>& hostileExpressions()
{
    static const std::vector<Hostile> cases = {
        // Only a million iterations, but each adds to a million elements.
        {"vector work in a loop", "var v[1000000]; for (var i := 0; i < 1e6; i += 1) { v += 1; }; x"},
        {"nested vector work", "var v[1000]; for (var i := 0; i < 1000; i += 1) { for (var j := 0; j < 1000; j += 1) "
                               "{ v := v * 2 + sum(v); } }; x"},
        {"straight-line vector work", "var v[1000000]; v += 1; v += 1; v += 1; x"},
        // 2.4 GB of local vectors on every evaluating thread.
        {"many large vectors", manyLargeVectors() + " + x"},
        // A string doubled in a loop exhausts memory.
        {"strings", "var s := 'ab'; for (var i := 0; i < 64; i += 1) { s := s + s; }; x"},
    };
    return cases;
}

// Runs f with both standard streams captured (compile errors are printed).
template <typename F>
void quietly(F&& f)
{
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    f();
    testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
}

TEST(ExpressionLimitsTest, hostileExpressionsFailAsExpressionErrors)
{
    for (const Hostile& hostile : hostileExpressions()) {
        const ExpressionEvaluator evaluator(hostile.expression, {"x"});
        quietly([&] {
            EXPECT_THROW(evaluator.evaluate({1.0}), ExpressionError) << hostile.what;
            // Every evaluation is fenced in, not only the first.
            EXPECT_THROW(evaluator.evaluate({1.0}), ExpressionError) << hostile.what;
        });
    }
}

TEST(ExpressionLimitsTest, vectorWorkWithinTheBudgetRuns)
{
    const struct
    {
        const char* expression;
        double value;
    } cases[] = {
        // Element access in a loop is no vector operation.
        {"var v[1000]; for (var i := 0; i < 1000; i += 1) { v[i] := i; }; sum(v)", 499500.0},
        {"var v[100]; for (var i := 0; i < 100; i += 1) { v += 1; }; v[99]", 100.0},
        {"var v[3] := {1, 2, 3}; var w[3] := v * 2; sum(w) + max(v)", 15.0},
        {"var v[100000]; var w[100000]; v := 1; w := v + 1; sum(w)", 200000.0},
    };
    for (const auto& c : cases) {
        const ExpressionEvaluator evaluator(c.expression, {});
        EXPECT_EQ(evaluator.evaluate({}), c.value) << c.expression;
        EXPECT_EQ(evaluator.evaluate({}), c.value) << c.expression;
    }
}

TEST(ExpressionLimitsTest, localVectorsShareOneCap)
{
    std::string halves;
    for (const char* name : {"a", "b"})
        halves +=
            std::string("var ") + name + "[" + std::to_string(ExpressionEvaluator::maxLocalVectorElements / 2) + "]; ";
    const ExpressionEvaluator fits(halves + "a[0] + b[0] + 1", {});
    EXPECT_EQ(fits.evaluate({}), 1.0);
    const ExpressionEvaluator over(halves + "var c[1]; 1", {});
    quietly([&] { EXPECT_THROW(over.evaluate({}), ExpressionError); });
}

TEST(ExpressionLimitsTest, vectorWorkBudgetIsPerEvaluation)
{
    // Just under the budget per evaluation; repeated runs must not add up.
    const ExpressionEvaluator evaluator("var v[1000]; for (var i := 0; i < n; i += 1) { v += 1; }; v[0]", {"n"});
    EXPECT_EQ(evaluator.evaluate({400.0}), 400.0);
    EXPECT_EQ(evaluator.evaluate({400.0}), 400.0);
    EXPECT_THROW(evaluator.evaluate({100000.0}), ExpressionError);
    EXPECT_EQ(evaluator.evaluate({400.0}), 400.0);
}

// Virtual memory in use by this process, in bytes.
std::size_t addressSpaceInUse()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmSize:", 0) == 0)
            return std::stoull(line.substr(7)) * 1024;
    return 0;
}

// Evaluates a vector declaration with no room left for it in the address
// space; exits 0 when that is an ExpressionError.
[[noreturn]] void evaluateWithoutMemory()
{
    const ExpressionEvaluator evaluator("var v[1000000]; v[0] + 1", {});
    const std::size_t inUse = addressSpaceInUse();
    const rlimit cap{inUse + 4 * 1024 * 1024, inUse + 4 * 1024 * 1024};
    if (inUse == 0 || setrlimit(RLIMIT_AS, &cap) != 0)
        std::_Exit(2);
    try {
        evaluator.evaluate({});
    } catch (const ExpressionError&) {
        std::_Exit(0);
    } catch (...) {
        std::_Exit(3);
    }
    std::_Exit(4);
}

// An address-space limit means nothing under the sanitizers' shadow memory.
#ifdef RM_SANITIZED
TEST(ExpressionLimitsTest, DISABLED_runningOutOfMemoryIsAnExpressionError)
#else
TEST(ExpressionLimitsTest, runningOutOfMemoryIsAnExpressionError)
#endif
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(evaluateWithoutMemory(), testing::ExitedWithCode(0), "");
}

// ---------------------------------------------------------------------------
// Through the readers

std::string xmlEscaped(const std::string& text)
{
    std::string escaped;
    for (char c : text) {
        switch (c) {
        case '<':
            escaped += "&lt;";
            break;
        case '>':
            escaped += "&gt;";
            break;
        case '&':
            escaped += "&amp;";
            break;
        case '"':
            escaped += "&quot;";
            break;
        case '\'':
            escaped += "&apos;";
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

std::unique_ptr<rm::World> robotWithMimic(const std::string& expression)
{
    std::istringstream urdf(R"(<robot name="r"><link name="a"/><link name="b"/><link name="c"/>
        <joint name="src" type="revolute"><parent link="a"/><child link="b"/><limit lower="-1" upper="1" velocity="1"/></joint>
        <joint name="follower" type="revolute"><parent link="b"/><child link="c"/>
          <mimic joint="src" expression=")"
                            + xmlEscaped(expression) + R"("/></joint></robot>)");
    return rm::loadUrdf(urdf);
}

TEST(ExpressionLimitsTest, hostileMimicExpressionsFromAUrdfFailAsExpressionErrors)
{
    for (const Hostile& hostile : hostileExpressions()) {
        quietly([&] {
            EXPECT_THROW(
                {
                    const auto world = robotWithMimic(hostile.expression);
                    rm::State state(world.get());
                    state.setJointPosition(world->jointByName("src"), 0, 0.5);
                },
                ExpressionError)
                << hostile.what;
        });
    }
    // The same robot with a harmless expression moves its follower.
    const auto world = robotWithMimic("var v[3] := {1, 2, 3}; x * sum(v)");
    rm::State state(world.get());
    state.setJointPosition(world->jointByName("src"), 0, 0.5);
    EXPECT_DOUBLE_EQ(state.position(world->jointByName("follower"), 0), 3.0);
}

TEST(ExpressionLimitsTest, hostileStateValidatorsFromAnSrdfFailAsExpressionErrors)
{
    for (const Hostile& hostile : hostileExpressions()) {
        const auto world = robotWithMimic("x");
        rm::PlanningContext context(world.get());
        std::istringstream srdf(R"(<robot name="r"><state_validator name="v" expression=")"
                                + xmlEscaped(hostile.expression)
                                + R"("><variable name="x" joint="src"/></state_validator></robot>)");
        rm::loadSrdf(srdf, *world, context, false);
        ASSERT_EQ(context.stateValidators.size(), 1u) << hostile.what;
        const rm::State state(world.get());
        quietly([&] {
            EXPECT_THROW(context.stateValidators[0].second(state), ExpressionError) << hostile.what;
            // The validity check turns it into an invalid state.
            EXPECT_FALSE(context.isStateValid(state)) << hostile.what;
        });
    }
}

} // namespace
