/*
 * Runs RosProcess and RosEnvironment against a fake ROS installation on disk and checks both the
 * command built and what really happens in the shell. A RosEnvironment turns preferences into
 * setup directories and package folders; a RosProcess gets these, sources the scripts through bash
 * and then runs the tool. The tests compare return values with the fake's own records, its list of
 * tool calls and its log of sourced scripts. Flags, packages and broken scripts have to be in
 * place before the lookup that meets them.
 */
#include "ros/ros_process.h"

#include "editor/ros/fake_ros_installation.h"
#include "editor/support/isolated_settings.h"
#include "editor/support/memory_credential_store.h"

#include "preferences/preferences.h"

#include <QFile>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace editor {
namespace {

using RosRunnerCalls = std::vector<std::vector<std::string>>;

// googletest builds a new fixture for each test, so the exact comparisons of calls() and sourced()
// count only what that test ran. The package path holds a blank on purpose: a lookup that split
// the tool's output at blanks would not return it whole.
class RosProcessTest : public ::testing::Test
{
protected:
    RosProcessTest() { ros.addPackage(QStringLiteral("robot_a"), ros.root() + QStringLiteral("/my ws/src/robot_a")); }

    // Gives the sourced scripts in the order in which they were logged, one per line. A missing
    // log gives an empty list, the same as when no script was sourced.
    QStringList sourced() const
    {
        QFile log(ros.root() + QStringLiteral("/sourced.log"));
        if (!log.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    testing::FakeRosInstallation ros;
};

TEST_F(RosProcessTest, commandIsBashWithAFixedScriptAndEveryNameAsAnArgument)
{
    const QStringList setup{QStringLiteral("/a b"), QStringLiteral("/c'd")};
    const RosProcess::Command command = RosProcess::wrapCommand(setup, QStringLiteral("rospack"),
                                                                {QStringLiteral("find"), QStringLiteral("x; rm -rf")});
    EXPECT_EQ(command.program, QStringLiteral("bash"));
    // Three leading arguments, two setup scripts, the separator, the tool and its two arguments: 3
    // + 2 + 1 + 1 + 2 = 9.
    ASSERT_EQ(command.arguments.size(), 9);
    EXPECT_EQ(command.arguments[0], QStringLiteral("-c"));
    EXPECT_FALSE(command.arguments[1].contains(QStringLiteral("rm -rf")));
    // The comparison starts at index 3 because bash takes the argument after the script text as
    // $0; the script's own parameters follow it. Blank and apostrophe stay unescaped, as no shell
    // parses these arguments, and "--" marks where the setup scripts end and the command begins.
    EXPECT_EQ(command.arguments.mid(3),
              (QStringList{QStringLiteral("/a b/setup.bash"), QStringLiteral("/c'd/setup.bash"), QStringLiteral("--"),
                           QStringLiteral("rospack"), QStringLiteral("find"), QStringLiteral("x; rm -rf")}));
}

// Folders of packages under Catkin Workspaces are searched as ROS_PACKAGE_PATH
// entries, before what the setup scripts and the editor's own environment
// give: packages are found without a shell that prepared the variable.
TEST_F(RosProcessTest, packageFoldersComeFirstOnThePackagePath)
{
    RosEnvironment environment = ros.environment();
    const QString plain = ros.root() + QStringLiteral("/plain packages");
    const QString unbuilt = ros.root() + QStringLiteral("/unbuilt ws");
    QDir().mkpath(plain);
    QDir().mkpath(unbuilt + QStringLiteral("/src"));
    // The colon separates entries in ROS_PACKAGE_PATH, so this folder would be read as two, one
    // ending in "/a" and one called "b".
    const QString colon = ros.root() + QStringLiteral("/a:b");
    QDir().mkpath(colon);
    environment.catkinPaths = {QString(), plain, ros.workspace(), ros.root() + QStringLiteral("/missing"),
                               unbuilt,   colon};
    // A built workspace is sourced instead; what ROS_PACKAGE_PATH cannot name is left out.
    EXPECT_EQ(environment.packageFolders(), (QStringList{plain, unbuilt}));

    const RosProcess::Command command =
        RosProcess::wrapCommand({}, QStringLiteral("rospack"), {QStringLiteral("list")}, environment.packageFolders());
    // Each folder follows a flag of its own, which tells it from a setup script, passed as a bare
    // path before the same "--".
    EXPECT_EQ(command.arguments.mid(3),
              (QStringList{QStringLiteral("--package-folder"), plain, QStringLiteral("--package-folder"), unbuilt,
                           QStringLiteral("--"), QStringLiteral("rospack"), QStringLiteral("list")}));

    // With the variable unset the result is "plain:unbuilt", without a trailing colon; with it
    // set, "plain:unbuilt:/opt/ros/share".
    for (const QString& existing : {QString(), QStringLiteral("/opt/ros/share")}) {
        RosProcess runner(environment.setupDirectories(), environment.packageFolders());
        QProcessEnvironment variables = QProcessEnvironment::systemEnvironment();
        // Removed first, so that a value from the machine running the tests cannot reach the
        // comparison.
        variables.remove(QStringLiteral("ROS_PACKAGE_PATH"));
        if (!existing.isEmpty())
            variables.insert(QStringLiteral("ROS_PACKAGE_PATH"), existing);
        runner.process()->setProcessEnvironment(variables);
        // printenv takes the place of a ROS tool and prints the variable exactly as a tool would
        // receive it after the setup scripts ran.
        ASSERT_TRUE(runner.run(QStringLiteral("printenv"), {QStringLiteral("ROS_PACKAGE_PATH")}))
            << runner.failure().toStdString();
        const QString expected = plain + QLatin1Char(':') + unbuilt + (existing.isEmpty() ? "" : ":" + existing);
        EXPECT_EQ(QString::fromUtf8(runner.process()->readAllStandardOutput()).trimmed(), expected);
    }
}

// What the lookups tell apart: a tool that answered no, and no answer at all.
TEST_F(RosProcessTest, aLookupTellsAnUnknownPackageFromOneItCouldNotMake)
{
    const QString broken = ros.root() + QStringLiteral("/broken");
    // A sourced script that returns non-zero makes the sourcing fail without ending the shell, so
    // the runner has to notice the status itself.
    testing::FakeRosInstallation::writeFile(broken + QStringLiteral("/setup.bash"), "return 3\n");
    struct Case
    {
        const char* label;
        QStringList setup;
        std::string package;
        RosProcess::Outcome outcome;
        bool failedToLook;
    };
    // The failing script comes after a good distribution that knows robot_a: the outcome must
    // still be SetupFailed, not an answer from a half-prepared environment.
    for (const Case& c :
         {Case{"known", {ros.distribution()}, "robot_a", RosProcess::Outcome::Succeeded, false},
          Case{"unknown", {ros.distribution()}, "robot_z", RosProcess::Outcome::Refused, false},
          Case{"failing script", {ros.distribution(), broken}, "robot_a", RosProcess::Outcome::SetupFailed, true},
          Case{"no tool", {}, "robot_a", RosProcess::Outcome::NotRun, true}}) {
        SCOPED_TRACE(c.label);
        RosProcess runner(c.setup);
        if (c.setup.isEmpty()) {
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            // PATH names a folder that does not exist, so a rospack installed on the machine
            // cannot answer.
            environment.insert(QStringLiteral("PATH"), ros.root() + QStringLiteral("/nothing"));
            runner.process()->setProcessEnvironment(environment);
        }
        runner.findPackage(c.package);
        EXPECT_EQ(runner.outcome(), c.outcome);
        // The lookup takes only setup directories here and the changed PATH belongs to the runner,
        // so the case without a tool is checked on the runner alone.
        if (!c.setup.isEmpty()) {
            RosPackageLookup lookup(c.setup);
            lookup(c.package);
            EXPECT_EQ(lookup.failedToLook(c.package), c.failedToLook);
        }
    }
}

TEST_F(RosProcessTest, setupIsTheDistributionThenEveryUsableWorkspace)
{
    RosEnvironment environment = ros.environment();
    const QString plain = ros.root() + QStringLiteral("/plain");
    QDir().mkpath(plain);
    environment.catkinPaths = {QString(), plain, ros.workspace()};
    // The workspace is entered by its top folder but sourced from its devel folder. The
    // distribution stays first, since a workspace's setup builds on it.
    EXPECT_EQ(environment.setupDirectories(),
              (QStringList{ros.distribution(), ros.workspace() + QStringLiteral("/devel")}));

    RosProcess runner(environment.setupDirectories());
    EXPECT_EQ(runner.findPackage("robot_a"), (ros.root() + QStringLiteral("/my ws/src/robot_a")).toStdString());
    EXPECT_EQ(sourced(), (QStringList{ros.distribution() + QStringLiteral("/setup.bash"),
                                      ros.workspace() + QStringLiteral("/devel/setup.bash")}));
}

TEST_F(RosProcessTest, environmentComesFromThePreferences)
{
    testing::IsolatedSettings settings;
    // Declared before the preferences and so destroyed after them: the credential store is given
    // this map's address.
    QMap<QString, QString> secrets;
    Preferences preferences(std::make_unique<testing::MemoryCredentialStore>(&secrets));
    preferences.setRosLocation(ros.root() + QStringLiteral("/opt/ros"));
    preferences.setRosVersion(QStringLiteral("noetic"));
    preferences.setCatkinPaths(ros.workspace());
    preferences.setAuthor(QStringLiteral("Ada <ada@example.com>"));
    const RosEnvironment environment = rosEnvironment(preferences);
    // Location and version are stored apart and must join to the distribution's folder, here
    // ".../opt/ros" and "noetic".
    EXPECT_EQ(environment.distributionPath, ros.distribution());
    EXPECT_EQ(environment.catkinPaths, QStringList{ros.workspace()});
    EXPECT_EQ(environment.author, QStringLiteral("Ada <ada@example.com>"));
    RosProcess runner(environment.setupDirectories());
    EXPECT_TRUE(runner.findPackage("robot_a"));
}

TEST_F(RosProcessTest, unsafePackageNamesReachTheToolAsOneArgument)
{
    // Blanks, quotes, separators, substitutions and a leading dash: pasted into shell text, "my
    // pkg" would become two arguments and "x; touch pwned" would create a file.
    const std::vector<std::string> names = {"my pkg", "it's",  "a\"b", "x; touch pwned",
                                            "a && b", "$(id)", "-h",   "`id`"};
    RosProcess runner(ros.environment().setupDirectories());
    for (const std::string& name : names)
        EXPECT_EQ(runner.findPackage(name), std::nullopt) << name;
    RosRunnerCalls expected;
    for (const std::string& name : names)
        expected.push_back({"rospack", "find", name});
    EXPECT_EQ(ros.calls(), expected);
    // A command that did run would leave its file in the shell's working directory, so both likely
    // places are checked.
    EXPECT_FALSE(QFile::exists(ros.root() + QStringLiteral("/pwned")));
    EXPECT_FALSE(QFile::exists(QStringLiteral("pwned")));
}

TEST_F(RosProcessTest, findTrimsTheOutputAndFailuresGiveNothing)
{
    ros.addPackage(QStringLiteral("padded"), QStringLiteral("  /opt/with blank  "));
    RosProcess runner(ros.environment().setupDirectories());
    // Only the outer blanks go; the one inside the path is part of it.
    EXPECT_EQ(runner.findPackage("padded"), "/opt/with blank");
    EXPECT_EQ(runner.findPackage("unknown"), std::nullopt);

    // Without a distribution nothing can be sourced and the tool never runs.
    RosProcess unset(QStringList{QString()});
    EXPECT_EQ(unset.findPackage("robot_a"), std::nullopt);
    // The two calls are those for "padded" and "unknown"; the third lookup added none.
    EXPECT_EQ(ros.calls().size(), 2u);
}

TEST_F(RosProcessTest, listPackageNamesSplitsLinesAndDropsTrailingBlankLines)
{
    ros.addPackage(QStringLiteral("robot_b"), QStringLiteral("/b"));
    RosProcess runner(ros.environment().setupDirectories());
    EXPECT_EQ(runner.listPackageNames(), (QStringList{QStringLiteral("robot_a"), QStringLiteral("robot_b")}));
    EXPECT_EQ(ros.calls(), (RosRunnerCalls{{"rospack", "list-names"}}));
}

// ROS as Debian installs it has no setup script; a script is sourced only where there is one.
TEST_F(RosProcessTest, onlySetupScriptsThatExistAreSourced)
{
    RosEnvironment environment = ros.environment();
    const QString bare = ros.root() + QStringLiteral("/usr");
    QDir().mkpath(bare + QStringLiteral("/bin"));
    environment.distributionPath = bare;
    EXPECT_EQ(environment.setupDirectories(), QStringList{ros.workspace() + QStringLiteral("/devel")});
    environment.distributionPath.clear();
    environment.catkinPaths.clear();
    // The list must be empty, not hold one empty entry: an empty list runs the tool from PATH,
    // while an empty entry makes the lookup fail.
    EXPECT_EQ(environment.setupDirectories(), QStringList());
}

// What the user reads when a lookup fails: the command, the scripts sourced and what the shell or the tool said.
TEST_F(RosProcessTest, aFailedLookupNamesTheCommandTheSetupScriptsAndTheToolsError)
{
    // parts are fragments that must each occur somewhere in the message, so its other wording may
    // change.
    struct Case
    {
        const char* label;
        QStringList setup;
        std::string package;
        std::vector<std::string> parts;
    };
    const QString distribution = ros.distribution() + QStringLiteral("/setup.bash");
    const QString broken = ros.root() + QStringLiteral("/broken");
    testing::FakeRosInstallation::writeFile(broken + QStringLiteral("/setup.bash"), "return 3\n");
    const std::vector<Case> cases = {
        {"unknown package",
         {ros.distribution()},
         "robot_z",
         {"\"rospack find robot_z\" ended with exit code 1", "after sourcing " + distribution.toStdString()}},
        {"failing script",
         {ros.distribution(), broken},
         "robot_a",
         {"did not run because a setup script failed", "could not source " + broken.toStdString() + "/setup.bash"}},
        {"no tool", {}, "robot_a", {"run from PATH without a setup script"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        RosProcess runner(c.setup);
        if (c.setup.isEmpty()) {
            // Nothing on PATH answers to the name.
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("PATH"), ros.root() + QStringLiteral("/nothing"));
            runner.process()->setProcessEnvironment(environment);
        }
        EXPECT_EQ(runner.findPackage(c.package), std::nullopt);
        const std::string failure = runner.failure().toStdString();
        for (const std::string& part : c.parts)
            EXPECT_NE(failure.find(part), std::string::npos) << failure;
    }
}

TEST_F(RosProcessTest, aLookupPastItsLimitKillsTheShellAndTheTool)
{
    ros.setFlag("slow", true);
    RosProcess runner(ros.environment().setupDirectories());
    // In milliseconds. The limit must still leave the stub time to start and write its pid, which
    // is read below.
    runner.setTimeout(1000);
    EXPECT_EQ(runner.findPackage("robot_a"), std::nullopt);
    QFile pidFile(ros.root() + QStringLiteral("/slow.pid"));
    ASSERT_TRUE(pidFile.open(QIODevice::ReadOnly));
    const pid_t pid = pidFile.readAll().trimmed().toInt();
    // toInt() gives 0 for text that is not a number, and 0 names no single process to wait for.
    ASSERT_GT(pid, 0);
    // The stub's own child (sleep) is in the group too and goes with it.
    EXPECT_TRUE(testing::processEnds(pid));
}

TEST_F(RosProcessTest, startDetachedRunsTheToolWithItsArguments)
{
    RosProcess::startDetached(ros.environment().setupDirectories(), QStringLiteral("roslaunch"),
                              {QStringLiteral("my_cell"), QStringLiteral("rviz.launch")});
    // No runner is left to wait on, so the call log is polled for at most 100 × 50 ms, five
    // seconds; after that the comparison fails on an empty list.
    for (int i = 0; i < 100 && ros.calls().empty(); ++i)
        QThread::msleep(50);
    EXPECT_EQ(ros.calls(), (RosRunnerCalls{{"roslaunch", "my_cell", "rviz.launch"}}));
}

} // namespace
} // namespace editor
