#include "document/external_mesh_files.h"

#include "editor/support/command_busy_dialog.h"
#include "editor/support/test_files.h"
#include "support/process_ends.h"
#include "support/qt_application.h"

#include "rm/io/description_test_support.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>

#include <chrono>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

namespace editor {
namespace {

using testing::readAll;
using testing::writeFile;

TEST(ExternalMeshFiles, uuidTextsInEveryAcceptedFormAndNothingElse)
{
    const tamsor::Uuid uuid = tamsor::parseUuid("00112233-4455-6677-8899-aabbccddeeff");
    EXPECT_EQ(uuidText(uuid), "00112233-4455-6677-8899-aabbccddeeff");
    for (const char* accepted : {"00112233-4455-6677-8899-aabbccddeeff", "00112233-4455-6677-8899-AABBCCDDEEFF",
                                 "00112233445566778899aabbccddeeff", "{00112233-4455-6677-8899-aabbccddeeff}",
                                 "{00112233445566778899AABBCCDDEEFF}"}) {
        SCOPED_TRACE(accepted);
        EXPECT_EQ(parseUuidText(QString::fromLatin1(accepted)), uuid);
    }
    // Each text breaks one rule: wrong length, a bare pair of braces, a brace without its partner,
    // a misplaced dash, a digit beyond f, another separator, doubled braces, or dashes in some
    // places but not in all.
    for (const char* refused : {"Cube", "", "{}", "00112233-4455-6677-8899-aabbccddeeff0",
                                "00112233-4455-6677-8899-aabbccddeef", "{00112233-4455-6677-8899-aabbccddeeff",
                                "00112233-4455-6677-8899-aabbccddeeff}", "0011223-34455-6677-8899-aabbccddeeff",
                                "00112233-4455-6677-8899-aabbccddeefg", "00112233-4455-6677-8899_aabbccddeeff",
                                "{{00112233-4455-6677-8899-aabbccddeeff}}", "0011223344556677-8899aabbccddeeff"}) {
        SCOPED_TRACE(refused);
        EXPECT_EQ(parseUuidText(QString::fromLatin1(refused)), std::nullopt);
    }
}

TEST(ExternalMeshFiles, sideFilesAreCompactFloatsAndReadBackUnderACommaDecimalLocale)
{
    // Under this locale the C library's number formatting writes 0,25 for 0.25, which would split
    // one array entry into two. The guard stays in force for the whole test, so writing and
    // reading both run under it.
    rm::test::CommaDecimalLocale comma;
    if (!comma.ok())
        GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    // The identity rotation comes out as 1, 0, 0, 0, which shows that the quaternion is stored
    // with w first. Whole numbers carry an exponent and so still count as floats for the reader,
    // which refuses integers.
    EXPECT_EQ(sideFileText(Eigen::Isometry3d(Eigen::Translation3d(1, 0, 0))),
              R"({"origin":[1E0,0E0,0E0],"rotation":[1E0,0E0,0E0,0E0]})");

    // A pose with a negative part, a very small one and a skewed axis, so that lost digits or
    // swapped components would show at a tolerance of 1e-12.
    const Eigen::Isometry3d pose =
        Eigen::Translation3d(12.5, -0.25, 3e-7) * Eigen::AngleAxisd(0.75, Eigen::Vector3d(1, -2, 0.5).normalized());
    const Eigen::Isometry3d read = parseSideFile(sideFileText(pose), "pose.json");
    EXPECT_TRUE(read.isApprox(pose, 1e-12));

    QTemporaryDir dir;
    QString error;
    ASSERT_TRUE(writeSideFile(dir.filePath("pose.json"), pose, error)) << error.toStdString();
    EXPECT_TRUE(readSideFile(dir.filePath("pose.json")).isApprox(pose, 1e-12));
}

TEST(ExternalMeshFiles, sideFileQuaternionsAreNormalisedAndFurtherMembersIgnored)
{
    // With w first, 0, 0, 0, 2 normalises to 0, 0, 0, 1, a half turn about z. The fifth rotation
    // entry, the fourth origin entry and the extra member are passed over, even though "more" is
    // not a number.
    const Eigen::Isometry3d halfTurn =
        parseSideFile(R"({"rotation":[0.0,0.0,0.0,2.0,"more"],"origin":[1.0,2.0,3.0,4.0],"extra":1})", "s.json");
    const Eigen::Isometry3d expected =
        Eigen::Translation3d(1, 2, 3) * Eigen::AngleAxisd(std::numbers::pi, Eigen::Vector3d::UnitZ());
    EXPECT_TRUE(halfTurn.isApprox(expected, 1e-12)) << halfTurn.matrix();
    // A rotation matrix, not a scaled one: the body keeps its size.
    EXPECT_NEAR(halfTurn.linear().determinant(), 1.0, 1e-12);
}

TEST(ExternalMeshFiles, unusableSideFilesAreRefusedWithTheirName)
{
    // Numbers must be written as floats, and one integer among them is enough for a refusal. In
    // the last case origin and rotation are well formed, so the nesting of the further member is
    // what gets it refused.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"integers", R"({"origin":[0,0,0],"rotation":[1,0,0,0]})"},
        {"one integer", R"({"origin":[0.0,0.0,0],"rotation":[1.0,0.0,0.0,0.0]})"},
        {"zero quaternion", R"({"origin":[0.0,0.0,0.0],"rotation":[0.0,0.0,0.0,0.0]})"},
        {"missing origin", R"({"rotation":[1.0,0.0,0.0,0.0]})"},
        {"short rotation", R"({"origin":[0.0,0.0,0.0],"rotation":[1.0,0.0,0.0]})"},
        {"strings", R"({"origin":["0.0","0.0","0.0"],"rotation":[1.0,0.0,0.0,0.0]})"},
        {"origin object", R"({"origin":{"x":0.0},"rotation":[1.0,0.0,0.0,0.0]})"},
        {"array root", R"([0.0,0.0,0.0])"},
        {"not JSON", "origin: 0.0"},
        {"empty", ""},
        {"too deep", R"({"origin":[0.0,0.0,0.0],"rotation":[1.0,0.0,0.0,0.0],"x":)"
                     R"([[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]})"},
    };
    for (const auto& [label, text] : cases) {
        SCOPED_TRACE(label);
        try {
            parseSideFile(text, "/work/x/abc.json");
            // Reached when the parser returns instead of throwing. An exception of another type
            // passes the handler below and fails the test too.
            ADD_FAILURE() << "accepted";
        } catch (const SideFileError& error) {
            EXPECT_NE(std::string(error.what()).find("\"/work/x/abc.json\""), std::string::npos) << error.what();
        }
    }
    QTemporaryDir dir;
    // A file that cannot be read gives the same exception type as bad content, so a caller needs
    // one handler for both.
    EXPECT_THROW(readSideFile(dir.filePath("missing.json")), SideFileError);
}

TEST(ExternalMeshFiles, aSideFileThatCannotBeWrittenIsReportedAndLeavesNothing)
{
    QTemporaryDir dir;
    // The parent folder does not exist, and writing must not create it. The failure comes back as
    // false plus a text that names the path, not as an exception.
    const QString path = dir.filePath("no-such-folder/x.json");
    QString error;
    EXPECT_FALSE(writeSideFile(path, Eigen::Isometry3d::Identity(), error));
    EXPECT_TRUE(error.contains(path)) << error.toStdString();
    EXPECT_FALSE(QFileInfo::exists(path));
}

TEST(ExternalMeshFiles, placeholdersAreReplacedInsideEachEntryOnly)
{
    // Entries stay separate: a value with spaces does not split its entry, and both uses of %DIR%
    // in one entry are filled in. Lower case %dir% and %DIR without its closing sign are no
    // placeholders and stay as written.
    const QStringList entries = {
        "%APP%", "--python", "%RW_DIR%/scripts/a b.py", "%DIR%/in;%DIR%/out", "$(touch x) %dir%", "%DIR", "plain"};
    EXPECT_EQ(expandPlaceholders(entries, "/opt/my editor/run", "/tmp/w 1", "/usr/share/rigwright"),
              (QStringList{"/opt/my editor/run", "--python", "/usr/share/rigwright/scripts/a b.py",
                           "/tmp/w 1/in;/tmp/w 1/out", "$(touch x) %dir%", "%DIR", "plain"}));
}

TEST(ExternalMeshFiles, scriptsAreFoundBesideTheProgramThenInTheInstalledDataFolders)
{
    QTemporaryDir root;
    const QString app = root.filePath("prefix/bin");
    const QString user = root.filePath("user");
    const QString system = root.filePath("system");
    QDir().mkpath(app);
    // With no scripts folder anywhere, the program's own folder is the answer. The folders below
    // are then created from the lowest rank to the highest, so each new one has to win over those
    // already there.
    EXPECT_EQ(scriptsHome(app, {user, system}), app);

    QDir().mkpath(system + "/rigwright/scripts");
    EXPECT_EQ(scriptsHome(app, {user, system}), system + "/rigwright");
    QDir().mkpath(user + "/rigwright/scripts");
    EXPECT_EQ(scriptsHome(app, {user, system}), user + "/rigwright");
    // This is ../share/rigwright as seen from the program's folder. It ranks above the user's data
    // folder but below a scripts folder right beside the program.
    QDir().mkpath(root.filePath("prefix/share/rigwright/scripts"));
    EXPECT_EQ(scriptsHome(app, {user, system}), root.filePath("prefix/share/rigwright"));
    QDir().mkpath(app + "/scripts");
    EXPECT_EQ(scriptsHome(app, {user, system}), app);
}

TEST(ExternalMeshFiles, commandsRunWithoutAShellAndAnswerTheirExitCode)
{
    rw::test::qtApplication();
    QTemporaryDir dir;
    // The tool writes its arguments one per line to a file beside itself, then lets the first
    // argument choose how it ends: by a signal, with code 3 or with 0.
    const QString script = dir.filePath("tool.sh");
    writeFile(script,
              "#!/bin/sh\n"
              "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$(dirname \"$0\")/args\"\n"
              "case \"$1\" in crash) kill -SEGV $$ ;; fail) exit 3 ;; esac\n"
              "exit 0\n",
              true);
    const auto exitCode = [](const QStringList& command) {
        const CommandResult result = runCommand(command, std::chrono::minutes(1), "Running", nullptr);
        // A crash or a failed start is told through the exit code, so stop stays None for those as
        // well; it is set when the command is timed out or cancelled.
        EXPECT_EQ(result.stop, CommandResult::Stop::None);
        return result.exitCode;
    };
    // A shell would run the touch and replace the star with file names. The recorded arguments
    // must match the list word for word, with "two words" still a single argument.
    EXPECT_EQ(exitCode({script, "ok", "two words", "$(touch injected)", "*"}), 0);
    EXPECT_EQ(readAll(dir.filePath("args")), "ok\ntwo words\n$(touch injected)\n*\n");
    // Had touch run, its file would be in the working folder of the command, so both likely places
    // are looked at.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("injected")));
    EXPECT_FALSE(QFileInfo::exists(QDir::currentPath() + "/injected"));

    EXPECT_EQ(exitCode({script, "fail"}), 3);
    // A process killed by a signal has no exit code of its own, so a constant stands in for it,
    // and another one for a program that could not be started.
    EXPECT_EQ(exitCode({script, "crash"}), commandCrashed);
    EXPECT_EQ(exitCode({dir.filePath("missing")}), commandFailedToStart);
    // An empty command counts as success, with nothing to run.
    EXPECT_EQ(exitCode({}), 0);
    // No busy dialog outlives its command.
    EXPECT_EQ(testing::commandBusyDialog(), nullptr);
}

// Reading and writing files of an edit runs on the thread pool: quick work ends without a dialog,
// long work keeps the events coming (a timer ticks while it runs) and gets the busy dialog, whose
// Cancel returns at once, even from work stuck in a read (a pipe without writer stands in for a
// hung drive) that no flag can reach.
TEST(ExternalMeshFiles, backgroundWorkServesEventsAndCancelDoesNotWaitForAStuckRead)
{
    rw::test::qtApplication();
    int runs = 0;
    // The work may use a local by reference here because it has ended by the time the call returns
    // true.
    EXPECT_TRUE(runWhileServingEvents([&runs](const std::atomic<bool>&) { ++runs; }, "Reading", nullptr));
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(testing::commandBusyDialog(), nullptr);

    QTemporaryDir dir;
    const QString pipe = dir.filePath("stuck.json");
    // Opening a pipe for reading blocks until someone opens it for writing, which is what holds
    // the work below.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    // Shared and captured by value, since the cancelled work goes on after runWhileServingEvents
    // has returned and still writes to it.
    auto read = std::make_shared<std::atomic<bool>>(false);
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    ticker.start(10);
    QString shown;
    // Registered first, because the call below does not return before the work ends or the dialog
    // is cancelled.
    testing::whenCommandBusyDialogShows([&shown](QDialog& dialog) {
        shown = dialog.findChild<QLabel*>()->text();
        dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
    });
    const bool ended = runWhileServingEvents(
        [pipe, read](const std::atomic<bool>&) {
            QFile file(pipe);
            if (file.open(QIODevice::ReadOnly))
                file.readAll();
            // Set after the read whether or not the open worked, so it marks the end of the work
            // and not its success.
            read->store(true);
        },
        "Reading the edited meshes...", nullptr);
    EXPECT_FALSE(ended);
    EXPECT_EQ(shown, "Reading the edited meshes...");
    EXPECT_GE(ticks, 5) << "the events kept coming while the work ran";
    EXPECT_FALSE(read->load()) << "the stuck read was not waited for";
    // The writer side lets the stuck read end.
    QFile writer(pipe);
    // Opening the write end releases the blocked open, and closing it without data gives the
    // reader its end of file.
    ASSERT_TRUE(writer.open(QIODevice::WriteOnly));
    writer.close();
    // Waits for the worker so that it does not outlive the test and its temporary folder.
    EXPECT_TRUE(QTest::qWaitFor([read] { return read->load(); }, 30000));
}

// Stand-ins for a mesh editor's command that never ends: one that waits for
// ever (for a licence prompt, say), one that also ignores SIGTERM, each with a
// child in its group; both note their pids.
class HangingCommandTest : public ::testing::Test
{
protected:
    HangingCommandTest()
    {
        rw::test::qtApplication();
        // The child's pid is written before the script's own, so once the file "pid" has content,
        // "child" is there too. An ignored signal stays ignored in started programs, so with
        // "stubborn" the sleep ignores SIGTERM as well.
        writeFile(script,
                  "#!/bin/sh\n"
                  "[ \"$1\" = stubborn ] && trap '' TERM\n"
                  "sleep 1000 &\n"
                  "echo $! > \"$(dirname \"$0\")/child\"\n"
                  "echo $$ > \"$(dirname \"$0\")/pid\"\n"
                  "while :; do wait; done\n",
                  true);
    }

    // Gives 0 for text that is no number, an empty one included, which the callers take as not
    // noted yet.
    pid_t pid(const char* name) const { return readAll(dir.filePath(name)).trimmed().toInt(); }

    // Both processes of the stand-in are gone.
    void expectGroupEnded() const
    {
        // Without real pids the checks below would prove nothing. An ASSERT in a helper returns
        // from the helper alone, so the calling test carries on with the failure recorded.
        ASSERT_GT(pid("pid"), 0);
        ASSERT_GT(pid("child"), 0);
        EXPECT_TRUE(rw::test::processEnds(pid("pid")));
        EXPECT_TRUE(rw::test::processEnds(pid("child")));
    }

    QTemporaryDir dir;
    // Declared after dir because its initial value is built from it, and members are initialised
    // in the order of their declaration.
    const QString script = dir.filePath("hang.sh");
};

TEST_F(HangingCommandTest, theTimeOutStopsTheCommandAndItsGroupEvenWhenItIgnoresSigterm)
{
    for (const char* kind : {"patient", "stubborn"}) {
        SCOPED_TRACE(kind);
        // Pids left from the previous round would let the check pass on processes that are long
        // gone.
        QFile::remove(dir.filePath("pid"));
        QFile::remove(dir.filePath("child"));
        // The event loop keeps running: this timer ticks while the command waits.
        int ticks = 0;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
        tick.start(50);
        QString shown;
        testing::whenCommandBusyDialogShows([&](QDialog& dialog) {
            for (const QLabel* label : dialog.findChildren<QLabel*>())
                shown += label->text();
        });
        QElapsedTimer clock;
        clock.start();
        const CommandResult result =
            runCommand({script, kind}, std::chrono::seconds(1), "Converting the meshes", nullptr);
        const qint64 took = clock.elapsed();
        EXPECT_EQ(result.stop, CommandResult::Stop::TimedOut);
        EXPECT_FALSE(result.succeeded());
        // The limit is one second, so an earlier return would mean that the command was not given
        // its full time.
        EXPECT_GE(took, 1000);
        // A SIGTERM ends the patient one at once; the stubborn one waits for the SIGKILL.
        EXPECT_LT(took, 30000);
        // At 50 ms per tick, one second allows about 20 ticks. Asking for more than 5 leaves room
        // for a busy machine, yet a blocked event loop would fail.
        EXPECT_GT(ticks, 5);
        EXPECT_EQ(shown, "Converting the meshes");
        expectGroupEnded();
        EXPECT_EQ(testing::commandBusyDialog(), nullptr);
    }
}

TEST_F(HangingCommandTest, cancelEscapeAndTheCloseButtonOfTheBusyDialogStopTheCommand)
{
    const std::vector<std::pair<const char*, std::function<void(QDialog&)>>> ways = {
        {"Cancel",
         [](QDialog& dialog) {
             QDialogButtonBox* buttons = dialog.findChild<QDialogButtonBox*>();
             ASSERT_NE(buttons, nullptr);
             buttons->button(QDialogButtonBox::Cancel)->click();
         }},
        {"Escape", [](QDialog& dialog) { QTest::keyClick(&dialog, Qt::Key_Escape); }},
        {"close", [](QDialog& dialog) { dialog.close(); }},
    };
    for (const auto& way : ways) {
        for (const char* kind : {"patient", "stubborn"}) {
            SCOPED_TRACE(std::string(way.first) + " " + kind);
            QFile::remove(dir.filePath("pid"));
            QFile::remove(dir.filePath("child"));
            // Filled in by the timer handler while runCommand is still waiting, and checked after
            // it has returned.
            bool stillUp = false;
            QString stopping;
            testing::whenCommandBusyDialogShows([&](QDialog& dialog) {
                // Only once the stand-in has noted its pids, so that the test can look for them.
                auto* noted = new QTimer(&dialog);
                // The timer pointer is captured by value because the enclosing handler returns
                // before the first tick, while the other names live until runCommand is done. The
                // dialog is parent and context of the timer, so no tick arrives after the dialog
                // is gone.
                QObject::connect(noted, &QTimer::timeout, &dialog, [&, noted] {
                    if (pid("pid") <= 0)
                        return;
                    // Stopped before acting, or the next tick would dismiss the dialog a second
                    // time and add to the collected text.
                    noted->stop();
                    way.second(dialog);
                    // Up until the command has ended, saying so.
                    stillUp = dialog.isVisible();
                    for (const QLabel* label : dialog.findChildren<QLabel*>())
                        stopping += label->text();
                });
                noted->start(20);
            });
            // Ten minutes is far beyond what the test needs, so the time-out cannot be what ends
            // the command.
            const CommandResult result = runCommand({script, kind}, std::chrono::minutes(10), "Waiting", nullptr);
            EXPECT_EQ(result.stop, CommandResult::Stop::Cancelled);
            EXPECT_TRUE(stillUp);
            // The label names the script by its file name without the folder. An exact match also
            // shows that the text was collected once.
            EXPECT_EQ(stopping, "Stopping hang.sh...");
            expectGroupEnded();
            EXPECT_EQ(testing::commandBusyDialog(), nullptr);
        }
    }
}

TEST(ExternalMeshFiles, recreatingTheOutputFolderNeverFollowsLinks)
{
    QTemporaryDir dir;
    const QString outside = dir.filePath("outside");
    writeFile(outside + "/precious.txt", "keep");
    const QString output = dir.filePath("work/output");

    // A link in place of the folder goes as a link.
    QDir().mkpath(dir.filePath("work"));
    // The output path now leads to the folder with the file to keep, so deleting through the link
    // would lose that file.
    ASSERT_TRUE(QFile::link(outside, output));
    recreateFolder(dir.filePath("work"), "output");
    EXPECT_TRUE(QFileInfo::exists(outside + "/precious.txt"));
    EXPECT_TRUE(QFileInfo(output).isDir());
    EXPECT_FALSE(QFileInfo(output).isSymLink());

    // A link inside the folder goes as a link too; the rest is emptied.
    writeFile(output + "/old.glb", "x");
    writeFile(output + "/sub/old.json", "x");
    ASSERT_TRUE(QFile::link(outside, output + "/link"));
    recreateFolder(dir.filePath("work"), "output");
    EXPECT_TRUE(QFileInfo::exists(outside + "/precious.txt"));
    // Hidden and system entries are listed too, since QDir reports broken links as system entries
    // and would otherwise call the folder empty.
    EXPECT_TRUE(QDir(output).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));

    // A plain file in its place, and a folder that cannot be made.
    QFile::remove(output);
    // By now the path is a real folder, which the remove call above does not delete, so this call
    // clears the way for the plain file.
    QDir(output).removeRecursively();
    writeFile(output, "file");
    recreateFolder(dir.filePath("work"), "output");
    EXPECT_TRUE(QFileInfo(output).isDir());
    // A missing parent folder is not created but reported by an exception, so the caller learns
    // that there is no output folder.
    EXPECT_THROW(recreateFolder(dir.filePath("missing"), "output"), std::runtime_error);
}

} // namespace
} // namespace editor
