/*
 * Runs small JavaScript templates through a ScriptTemplateExpander and compares the expanded text,
 * or the text of the error thrown. A template is a script that evaluates to a function; the
 * expander calls that function and returns its result, with the values visible as the global
 * "parameters". Each test gets its own fixture and so its own expander, but the calls inside one
 * test share it, and globals left by one template are there for the next. The limits are set low,
 * 500 ms and 1000 characters, so that tests can exceed them quickly.
 */
#include "script/script_template_expander.h"

#include "../support/log_capture.h"
#include "support/qt_application.h"

#include <boost/json/parse.hpp>

#include <gtest/gtest.h>

namespace tamsor {
namespace {

using namespace std::chrono_literals;

class ScriptTemplateExpanderTest : public ::testing::Test
{
protected:
    static boost::json::object values(std::string_view json) { return boost::json::parse(json).as_object(); }

    // The error text of an expansion that must fail.
    std::string failure(const QString& script, const boost::json::object& parameters = {})
    {
        // Only ScriptTemplateError is turned into text; another exception type would pass through
        // and fail the test.
        try {
            expander_.expand(script, parameters);
        } catch (const ScriptTemplateError& e) {
            return e.what();
        }
        // Recorded without stopping the test; the empty text returned next then fails the caller's
        // comparison as well.
        ADD_FAILURE() << "expanded without error: " << script.toStdString();
        return {};
    }

    // Members are built in the order they are declared, so this line must stay above expander_.
    QApplication& app_ = rw::test::qtApplication(); // the engine needs it first
    ScriptTemplateExpander expander_{ScriptTemplateExpander::Limits{500ms, 1000}};
};

TEST_F(ScriptTemplateExpanderTest, callsTheTemplatesFunctionWithTheParameters)
{
    EXPECT_EQ(expander_.expand(QStringLiteral("(function() { return 'a' + parameters.n; })"), values(R"({"n":3})")),
              QStringLiteral("a3"));
    EXPECT_EQ(expander_.expand(QStringLiteral("() => 'é' + parameters['ü'].join(',') + parameters.o.x"),
                               values(R"({"ü":[1,"b",true],"o":{"x":0.5}})")),
              QStringLiteral("é1,b,true0.5"));
}

TEST_F(ScriptTemplateExpanderTest, convertsJsonValuesAsTheTemplatesExpectThem)
{
    const QString script =
        QStringLiteral("() => [typeof parameters.none, parameters.big, parameters.unsignedBig, parameters.negative,"
                       " Object.keys(parameters).join('|')].join(' ')");
    // Whole numbers keep only their low 32 bits: 4294967297 is 2^32 + 1 and arrives as 1, and 2^64
    // - 1 arrives as 4294967295. A null becomes undefined, but its key is still listed.
    EXPECT_EQ(expander_.expand(script, values(R"({"none":null,"big":4294967297,"unsignedBig":18446744073709551615,
        "negative":-2})")),
              QStringLiteral("undefined 1 4294967295 -2 none|big|unsignedBig|negative"));
    EXPECT_EQ(expander_.expand(QStringLiteral("() => JSON.stringify(parameters)"), {}), QStringLiteral("{}"));
}

TEST_F(ScriptTemplateExpanderTest, globalsOfOneTemplateReachTheNextWhileParametersAreReplaced)
{
    expander_.expand(QStringLiteral("var kept = parameters.v; (function() { return ''; })"), values(R"({"v":1})"));
    // The first script stored 1 in a global when it was evaluated. That global survives while
    // "parameters" now holds 2, hence "1/2".
    EXPECT_EQ(expander_.expand(QStringLiteral("() => kept + '/' + parameters.v"), values(R"({"v":2})")),
              QStringLiteral("1/2"));
}

TEST_F(ScriptTemplateExpanderTest, aSyntaxErrorIsLoggedAndReportedWithItsLine)
{
    // Must exist before the expansion, or the logged line would be missed.
    test::LogCapture log;
    const std::string text = failure(QStringLiteral("(function() {\n return 'a' +;\n})"));
    EXPECT_EQ(text.rfind("Error evaluating javascript from template: ", 0), 0u) << text;
    EXPECT_TRUE(text.ends_with(" on line: 2")) << text;
    EXPECT_EQ(log.text(), text + "\n");
}

TEST_F(ScriptTemplateExpanderTest, refusesWhatWouldBeWrittenAsAWrongFile)
{
    // Each of these once ended up as "undefined" or an error text inside the expanded file.
    EXPECT_EQ(failure(QStringLiteral("'plain text'")), "The template does not evaluate to a function");
    EXPECT_EQ(failure(QStringLiteral("undefined")), "The template does not evaluate to a function");
    EXPECT_EQ(failure(QStringLiteral("() => { throw new Error('bad size'); }")),
              "The template's function failed: Error: bad size");
    // The limit itself is allowed: 1001 characters are refused here and 1000 pass below.
    EXPECT_EQ(failure(QStringLiteral("() => 'x'.repeat(1001)")),
              "The template's output is longer than 1000 characters");
    EXPECT_EQ(expander_.expand(QStringLiteral("() => 'x'.repeat(1000)"), {}).size(), 1000);
}

TEST_F(ScriptTemplateExpanderTest, aTemplateThatNeverEndsIsInterruptedAndTheExpanderStaysUsable)
{
    // The three templates hang at different stages: while the script is evaluated, while its
    // function runs, and while the returned object is turned into a string. The time limit has to
    // cover each.
    EXPECT_EQ(failure(QStringLiteral("while (true) {}")), "The template did not finish within 500 ms");
    EXPECT_EQ(failure(QStringLiteral("() => { for (;;) {} }")), "The template did not finish within 500 ms");
    EXPECT_EQ(failure(QStringLiteral("() => ({ toString() { for (;;) {} } })")),
              "The template did not finish within 500 ms");
    // An interruption must not stick to the engine, or this harmless template would fail too.
    EXPECT_EQ(expander_.expand(QStringLiteral("() => 'ok'"), {}), QStringLiteral("ok"));
}

TEST_F(ScriptTemplateExpanderTest, templatesReachNothingButTheLanguageAndTheirParameters)
{
    const QString script = QStringLiteral(
        "var root = this; () => ['console', 'Qt', 'print', 'gc', 'qsTr', 'XMLHttpRequest', 'require', 'importScripts']"
        ".filter(name => typeof root[name] !== 'undefined').join(',')");
    EXPECT_EQ(expander_.expand(script, {}), QString());
}

} // namespace
} // namespace tamsor
