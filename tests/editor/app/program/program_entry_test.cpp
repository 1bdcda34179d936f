// The built program started as a user starts it: command line, hand-over to a
// running instance and headless signing, each run with private XDG folders.

#include "editor/app/saved_cells.h"

#include "crypto/base64.h"
#include "crypto/signature.h"
#include "persistence/cell_signer.h"
#include "support/lock_holder.h"
#include "support/planted_saves.h"
#include "support/rsa_test_keys.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

#include <boost/json.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

namespace {

// What run() gives back once the program has ended: its exit code and everything it printed.
struct RunResult
{
    // Stays -1 unless the program exits by itself, so a crash cannot be mistaken for one of the
    // codes the tests expect, which are 0, 1, 2 and 130.
    int exitCode = -1;
    QByteArray output; // standard output and error
};

// Fixture that runs the real executable in a child process. GoogleTest builds a new fixture object
// for each test, so folders, settings, key and environment start fresh and nothing carries over. A
// test may change `environment` at any point; the change applies to the processes started after
// it.
class Program : public testing::Test
{
protected:
    // Points the XDG variables at folders inside `home`, so the program's lock, socket, settings
    // and logs land there and not in the user's own. It runs before the test body, which can then
    // override single variables.
    void SetUp() override
    {
        for (const char* name : {"XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
            const QString path = home.filePath(name);
            QDir().mkpath(path);
            // mkpath() leaves the mode to the umask. The runtime folder has to belong to its owner
            // alone, and secondStartHandsTheAbsolutePathToThePrimary checks that for the folder
            // holding the socket.
            QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            environment.insert(name, path);
        }
        // Qt's offscreen platform lets a window open without a display. Tests about a missing
        // display remove this variable again.
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        // No desktop session: the credential store is out of reach.
        environment.remove("DBUS_SESSION_BUS_ADDRESS");
    }

    // Starts the program and returns as soon as it runs, leaving the caller to wait for output or
    // for its end. An empty `workingDirectory` means the test's own directory.
    void start(QProcess& process, const QStringList& arguments, const QString& workingDirectory = {}) const
    {
        process.setProcessEnvironment(environment);
        // Error output goes into the standard output channel, so a test can look for a message
        // without knowing which stream carries it. The mode has to be set before the start.
        process.setProcessChannelMode(QProcess::MergedChannels);
        if (!workingDirectory.isEmpty())
            process.setWorkingDirectory(workingDirectory);
        process.start(QStringLiteral(RIGWRIGHT_PROGRAM), arguments);
        ASSERT_TRUE(process.waitForStarted(10000));
    }

    // Runs the program to its end, for starts that finish by themselves. A start that becomes the
    // primary keeps running, so it needs startPrimary() or start() with stop() instead.
    RunResult run(const QStringList& arguments, const QByteArray& input = {},
                  const QString& workingDirectory = {}) const
    {
        QProcess process;
        start(process, arguments, workingDirectory);
        // Null and empty differ here: with the default null array standard input stays open and
        // silent, while an empty but non-null array would close it at once. Closing after the
        // write gives the program an end of input behind the passphrase.
        if (!input.isNull()) {
            process.write(input);
            process.closeWriteChannel();
        }
        // EXPECT and not ASSERT, because GoogleTest's fatal assertions work only in functions that
        // return void.
        EXPECT_TRUE(process.waitForFinished(60000));
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAll()};
    }

    // The socket on which the primary listens. The name has to match the one the program uses,
    // since startPrimary() takes the appearance of this file as the sign that the primary is up.
    QString socketPath() const { return home.filePath("XDG_RUNTIME_DIR") + "/Rigwright.socket"; }

    // A primary instance, running until the test ends.
    void startPrimary(QProcess& primary)
    {
        start(primary, {});
        // Polls for up to 300 times 50 ms, which is 15 seconds, for the socket file to appear.
        for (int i = 0; i < 300 && !QFile::exists(socketPath()); ++i)
            QThread::msleep(50);
        ASSERT_TRUE(QFile::exists(socketPath())) << primary.readAll().toStdString();
    }

    // Collects output until `text` appears or the time is up, and returns what has arrived in
    // either case, so callers still have to check the content. What is returned here is taken out
    // of the process's buffer: a later readAll() yields just what came afterwards.
    static QByteArray waitForOutput(QProcess& process, const QByteArray& text, int timeoutMs = 10000)
    {
        QByteArray output;
        QDeadlineTimer deadline(timeoutMs);
        // The search covers everything gathered so far, so a text split over two reads is still
        // found. The short waits of 100 ms let the deadline be checked between reads.
        while (!output.contains(text) && !deadline.hasExpired()) {
            process.waitForReadyRead(100);
            output += process.readAll();
        }
        return output;
    }

    // Asks the process to end (SIGTERM on Unix), and kills it if it is still there after 10
    // seconds. The last wait collects a killed process and returns at once for one that has
    // already ended. Output not yet read stays available, so tests can call readAll() after this.
    static void stop(QProcess& process)
    {
        process.terminate();
        if (!process.waitForFinished(10000))
            process.kill();
        process.waitForFinished(5000);
    }

    // A cell folder (the saved Panda) and a configured key whose passphrase is `passphrase`.
    QString prepareSigning(bool configureKey = true)
    {
        // The signer writes into the cell, so it gets a copy and the saved cell shared between
        // tests stays as it was. Just the parent folder is created beforehand; the recursive copy
        // makes `panda` itself.
        const QString cell = home.filePath("cells/panda");
        std::filesystem::create_directories(home.filePath("cells").toStdString());
        std::filesystem::copy(editor::testing::savedPandaCells().directory.toStdString(), cell.toStdString(),
                              std::filesystem::copy_options::recursive);

        // Kept in the fixture because signatureVerifies() needs the public half of the same key.
        // Call prepareSigning() before it.
        key = rw::test::generateRsaKey();
        const QString keyFile = home.filePath("signing.pem");
        QFile pem(keyFile);
        pem.open(QIODevice::WriteOnly);
        pem.write(
            QByteArray::fromStdString(rw::test::keyPem(key.get(), EVP_PKEY_KEYPAIR, "PrivateKeyInfo", passphrase)));
        // Closing flushes the key to disk before the program is started and reads it.
        pem.close();
        if (configureKey) {
            // The settings object lives in this inner block so that its destructor writes the file
            // before the function returns. The program finds it through XDG_CONFIG_HOME.
            QSettings settings(home.filePath("XDG_CONFIG_HOME") + "/Kestrune/Rigwright.conf", QSettings::IniFormat);
            settings.setValue("Rigwright/privateKeyFile", keyFile);
        }
        return cell;
    }

    // Builds the signed text again from the `files` object in signature.json and checks the
    // signature over it with the public half of `key`. It shows that this key signed that list;
    // the cell's other files are not read here. A missing signature.json gives false.
    bool signatureVerifies(const QString& cell) const
    {
        QFile file(cell + "/signature.json");
        if (!file.open(QIODevice::ReadOnly))
            return false;
        const boost::json::object document = boost::json::parse(file.readAll().toStdString()).as_object();
        const std::string text = editor::cellSignedText(document.at("files").as_object());
        const QByteArray signature = tamsor::base64Decode(document.at("signature").as_string().c_str());
        return tamsor::verifyRsaSignature(std::vector<std::uint8_t>(text.begin(), text.end()),
                                          std::vector<std::uint8_t>(signature.begin(), signature.end()),
                                          rw::test::keyPem(key.get(), EVP_PKEY_PUBLIC_KEY, "SubjectPublicKeyInfo"));
    }

    // Opens the program's settings file anew at each call, so a loop that polls it sees what the
    // running program has written meanwhile. Without the entry the list is empty, which is how the
    // loops tell that no cell has been loaded yet.
    QStringList recentProjects() const
    {
        return QSettings(home.filePath("XDG_CONFIG_HOME") + "/Kestrune/Rigwright.conf", QSettings::IniFormat)
            .value("Rigwright/recentProjects")
            .toStringList();
    }

    // Joins the text of the log files in the private data folder, covering the runs of the current
    // test so far. Tests use it to compare what is logged with what reaches the console.
    QString logText() const
    {
        QString text;
        const QDir logs(home.filePath("XDG_DATA_HOME") + "/Kestrune/Rigwright/logs");
        for (const QString& name : logs.entryList({"*.log"})) {
            QFile file(logs.filePath(name));
            file.open(QIODevice::ReadOnly);
            text += QString::fromUtf8(file.readAll());
        }
        return text;
    }

    // Removed with its contents when the fixture is destroyed. Processes that are local to a test
    // body are destroyed before that.
    QTemporaryDir home;
    // Starts as a copy of the test's own environment, so variables such as PATH reach the program
    // unless SetUp() or a test changes them.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Empty until prepareSigning() generates it.
    rw::test::RsaKey key;
    const std::string passphrase = "correct horse battery staple";
};

// Help exits with 0, and a command line that cannot be parsed exits with 1 and names the offending
// option.
TEST_F(Program, helpAndUnknownOptions)
{
    const RunResult help = run({"--help"});
    EXPECT_EQ(help.exitCode, 0) << help.output.toStdString();
    EXPECT_TRUE(help.output.contains("signDirectory")) << help.output.toStdString();
    EXPECT_TRUE(help.output.contains("World model to open."));
    EXPECT_FALSE(help.output.contains("--platform")) << "Qt's own options come with --help-all";
    const RunResult all = run({"--help-all"});
    EXPECT_EQ(all.exitCode, 0) << all.output.toStdString();
    EXPECT_TRUE(all.output.contains("signDirectory") && all.output.contains("--platform")) << all.output.toStdString();
    const RunResult unknown = run({"--no-such-option"});
    EXPECT_EQ(unknown.exitCode, 1) << unknown.output.toStdString();
    EXPECT_TRUE(unknown.output.contains("Unknown option 'no-such-option'.")) << unknown.output.toStdString();
    const RunResult bare = run({"--signDirectory"});
    EXPECT_EQ(bare.exitCode, 1) << "the option needs a folder: " << bare.output.toStdString();
    EXPECT_TRUE(bare.output.contains("Missing value after '--signDirectory'.")) << bare.output.toStdString();
}

// Help, version and signing are for terminals and build servers: no display.
// The console shows no debug records; the log file keeps them.
TEST_F(Program, helpAndVersionNeedNoDisplayAndTheConsoleShowsNoDebugRecords)
{
    // QT_QPA_PLATFORM has to go as well: SetUp() set it to offscreen, which would let a window
    // open without a display.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(name);
    const RunResult help = run({"--help"});
    EXPECT_EQ(help.exitCode, 0) << help.output.toStdString();
    EXPECT_TRUE(help.output.contains("--version")) << help.output.toStdString();
    const RunResult version = run({"--version"});
    EXPECT_EQ(version.exitCode, 0) << version.output.toStdString();
    // The channels are merged, so other lines may come before the version; the pattern therefore
    // accepts a match at the start or after a line break. The revision is ten lowercase hex
    // digits, as in "(revision 0a1b2c3d4e)", or the word unknown.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("(^|\\n)Rigwright 0\\.4\\.7 \\(revision ([0-9a-f]{10}|unknown)\\)\n"))
                    .match(QString::fromUtf8(version.output))
                    .hasMatch())
        << version.output.toStdString();
    for (const RunResult* result : {&help, &version})
        EXPECT_FALSE(result->output.contains("[DBG]")) << result->output.toStdString();
    EXPECT_TRUE(logText().contains("[DBG]")) << "the log file keeps every record";

    // The part below starts a window, which needs a platform again.
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    QProcess primary;
    startPrimary(primary);
    // The socket appears during start-up. One more second lets the primary print what follows, and
    // the output is read after the process has ended.
    QThread::msleep(1000);
    stop(primary);
    const QByteArray output = primary.readAll();
    EXPECT_FALSE(output.contains("[DBG]")) << output.toStdString();
}

// Without a display, an option the program does not know is refused with the parser's message,
// and a start that needs a window says that it cannot open one; neither ends in an abort. Before,
// "--bogus" aborted with exit code 134 while opening the window system.
TEST_F(Program, withoutADisplayARefusedCommandLineOrAWindowEndsWithAMessage)
{
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(name);
    const RunResult bogus = run({"--bogus"});
    EXPECT_EQ(bogus.exitCode, 1) << bogus.output.toStdString();
    EXPECT_TRUE(bogus.output.contains("Unknown option 'bogus'")) << bogus.output.toStdString();
    const RunResult noValue = run({"--signDirectory"});
    EXPECT_EQ(noValue.exitCode, 1) << noValue.output.toStdString();
    const RunResult window = run({});
    EXPECT_EQ(window.exitCode, 1) << window.output.toStdString();
    EXPECT_TRUE(window.output.contains("cannot open a window: no display")) << window.output.toStdString();
}

// A start killed between creating its instance lock and writing it leaves an
// empty file; the next start is the primary all the same.
TEST_F(Program, anEmptyInstanceLockDoesNotTurnAStartAway)
{
    // Opening for writing and closing at once leaves a file of zero bytes under the name of the
    // program's instance lock.
    QFile lock(home.filePath("XDG_RUNTIME_DIR") + "/Rigwright.lock");
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    lock.close();
    QProcess primary;
    startPrimary(primary);
    EXPECT_EQ(primary.state(), QProcess::Running);
    // And a second start is still turned to it.
    const RunResult second = run({});
    EXPECT_TRUE(second.output.contains("Redirecting...")) << second.output.toStdString();
    stop(primary);
    // The primary must not have taken the empty lock for another running instance either.
    EXPECT_FALSE(primary.readAll().contains("Redirecting"));
}

// One primary receives four later starts: without an argument, with a relative path, with a preset
// link and with a cell. The primary's own output shows what was handed over.
TEST_F(Program, secondStartHandsTheAbsolutePathToThePrimary)
{
    QProcess primary;
    startPrimary(primary);
    const QFileInfo socket(socketPath());
    // Access by group and others is what must be missing, from the socket and from its folder. The
    // owner's bits and the execute bits are not looked at.
    const auto others =
        QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther;
    EXPECT_EQ(socket.permissions() & others, 0);
    EXPECT_EQ(QFileInfo(socket.absolutePath()).permissions() & others, 0);

    // The later starts run in a different directory from the primary, so a relative path resolved
    // by the primary would come out wrong.
    const QString elsewhere = home.filePath("work");
    QDir().mkpath(elsewhere);
    const RunResult nothing = run({}, {}, elsewhere);
    EXPECT_EQ(nothing.exitCode, 0);
    EXPECT_TRUE(nothing.output.contains("There is already an instance of Rigwright running. Redirecting..."));

    // The model need not exist, as the test looks at the request and not at the loading. Only the
    // first argument is handed over.
    const RunResult second = run({"a/b.kxmodel", "ignored.kxmodel"}, {}, elsewhere);
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_TRUE(second.output.contains("Redirecting...")) << second.output.toStdString();
    const RunResult link = run({"kxpreset:/presets/gripper%20one"}, {}, elsewhere);
    EXPECT_EQ(link.exitCode, 0);

    // "a/b.kxmodel" given in `work` has to arrive as the full path ending in work/a/b.kxmodel, so
    // the second process must resolve it before sending.
    const QByteArray expected =
        "Received a request to open " + QFile::encodeName(QDir(elsewhere).absoluteFilePath("a/b.kxmodel"));
    // This message belongs to the last of the three starts, so once it is there the earlier
    // request has been printed too. The request keeps "%20" as it was given, while the handler's
    // message shows it decoded to a space.
    const QByteArray output = waitForOutput(primary, "Failed to import preset presets/gripper one");
    EXPECT_TRUE(output.contains(expected)) << output.toStdString();
    EXPECT_TRUE(output.contains("Received a request to open kxpreset:/presets/gripper%20one"));
    EXPECT_EQ(output.count("Received a request to open"), 2) << "a start without an argument sends nothing";
    EXPECT_FALSE(output.contains("ignored.kxmodel"));
    EXPECT_TRUE(output.contains("Opening preset link kxpreset:/presets/gripper"))
        << "the link went to the link handler";

    // A cell handed over opens in the primary's window.
    const QString cell = editor::testing::savedPandaCells().directory;
    EXPECT_EQ(run({cell}, {}, elsewhere).exitCode, 0);
    QDeadlineTimer deadline(60000);
    // run() returns once the path is handed over, while the primary is still loading. The recent
    // projects entry marks the end of that, hence the polling.
    while (recentProjects().isEmpty() && !deadline.hasExpired())
        QThread::msleep(100);
    // Exactly one entry: neither the model path nor the link from above has joined the list.
    EXPECT_EQ(recentProjects(), QStringList{cell});
    stop(primary);
}

// The passphrase is sent as one line on standard input. It must appear neither in the output nor
// in the log.
TEST_F(Program, signerSignsWithThePassphraseFromStandardInputWithoutADisplay)
{
    const QString cell = prepareSigning();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(name);
    const RunResult signer =
        run({"--signDirectory", cell, "--passphraseStdin"}, QByteArray::fromStdString(passphrase) + "\n");
    EXPECT_EQ(signer.exitCode, 0) << signer.output.toStdString();
    EXPECT_TRUE(signatureVerifies(cell));
    EXPECT_FALSE(signer.output.contains(QByteArray::fromStdString(passphrase)));
    EXPECT_FALSE(logText().contains(QString::fromStdString(passphrase)));
}

TEST_F(Program, signerFailuresAreVisible)
{
    const QString cell = prepareSigning();
    // The key file is the right one and just the passphrase differs, so the failure comes from
    // reading the key.
    const RunResult wrong = run({"--signDirectory", cell, "--passphraseStdin"}, "not the passphrase\n");
    EXPECT_EQ(wrong.exitCode, 1);
    EXPECT_TRUE(wrong.output.contains("Failed to sign cell: Failed to read private key file (incorrect password?)"))
        << wrong.output.toStdString();
    EXPECT_FALSE(wrong.output.contains("not the passphrase"));
    EXPECT_FALSE(logText().contains("not the passphrase"));
    EXPECT_FALSE(QFile::exists(cell + "/signature.json"));

    // Clearing the settings removes the configured key file. The temporary object writes the
    // change when it is destroyed at the end of this statement, before the next run. A missing key
    // setting exits with 2, a failed signing with 1.
    QSettings(home.filePath("XDG_CONFIG_HOME") + "/Kestrune/Rigwright.conf", QSettings::IniFormat).clear();
    const RunResult noKey =
        run({"--signDirectory", cell, "--passphraseStdin"}, QByteArray::fromStdString(passphrase) + "\n");
    EXPECT_EQ(noKey.exitCode, 2);
    EXPECT_TRUE(noKey.output.contains("Certificate filename must be configured in preferences inside Rigwright first"));
    EXPECT_TRUE(noKey.output.contains("[ERR]")) << noKey.output.toStdString();
    EXPECT_FALSE(QFile::exists(cell + "/signature.json"));
}

// Only a cell folder is signed: anything else ends the run with what it lacks.
TEST_F(Program, signerSignsOnlyCellFolders)
{
    prepareSigning();
    // The files put into a folder, and the part of the message that names what the folder lacks.
    struct Case
    {
        QStringList files;
        QByteArray missing;
    };
    // Both files missing, then each one alone. With README.md and model.urdf present, for example,
    // the message must name model.json and use the singular "is missing".
    const Case cases[] = {{{"README.md"}, "model.urdf and model.json are missing"},
                          {{"README.md", "model.urdf"}, "model.json is missing"},
                          {{"model.json"}, "model.urdf is missing"}};
    int index = 0;
    for (const Case& c : cases) {
        const QString folder = home.filePath(QStringLiteral("folder%1").arg(index++));
        QDir().mkpath(folder);
        for (const QString& name : c.files) {
            QFile file(folder + "/" + name);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("text\n");
        }
        const RunResult signer =
            run({"--signDirectory", folder, "--passphraseStdin"}, QByteArray::fromStdString(passphrase) + "\n");
        EXPECT_EQ(signer.exitCode, 1) << signer.output.toStdString();
        EXPECT_TRUE(signer.output.contains("Failed to sign cell: " + QFile::encodeName(folder)
                                           + " is not a cell folder: " + c.missing))
            << signer.output.toStdString();
        EXPECT_FALSE(QFile::exists(folder + "/signature.json"));
        // A refused folder is left without the lock file too, so the signer adds nothing to a
        // folder that is no cell.
        EXPECT_FALSE(QFile::exists(folder + "/saving.lock"));
    }
}

// Files that only carry a cell's names are no cell: the loader's message ends the run.
TEST_F(Program, signerSignsOnlyWhatReadsAsACell)
{
    prepareSigning();
    const QString folder = home.filePath("diary");
    QDir().mkpath(folder);
    // Both names a cell needs are present, so the check for missing files passes and the refusal
    // has to come from reading. The message expected below names model.json.
    for (const char* name : {"model.urdf", "model.json", "diary.txt"}) {
        QFile file(folder + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("Dear diary, today I wrote no cell.\n");
    }
    const RunResult signer =
        run({"--signDirectory", folder, "--passphraseStdin"}, QByteArray::fromStdString(passphrase) + "\n");
    EXPECT_EQ(signer.exitCode, 1) << signer.output.toStdString();
    EXPECT_TRUE(signer.output.contains("Failed to sign cell: " + QFile::encodeName(folder) + "/model.json"))
        << signer.output.toStdString();
    EXPECT_FALSE(QFile::exists(folder + "/signature.json"));
    EXPECT_FALSE(QFile::exists(folder + "/saving.lock"));
}

// Saves that another program planted into a cell, and into a folder that is no
// cell: the signer refuses those of this program's format that reach outside,
// leaves the others alone, and nothing but a cell's signature changes.
TEST_F(Program, signerRefusesPlantedSavesAndChangesNothingOutsideTheCell)
{
    const QString source = prepareSigning();
    int index = 0;
    // Each planted save gets its own root with a fresh copy of the cell and a neighbouring path
    // `outside`, so cases cannot affect one another and a write beyond the cell shows up.
    for (const rw::test::PlantedSave& planted : rw::test::plantedSaves()) {
        SCOPED_TRACE(planted.what);
        const std::filesystem::path root = home.filePath(QStringLiteral("planted%1").arg(index++)).toStdString();
        std::filesystem::create_directories(root);
        std::filesystem::copy(source.toStdString(), root / "cell", std::filesystem::copy_options::recursive);
        planted.plant(root / "cell", root / "outside");
        // Taken after planting, so any difference found later comes from the signer's run.
        const auto before = rw::test::treeOf(root);
        const RunResult signer =
            run({"--signDirectory", QString::fromStdString((root / "cell").string()), "--passphraseStdin"},
                QByteArray::fromStdString(passphrase) + "\n");
        // Not const, because the signature is taken out of it below.
        auto after = rw::test::treeOf(root);
        if (planted.refused) {
            EXPECT_EQ(signer.exitCode, 1) << signer.output.toStdString();
            EXPECT_TRUE(signer.output.contains("holds an unfinished save that cannot be completed"));
            EXPECT_TRUE(signer.output.contains("is damaged")) << signer.output.toStdString();
        } else {
            EXPECT_EQ(signer.exitCode, 0) << signer.output.toStdString();
            // erase() returning 1 proves that the signature was written; with it removed, the rest
            // must equal the earlier tree. In a refused case nothing is removed, so the comparison
            // also shows that no signature was written.
            EXPECT_EQ(after.erase("cell/signature.json"), 1u);
        }
        EXPECT_EQ(after, before);
    }

    // Here the planted saves lie in a folder without model files. It must be refused for that
    // reason, with its tree unchanged.
    const std::filesystem::path folder = home.filePath(QStringLiteral("photos")).toStdString();
    std::filesystem::create_directories(folder);
    rw::test::plantInFolderThatIsNoCell(folder);
    const auto before = rw::test::treeOf(folder);
    const RunResult signer = run({"--signDirectory", QString::fromStdString(folder.string()), "--passphraseStdin"},
                                 QByteArray::fromStdString(passphrase) + "\n");
    EXPECT_EQ(signer.exitCode, 1);
    EXPECT_TRUE(signer.output.contains("Failed to sign cell: " + QByteArray::fromStdString(folder.string())
                                       + " is not a cell folder: model.urdf and model.json are missing"))
        << signer.output.toStdString();
    EXPECT_EQ(rw::test::treeOf(folder), before);
}

// The signer waits for another program's save of the cell (30 s by the preference); Ctrl-C
// (SIGINT) or SIGTERM a second into the wait ends it at once, cleanly: it says so, writes no
// signature, and exits with 130. Before, the signal killed it where it stood.
TEST_F(Program, aSignalEndsTheSignersWaitForAnotherProgramsSave)
{
    const QString cell = prepareSigning();
    // Holds the cell's saving.lock as another saving program would. It stays in scope for both
    // signals, so neither signer can get past the wait.
    const rw::test::LockHolder saver((cell + "/saving.lock").toStdString());
    ASSERT_TRUE(saver.holds());
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal == SIGINT ? "SIGINT" : "SIGTERM");
        QProcess signer;
        start(signer, {"--signDirectory", cell, "--passphraseStdin"});
        signer.write(QByteArray::fromStdString(passphrase) + "\n");
        signer.closeWriteChannel();
        // Still running after a second means that the signer is waiting at the lock. This wait
        // also delivers the passphrase, as no event loop runs here to move the process's data.
        ASSERT_FALSE(signer.waitForFinished(1000)) << signer.readAll().toStdString();
        QElapsedTimer clock;
        clock.start();
        ::kill(static_cast<pid_t>(signer.processId()), signal);
        ASSERT_TRUE(signer.waitForFinished(10000));
        // Measured from the signal. Less than a second tells a prompt cancellation from a wait
        // that ran out.
        EXPECT_LT(clock.elapsed(), 1000);
        const QByteArray output = signer.readAll();
        // A process ended by the signal itself would report CrashExit. Both signals must give 130,
        // so SIGTERM does not get an exit code of its own.
        EXPECT_EQ(signer.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(signer.exitCode(), 130) << output.toStdString();
        EXPECT_TRUE(output.contains("Signing was cancelled")) << output.toStdString();
        EXPECT_FALSE(QFile::exists(cell + "/signature.json"));
    }
}

// Signing has to work beside a running primary, and a waiting signer must not keep a window from
// becoming the primary.
TEST_F(Program, signerNeverTakesThePrimaryRole)
{
    const QString cell = prepareSigning();
    // A signer started while a primary runs signs all the same.
    {
        QProcess primary;
        startPrimary(primary);
        const RunResult signer =
            run({"--signDirectory", cell, "--passphraseStdin"}, QByteArray::fromStdString(passphrase) + "\n");
        EXPECT_EQ(signer.exitCode, 0) << signer.output.toStdString();
        EXPECT_FALSE(signer.output.contains("Redirecting"));
        EXPECT_TRUE(signatureVerifies(cell));
        stop(primary);
    }
    // Otherwise the signature from the first run could satisfy the check at the end.
    QFile::remove(cell + "/signature.json");
    // A window started while a signer waits for its passphrase becomes the primary, taking over
    // the files a killed primary left.
    QProcess signer;
    start(signer, {"--signDirectory", cell, "--passphraseStdin"});
    // No passphrase has been sent yet, so the signer sits waiting for its input. The pause gives
    // it time to get through its start-up, where it would have begun to listen if it did so.
    QThread::msleep(1500);
    // The primary above was killed: its lock and socket files stay behind, and nobody answers.
    QLocalSocket probe;
    probe.connectToServer(socketPath());
    EXPECT_FALSE(probe.waitForConnected(500)) << "the signer does not listen";
    QProcess window;
    startPrimary(window);
    EXPECT_EQ(window.state(), QProcess::Running);
    // Sent after the window is up, so the signer has to finish its work next to a primary that
    // started later than it did.
    signer.write(QByteArray::fromStdString(passphrase) + "\n");
    signer.closeWriteChannel();
    ASSERT_TRUE(signer.waitForFinished(60000));
    EXPECT_EQ(signer.exitCode(), 0);
    EXPECT_TRUE(signatureVerifies(cell));
    // The signer's end must not take the window down with it.
    EXPECT_EQ(window.state(), QProcess::Running);
    stop(window);
}

// The same rule as for a hand-over, but for the arguments of the first start: the folder is opened
// and the archive after it is ignored.
TEST_F(Program, startOpensTheFirstArgumentAndIgnoresTheSecond)
{
    const editor::testing::SavedPandaCells& cells = editor::testing::savedPandaCells();
    QProcess primary;
    start(primary, {cells.directory, cells.archive});
    QDeadlineTimer deadline(60000);
    // Also stops when the primary is no longer running, as no entry would come then. The check
    // below prints its output in that case.
    while (recentProjects().isEmpty() && !deadline.hasExpired() && primary.state() == QProcess::Running)
        QThread::msleep(100);
    // A loaded cell joins the recent projects.
    EXPECT_EQ(recentProjects(), QStringList{cells.directory}) << primary.readAll().toStdString();
    stop(primary);
}

// Here the link is an argument of the first start, so no second process and no socket are
// involved. The preset does not exist in the private data folder, and the failure message shows
// how far the link got.
TEST_F(Program, aPresetLinkArgumentGoesToTheLinkHandler)
{
    QProcess primary;
    start(primary, {"kxpreset:/presets/gripper%20one"});
    const QByteArray output = waitForOutput(primary, "Failed to import preset presets/gripper one");
    EXPECT_TRUE(output.contains("Opening preset link kxpreset:/presets/gripper")) << output.toStdString();
    EXPECT_TRUE(recentProjects().isEmpty()) << "a link is not opened as a cell";
    stop(primary);
}

TEST_F(Program, aSecondStartWithAPresetLinkImportsIntoTheRunningWindow)
{
    // A preset of the user's presets folder, made by the preset export from the Panda's arm.
    const QString presets = home.filePath("XDG_DATA_HOME") + "/Kestrune/Rigwright/presets/robots";
    // The folder below `presets` becomes part of the preset's name: presets/robots/arm.kxpreset is
    // robots/arm.
    QDir().mkpath(presets);
    ASSERT_TRUE(QFile::copy(editor::testing::savedPandaCells().preset, presets + "/arm.kxpreset"));
    QProcess primary;
    startPrimary(primary);
    // "%2F" is an encoded slash, so robots%2Farm has to be decoded to robots/arm before the preset
    // can be found.
    const RunResult link = run({"kxpreset:///robots%2Farm"});
    EXPECT_EQ(link.exitCode, 0);
    EXPECT_TRUE(link.output.contains("Redirecting...")) << link.output.toStdString();
    // Allows a minute in place of the default 10 seconds, because the import itself has to finish
    // before the message appears.
    const QByteArray output = waitForOutput(primary, "Imported preset robots/arm", 60000);
    EXPECT_TRUE(output.contains("Imported preset robots/arm")) << output.toStdString();
    EXPECT_FALSE(output.contains("Failed to import preset")) << output.toStdString();
    stop(primary);
}

} // namespace

int main(int argc, char** argv)
{
    // QProcess and QLocalSocket work with Qt's application object, so it is created before the
    // tests run. Its event loop is not started: the tests drive their processes with the blocking
    // waitFor calls.
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
