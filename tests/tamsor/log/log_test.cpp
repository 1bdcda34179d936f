/*
 * Tests logging end to end: records go through the logger to a console and a file output, and the
 * tests read back what arrived. Output is queued, so a test has to shut logging down before it
 * looks at a file or at captured console text. The fixture gives each test its own temporary
 * folder and restores console logging afterwards, since the outputs are shared by the whole
 * process. Covered are the line format, rotation, clean-up of old files, the choice of folder and
 * failures to set it up. The last test runs child processes to check what happens at exit.
 */
#include "log/log.h"
#include "log/log_files.h"
#include "log/log_sinks_p.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

namespace tamsor {
namespace {

// One final line feed is dropped so that the number of lines matches the number of records. A file
// that cannot be opened gives an empty list, but an empty file gives one empty line, so a size of
// 1 alone does not prove that a record was written.
QStringList readLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QString text = QString::fromUtf8(file.readAll());
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text.split(QLatin1Char('\n'));
}

QStringList logFiles(const QDir& dir)
{
    return dir.entryList({QStringLiteral("*.log")}, QDir::Files, QDir::Name);
}

// Captures what the console output writes to the standard error log stream
// until the end of the scope; logging is shut down to drain the queue. Records
// still queued from before are written out first, where they belong: an earlier
// test's records reaching the capture made it longer than the file.
class ConsoleCapture
{
public:
    // The comma expression fixes the order: logging is shut down first, then the stream buffer is
    // swapped and the old one kept. Only after that is the console output set up again, now
    // writing into the capture.
    ConsoleCapture() : previous_((shutdownLogging(), std::clog.rdbuf(buffer_.rdbuf()))) { setupConsoleLogging(); }
    ~ConsoleCapture()
    {
        // The stream must be given its old buffer back before buffer_ is destroyed, or it would go
        // on writing to a dead one.
        std::clog.rdbuf(previous_);
        setupConsoleLogging();
    }
    // The text is complete only once shutdown has emptied the queue. This stops the file output
    // too, and nothing more is logged until an output is set up again.
    std::string drain()
    {
        shutdownLogging();
        return buffer_.str();
    }

private:
    // Has to stay above previous_: members are initialised in this order, and the initialiser of
    // previous_ already uses this buffer.
    std::ostringstream buffer_;
    std::streambuf* previous_;
};

class LogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        logger::get(); // the logger and its console output exist from here on
        ASSERT_TRUE(dir_.isValid());
    }
    // Runs before dir_ is destroyed, so the file output is finished before its folder is removed.
    // The next test then starts with console logging in place.
    void TearDown() override
    {
        shutdownLogging();
        setupConsoleLogging();
    }

    QTemporaryDir dir_;
};

// Captures the time stamp with microseconds, the thread as eight hex digits, the severity and the
// message, in that order. It matches one line at a time, so the continuation of a multi-line
// message does not match.
const QRegularExpression linePattern(QStringLiteral(
    R"(^\[(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{6})\] \[0x([0-9a-f]{8})\] \[(DBG|INF|WRN|ERR|UNK)\]    (.*)$)"));

TEST_F(LogTest, linesHaveTheFixedFormatInBothOutputs)
{
    const QString path = dir_.filePath(QStringLiteral("run.log"));
    // Must come before the file output is set up, because its constructor shuts logging down and
    // would take that output with it.
    ConsoleCapture console;
    setupFileLogging(QFile::encodeName(dir_.path()).toStdString(), QFile::encodeName(path).toStdString());
    TAMSOR_LOG(debug) << "first " << 1;
    TAMSOR_LOG(info) << "There is already an instance of Rigwright running. Redirecting...";
    TAMSOR_LOG(warning) << "third";
    TAMSOR_LOG(error) << "fourth";
    // A value outside the four named severities is still logged, marked UNK.
    BOOST_LOG_SEV(logger::get(), static_cast<severity>(7)) << "odd severity";
    // Draining shuts down both outputs, so the file read next is complete as well.
    const QStringList consoleLines = QString::fromStdString(console.drain()).trimmed().split(QLatin1Char('\n'));

    const QStringList lines = readLines(path);
    ASSERT_EQ(lines.size(), 5) << lines.join(QLatin1Char('\n')).toStdString();
    // Compared whole, stamps and thread numbers included: both outputs must format the same
    // record, not each take its own time.
    EXPECT_EQ(consoleLines, lines);
    const char* severities[] = {"DBG", "INF", "WRN", "ERR", "UNK"};
    const char* messages[] = {"first 1", "There is already an instance of Rigwright running. Redirecting...", "third",
                              "fourth", "odd severity"};
    for (int i = 0; i < lines.size(); ++i) {
        const auto match = linePattern.match(lines[i]);
        ASSERT_TRUE(match.hasMatch()) << lines[i].toStdString();
        EXPECT_EQ(match.captured(3), QLatin1String(severities[i]));
        EXPECT_EQ(match.captured(4), QLatin1String(messages[i]));
    }
    // The stamp is the local time of the record.
    const QDateTime stamp =
        QDateTime::fromString(linePattern.match(lines[0]).captured(1).left(19), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // The first 19 characters leave out the fraction of a second. A minute of tolerance allows for
    // a slow run, yet a stamp in UTC would be hours off in most time zones.
    EXPECT_LE(std::abs(stamp.secsTo(QDateTime::currentDateTime())), 60);
}

TEST_F(LogTest, threadsAreToldApartAndMultiLineMessagesAreKept)
{
    const QString path = dir_.filePath(QStringLiteral("run.log"));
    setupFileLogging(QFile::encodeName(dir_.path()).toStdString(), QFile::encodeName(path).toStdString());
    TAMSOR_LOG(info) << "main";
    // Joined at once, so the worker's record is sure to come between the two of the main thread.
    std::thread([] { TAMSOR_LOG(info) << "worker"; }).join();
    TAMSOR_LOG(info) << "two\nlines";
    shutdownLogging();

    const QStringList lines = readLines(path);
    // Three records make four lines: the line feed in the last message is written as it is, and
    // what follows it has no prefix.
    ASSERT_EQ(lines.size(), 4);
    const QString mainThread = linePattern.match(lines[0]).captured(2);
    EXPECT_NE(linePattern.match(lines[1]).captured(2), mainThread);
    EXPECT_EQ(linePattern.match(lines[2]).captured(2), mainThread);
    EXPECT_EQ(linePattern.match(lines[2]).captured(4), QLatin1String("two"));
    EXPECT_EQ(lines[3], QLatin1String("lines"));
}

TEST_F(LogTest, recordsAfterShutdownReachNoOutput)
{
    const QString path = dir_.filePath(QStringLiteral("run.log"));
    setupFileLogging(QFile::encodeName(dir_.path()).toStdString(), QFile::encodeName(path).toStdString());
    TAMSOR_LOG(info) << "kept";
    shutdownLogging();
    // Shutdown also clears the shared pointers to the outputs, which other tests use to tell
    // whether a file output exists.
    EXPECT_FALSE(consoleSink);
    EXPECT_FALSE(fileSink);
    TAMSOR_LOG(info) << "lost";
    EXPECT_EQ(readLines(path).size(), 1);
}

TEST_F(LogTest, fullFileIsRotatedUnderANumberedNameAndNothingIsLost)
{
    const QString path = dir_.filePath(QStringLiteral("Rigwright_20260227_140311.log"));
    // A line takes about 145 bytes: 51 of prefix, the number, a space, 90 of filler and the line
    // feed. Forty of them come to some 5,800 bytes, far more than one file of 1000 may hold.
    setupFileLogging(QFile::encodeName(dir_.path()).toStdString(), QFile::encodeName(path).toStdString(), 1000);
    const std::string filler(90, 'x');
    for (int i = 0; i < 40; ++i)
        TAMSOR_LOG(info) << i << " " << filler;
    shutdownLogging();

    const QStringList files = logFiles(QDir(dir_.path()));
    EXPECT_TRUE(files.contains(QStringLiteral("Rigwright_20260227_140311.log")));
    EXPECT_TRUE(files.contains(QStringLiteral("Rigwright_20260227_140311.0.log")));
    int records = 0;
    for (const QString& file : files) {
        // The 200 bytes of slack are more than one whole line, so a file may run over the limit by
        // a single record but not by two.
        EXPECT_LE(QFileInfo(dir_.filePath(file)).size(), 1000 + 200);
        records += static_cast<int>(readLines(dir_.filePath(file)).size());
    }
    EXPECT_EQ(records, 40);
}

TEST_F(LogTest, collectorKeepsTheNewestFilesUpToTheLimit)
{
    // 25 files of earlier runs, oldest first by modification time.
    QDir dir(dir_.path());
    // Two days back, so that even the newest of these files, 24 minutes later, is clearly older
    // than the one this run writes.
    const QDateTime base = QDateTime::currentDateTime().addDays(-2);
    for (int i = 0; i < 25; ++i) {
        // Numbers are padded to two digits, so the order by name is also the order by age.
        QFile old(dir.filePath(QStringLiteral("Old_%1.log").arg(i, 2, 10, QLatin1Char('0'))));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old\n");
        old.flush(); // or closing would stamp the file again
        old.setFileTime(base.addSecs(i * 60), QFileDevice::FileModificationTime);
    }
    const QString path = dir.filePath(QStringLiteral("New_20260227_140311.log"));
    setupFileLogging(QFile::encodeName(dir.path()).toStdString(), QFile::encodeName(path).toStdString());
    TAMSOR_LOG(info) << "this run";
    shutdownLogging();

    const QStringList files = dir.entryList(QDir::Files, QDir::Name);
    // The 25 old files and the new one make 26. Six have to go to get down to 20, which are Old_00
    // to Old_05, so Old_06 is the oldest one left.
    EXPECT_EQ(files.size(), 20);
    EXPECT_TRUE(files.contains(QStringLiteral("New_20260227_140311.log")));
    EXPECT_FALSE(files.contains(QStringLiteral("Old_00.log")));
    EXPECT_FALSE(files.contains(QStringLiteral("Old_05.log")));
    EXPECT_TRUE(files.contains(QStringLiteral("Old_06.log")));
}

TEST_F(LogTest, logFileNameKeepsOnlyLettersAndDigits)
{
    const QDateTime start(QDate(2026, 2, 27), QTime(14, 3, 11));
    EXPECT_EQ(logFileName(QStringLiteral("My App 2"), start), QLatin1String("MyApp2_20260227_140311.log"));
    EXPECT_EQ(logFileName(QStringLiteral("Rigwright"), start), QLatin1String("Rigwright_20260227_140311.log"));
    // Only ASCII letters count: the accented letter is dropped along with the hyphen and the
    // underscore.
    EXPECT_EQ(logFileName(QStringLiteral("Ré-gis_ter"), start), QLatin1String("Rgister_20260227_140311.log"));
}

TEST_F(LogTest, setupWritesTheReadmeAndLogsIntoTheLogsFolder)
{
    // Neither this folder nor its parent exists yet, so setup has to create the whole path down to
    // the logs folder.
    const QString data = dir_.filePath(QStringLiteral("data/\u00e9l\u00e8ve")); // a user name outside ASCII
    const QDateTime start(QDate(2026, 2, 27), QTime(14, 3, 11));
    const QString path = setupLogFiles(data, QStringLiteral("Rigwright"), start);
    EXPECT_EQ(path, QDir(data).absoluteFilePath(QStringLiteral("logs/Rigwright_20260227_140311.log")));
    TAMSOR_LOG(info) << "hello";
    shutdownLogging();

    EXPECT_EQ(
        readLines(QDir(data).filePath(QStringLiteral("logs/00_README.txt"))),
        QStringList{QStringLiteral("WARNING: Do not put files in this directory. Log files are rotated automatically "
                                   "and will be automatically deleted.")});
    const QStringList lines = readLines(path);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].endsWith(QLatin1String("[INF]    hello")));
}

TEST_F(LogTest, defaultLocationIsThePerUserDataFolder)
{
    // A null result means the variable was not set, which differs from set but empty. The restore
    // below depends on this to choose between unsetting it and writing the old value back.
    const QByteArray previous = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir_.path()));
    // Qt builds the per-user data path from the organisation and application names, which is where
    // the two folders in the expected path come from.
    QCoreApplication::setOrganizationName(QStringLiteral("Kestrune"));
    QCoreApplication::setApplicationName(QStringLiteral("Rigwright"));
    const QString path = setupLogFiles(QStringLiteral("Rigwright"), QDateTime(QDate(2026, 2, 27), QTime(14, 3, 11)));
    if (previous.isNull())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", previous);
    EXPECT_EQ(
        path,
        QDir(dir_.path()).absoluteFilePath(QStringLiteral("Kestrune/Rigwright/logs/Rigwright_20260227_140311.log")));
}

TEST_F(LogTest, unwritableFolderGivesOneWarningOnTheConsoleAndNoFile)
{
    // A plain file where a folder should be: no user, not even root, can create "logs" in it.
    const QString blocker = dir_.filePath(QStringLiteral("blocker"));
    {
        QFile file(blocker);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    ConsoleCapture console;
    // An empty path is how setup reports failure; it does not throw, and console logging carries
    // on.
    EXPECT_TRUE(setupLogFiles(blocker, QStringLiteral("Rigwright"), QDateTime::currentDateTime()).isEmpty());
    EXPECT_FALSE(fileSink);
    TAMSOR_LOG(info) << "the program goes on";
    const QStringList lines = QString::fromStdString(console.drain()).trimmed().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].endsWith(QLatin1String("[WRN]    Could not create logs directory")));
    EXPECT_TRUE(lines[1].endsWith(QLatin1String("the program goes on")));
}

TEST_F(LogTest, unwritableReadmeGivesOneWarningAndNoFile)
{
    // A folder in place of the read-me cannot be opened for writing.
    ASSERT_TRUE(QDir(dir_.path()).mkpath(QStringLiteral("logs/00_README.txt")));
    // Starts after the obstacle is in place and before setup, so that the warning setup logs is
    // captured.
    ConsoleCapture console;
    EXPECT_TRUE(setupLogFiles(dir_.path(), QStringLiteral("Rigwright"), QDateTime::currentDateTime()).isEmpty());
    EXPECT_FALSE(fileSink);
    const QStringList lines = QString::fromStdString(console.drain()).trimmed().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].endsWith(QLatin1String("[WRN]    No write access to logs directory")));
}

// A program that logs from several threads and leaves without shutting logging
// down must neither crash on the way out nor lose what is still queued: both
// outputs are drained at exit. Repeated, as a race at exit shows only now and then.
// Each run is a fresh process (death tests re-run this test up to EXPECT_EXIT),
// which finds the parent's folder in the environment.
TEST(LogExitTest, exitWithoutShutdownDrainsBothOutputsEveryTime)
{
    // In this style the child starts the test program anew and runs this test from the top, so the
    // code before EXPECT_EXIT runs in both processes.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    constexpr const char* folderVariable = "RIGWRIGHT_LOG_EXIT_TEST_DIR";
    std::unique_ptr<QTemporaryDir> owned;
    QString folder = qEnvironmentVariable(folderVariable);
    // Only the parent finds the variable empty and owns the folder. A child uses the folder it is
    // told about and has no owner object, so it cannot delete the folder while the parent still
    // needs it.
    if (folder.isEmpty()) {
        owned = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(owned->isValid());
        folder = owned->path();
        qputenv(folderVariable, QFile::encodeName(folder));
    }
    constexpr int threads = 4;
    constexpr int linesPerThread = 50;
    // A child meant for a later run passes over the earlier EXPECT_EXIT statements but still makes
    // the checks after them. Those find the files of the earlier runs because parent and children
    // share one folder.
    for (int run = 0; run < 10; ++run) {
        // A folder per run: the file output's collector counts the files of its folder.
        const QString runFolder = QDir(folder).filePath(QStringLiteral("run_%1").arg(run));
        ASSERT_TRUE(QDir().mkpath(runFolder));
        const QString path = QDir(runFolder).filePath(QStringLiteral("exit.log"));
        // Two things are checked in the child: that it exits with code 0, and that its standard
        // error contains the last message, which shows that the console output was drained. The
        // file is checked afterwards in the parent.
        EXPECT_EXIT(
            {
                setupFileLogging(QFile::encodeName(runFolder).toStdString(), QFile::encodeName(path).toStdString());
                std::vector<std::thread> workers;
                for (int t = 0; t < threads; ++t) {
                    workers.emplace_back([t] {
                        for (int n = 0; n < linesPerThread; ++n)
                            TAMSOR_LOG(info) << "worker " << t << " line " << n;
                    });
                }
                for (std::thread& worker : workers)
                    worker.join();
                TAMSOR_LOG(warning) << "last words";
                std::exit(0);
            },
            ::testing::ExitedWithCode(0), "last words");
        const QStringList lines = readLines(path);
        // Four workers with 50 lines each and the final warning make 201. The order among workers
        // is open, but the warning is logged after they are joined and so must be the last line.
        ASSERT_EQ(lines.size(), threads * linesPerThread + 1) << "run " << run;
        EXPECT_TRUE(lines.last().endsWith(QLatin1String("[WRN]    last words"))) << "run " << run;
    }
    // The folder goes away with its owner, so a repeat of the test in this process must not find
    // its name here.
    qunsetenv(folderVariable);
}

} // namespace
} // namespace tamsor
