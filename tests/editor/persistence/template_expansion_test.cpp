/*
 * Expands script templates in a temporary folder and checks the files left there and the errors
 * raised. A test writes its files, runs the expansion through a helper that turns the outcome into
 * a string, and reads the results back. A file ending in .js is taken for a template, and the text
 * its function returns goes to the same path without that ending. The sandbox test calls the
 * expansion directly, because it needs a shorter time limit and a memory limit.
 */
#include "persistence/template_expansion.h"

#include "support/qt_application.h"
#include "cell/project_errors.h"

#include <boost/json/parse.hpp>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

namespace editor {
namespace {

using namespace std::chrono_literals;

class TemplateExpansionTest : public ::testing::Test
{
protected:
    void SetUp() override { rw::test::qtApplication(); }

    // ASSERT_TRUE returns from this helper and not from the calling test, which goes on with the
    // failure recorded.
    void write(const QString& name, const QByteArray& content) const
    {
        const QString path = dir_.filePath(name);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    QByteArray read(const QString& name) const
    {
        QFile file(dir_.filePath(name));
        // The marker tells a file that cannot be opened from one that is empty.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    // Returns the message of a load error, or "expanded" when nothing was thrown. Other exceptions
    // pass through and fail the test. The 2000 ms given here reappears in the expected timeout
    // message, so the two must change together.
    std::string failure(const boost::json::object& values = {}) const
    {
        try {
            // Long enough for a sound template under a sanitizer on a busy machine.
            expandTemplates(dir_.path().toStdString(), values, {2000ms, 1 << 20});
        } catch (const urdf::ProjectLoadError& e) {
            return e.what();
        }
        return "expanded";
    }

    QTemporaryDir dir_;
};

TEST_F(TemplateExpansionTest, writesEachTemplatesTextBesideItAndLeavesOtherFilesAlone)
{
    write(QStringLiteral("model.urdf.js"),
          "(function() { return '<robot name=\"' + parameters.name + '\" length=\"' + parameters.length + '\"/>'; })");
    write(QStringLiteral("meshes/visual/size.txt.js"), "() => 'size ' + parameters.length * 2");
    write(QStringLiteral("model.srdf"), "<robot/>");
    write(QStringLiteral("meshes/visual/size.txt"), "replaced");

    const auto values = boost::json::parse(R"({"name":"gripper","length":12.5})").as_object();
    ASSERT_EQ(failure(values), "expanded");
    EXPECT_EQ(read(QStringLiteral("model.urdf")), "<robot name=\"gripper\" length=\"12.5\"/>");
    EXPECT_EQ(read(QStringLiteral("meshes/visual/size.txt")), "size 25");
    EXPECT_EQ(read(QStringLiteral("model.srdf")), "<robot/>");
    EXPECT_TRUE(QFileInfo::exists(dir_.filePath(QStringLiteral("model.urdf.js"))));
}

TEST_F(TemplateExpansionTest, aTemplateThatFailsFailsTheLoadNamingIt)
{
    const struct
    {
        QByteArray source;
        std::string reason;
    } cases[] = {
        {"(function() {\n return 'a' +;\n})", "Error evaluating javascript from template: "},
        {"'not a function'", "The template does not evaluate to a function"},
        {"() => { throw new Error('no such size'); }", "The template's function failed: Error: no such size"},
        {"() => { while (true) {} }", "The template did not finish within 2000 ms"},
    };
    for (const auto& c : cases) {
        write(QStringLiteral("meshes/part.stl.js"), c.source);
        const std::string text = failure();
        // rfind from position 0 matches at the start of the text or nowhere, so what the script
        // engine adds after the reason is not compared.
        EXPECT_EQ(text.rfind("Could not expand template meshes/part.stl.js: " + c.reason, 0), 0u) << text;
        EXPECT_EQ(read(QStringLiteral("meshes/part.stl")), "<missing>");
    }
}

TEST_F(TemplateExpansionTest, aResultThatCannotBeWrittenFailsTheLoad)
{
    write(QStringLiteral("model.urdf.js"), "() => '<robot/>'");
    // A folder in the place of the result makes it impossible to open for writing. It has to go
    // before the second half, or this template would fail again and hide the nameless one.
    QDir().mkpath(dir_.filePath(QStringLiteral("model.urdf")));
    EXPECT_EQ(failure(), "Could not write model.urdf expanded from template model.urdf.js");

    QDir(dir_.filePath(QStringLiteral("model.urdf"))).removeRecursively();
    // Taking .js off leaves an empty name, which stands for the folder itself; hence the dot in
    // the message.
    write(QStringLiteral(".js"), "() => 'nameless'");
    EXPECT_EQ(failure(), "Could not write . expanded from template .js");
}

TEST_F(TemplateExpansionTest, everyFileMustBeReadable)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "file permissions do not bind the superuser";
    write(QStringLiteral("model.json"), "{}");
    // Not a template by its name, yet being unreadable is enough to fail the expansion.
    QFile::setPermissions(dir_.filePath(QStringLiteral("model.json")), QFileDevice::WriteOwner);
    EXPECT_EQ(failure(), "Could not open javascript file model.json for expansion");
}

// What takes the script engine down, holds it in one builtin call past its
// time limit, or takes memory without bound ends as an error naming the
// template, within the deadline, and this process goes on.
TEST_F(TemplateExpansionTest, templatesThatBreakTheEngineEndAsErrorsWithinTheDeadlineAndTheCap)
{
    const struct
    {
        const char* what;
        QByteArray source;
    } cases[] = {
        {"a parse that crashes the engine", "() => JSON.parse('[' + '1,'.repeat(1e6) + '1]').length"},
        {"a builtin call that cannot be interrupted", "() => 'a'.repeat(2.5e8).replace(/a/g, 'bb')"},
        {"memory without bound", "() => 'ab'.repeat(3e7).split('').length"},
    };
    TemplateSandbox sandbox;
    // 512 shifted by 20 bits is 536870912 bytes, or 512 MiB.
    sandbox.memoryLimit = std::size_t(512) << 20;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write(QStringLiteral("model.urdf.js"), c.source);
        QElapsedTimer timer;
        timer.start();
        try {
            expandTemplates(dir_.path().toStdString(), {}, {300ms, 1 << 20}, sandbox);
            // ADD_FAILURE records the failure without leaving the test, so the remaining cases
            // still run.
            ADD_FAILURE() << "expanded";
        } catch (const urdf::ProjectLoadError& e) {
            EXPECT_THAT(e.what(), ::testing::StartsWith("Could not expand template model.urdf.js: "));
        }
        // The bound is looser than the 300 ms script limit because it times the whole call.
        EXPECT_LT(timer.elapsed(), 4000);
        EXPECT_EQ(read(QStringLiteral("model.urdf")), "<missing>");
    }
    // A sound template in the same folder still expands.
    write(QStringLiteral("model.urdf.js"), "() => '<robot/>'");
    EXPECT_EQ(failure(), "expanded");
    EXPECT_EQ(read(QStringLiteral("model.urdf")), "<robot/>");
}

} // namespace
} // namespace editor
