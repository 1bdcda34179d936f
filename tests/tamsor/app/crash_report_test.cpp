/*
 * Follows a crash report from the crash, through the database on disk, to the dialog that uploads
 * or saves it. One test runs this same program as a child that crashes; the others lay out report
 * files by hand and let the dialog offer them. Uploads go to a small HTTP server inside the test,
 * which shares the event loop with the dialog, so a test clicks and then waits for a state with
 * waitFor. Answers to message boxes are arranged before the click that brings the box up.
 */
#include "tamsor/app/app_test_support.h"

#include "app/crash_report_client.h"
#include "app/crash_report_database.h"
#include "app/crash_reporter_dialog.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUuid>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

#include <zlib.h>

#include <gtest/gtest.h>

#include <csignal>

#include <sys/stat.h>

namespace {

using rw::test::HttpResponse;
using rw::test::HttpTestServer;
using tamsor::CrashReporterDialog;

// Processes events until the predicate holds or the time is up. The predicate is asked many times,
// so it must not change anything. The last call after the loop counts a condition that came true
// in the final round of events; a timeout returns false and lets the test fail instead of hang.
template <typename Predicate>
bool waitFor(Predicate done, int timeoutMs = 5000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// Creates missing folders on the way and replaces an existing file. The path comes back so that a
// caller can go on with the file just written.
QString writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    return path;
}

// A database with reports made at the given ages (seconds), each with the attachments named.
struct Reports
{
    QTemporaryDir dir;
    // A folder below the temporary one, absent until the first report is added.
    QString path() const { return dir.path() + "/crashpad"; }
    QStringList ids;

    // Lays out a report as the crash handler would leave it: a dump named by a fresh id in
    // "pending", and its attachments in a folder of the same id. The age is set through the dump's
    // modification time: add(600) makes a report that looks ten minutes old.
    QString add(int ageSeconds, const QStringList& attachments = {"Rigwright_20260101_120000.log"})
    {
        tamsor::prepareCrashReportDatabase(path());
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        const QString dump =
            writeFile(path() + "/pending/" + id + ".dmp", "report: " + id.toLatin1() + "\nsignal: 11\n");
        QFile file(dump);
        // Setting a file time needs an open file. ReadWrite keeps the contents, whereas WriteOnly
        // would empty the dump. The time is set after the contents are written, since writing
        // would move it to now.
        file.open(QIODevice::ReadWrite);
        file.setFileTime(QDateTime::currentDateTime().addSecs(-ageSeconds), QFileDevice::FileModificationTime);
        for (const QString& name : attachments)
            writeFile(path() + "/attachments/" + id + "/" + name, "log of " + id.toLatin1());
        ids << id;
        return id;
    }

    // Reads the folder and not the list of added ids, so it shows what the dialog has deleted.
    // Cutting the four characters of ".dmp" leaves the id.
    QStringList pending() const
    {
        QStringList names = QDir(path() + "/pending").entryList({"*.dmp"}, QDir::Files);
        for (QString& name : names)
            name.chop(4);
        return names;
    }
};

TEST(CrashHandler, aCrashingChildLeavesOneReportWithItsLog)
{
    if (!tamsor::crashHandlingAvailable())
        GTEST_SKIP() << "sanitizer builds keep their own handlers";
    QTemporaryDir home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Gives the child configuration, data and runtime folders of its own, so that its report and
    // log can be found and the user's own files stay out of it. Access for the owner alone is what
    // the XDG rules ask of the runtime folder.
    for (const char* name : {"XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME"}) {
        QDir().mkpath(home.filePath(name));
        QFile::setPermissions(home.filePath(name),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        environment.insert(name, home.filePath(name));
    }
    QProcess child;
    child.setProcessEnvironment(environment);
    // Starts this test program again; the argument makes it crash instead of running the tests.
    child.start(QCoreApplication::applicationFilePath(), {"--crash-child"});
    ASSERT_TRUE(child.waitForFinished(30000));
    // The handler must let the process die of its signal. Writing the report and then exiting in
    // the ordinary way would give NormalExit.
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);

    const QString database = home.filePath("XDG_DATA_HOME") + "/Kestrune/Rigwright/crashpad";
    EXPECT_EQ(QFileInfo(database).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);
    // Hidden files are listed too, so a leftover whose name begins with a dot would also break the
    // count of one.
    const QStringList dumps = QDir(database + "/pending").entryList(QDir::Files | QDir::Hidden);
    ASSERT_EQ(dumps.size(), 1) << dumps.join(", ").toStdString();
    const QString id = QFileInfo(dumps[0]).completeBaseName();
    QFile dump(database + "/pending/" + dumps[0]);
    ASSERT_TRUE(dump.open(QIODevice::ReadOnly));
    const QByteArray text = dump.readAll();
    // The line end belongs to the pattern: without it, signal 11 would also match a number such as
    // 110.
    EXPECT_TRUE(text.contains("signal: " + QByteArray::number(SIGSEGV) + "\n"));
    EXPECT_TRUE(text.contains("channel: stable\n"));
    EXPECT_TRUE(text.contains("revision: "));
    EXPECT_TRUE(text.contains("backtrace:\n"));
    EXPECT_TRUE(text.contains("maps:\n"));

    const QStringList logs = QDir(home.filePath("XDG_DATA_HOME") + "/Kestrune/Rigwright/logs").entryList({"*.log"});
    ASSERT_EQ(logs.size(), 1);
    const QString linked = database + "/attachments/" + id + "/" + logs[0];
    struct stat original
    {
    }, link{};
    ASSERT_EQ(
        ::stat(QFile::encodeName(home.filePath("XDG_DATA_HOME") + "/Kestrune/Rigwright/logs/" + logs[0]), &original),
        0);
    ASSERT_EQ(::stat(QFile::encodeName(linked), &link), 0) << linked.toStdString();
    // Two paths with the same inode number on one file system are two names of one file. What is
    // written to the log after the link was made can therefore be read under both.
    EXPECT_EQ(original.st_ino, link.st_ino) << "the log is hard-linked, not copied";

    // The next start offers exactly that report.
    CrashReporterDialog* dialog = tamsor::showPendingCrashReport(database, "rigwright@0.4.7", nullptr, QUrl());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->report().id, id);
    EXPECT_EQ(dialog->logFile(), linked);
    dialog->close();
}

TEST(CrashReports, newestPendingReportIsOfferedAndTheOthersDeleted)
{
    // The reports are added out of order of age, at 3000, 10 and 600 seconds, so neither the first
    // nor the last one added is the right answer.
    Reports reports;
    const QString oldest = reports.add(3000);
    const QString newest = reports.add(10);
    const QString middle = reports.add(600, {"a.log", "b.log"});
    CrashReporterDialog* dialog = tamsor::showPendingCrashReport(reports.path(), "rigwright@0.4.7", nullptr, QUrl());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->report().id, newest);
    // The older reports are gone as soon as the dialog is offered, before the user has chosen
    // anything.
    EXPECT_EQ(reports.pending(), QStringList{newest});
    EXPECT_FALSE(QDir(reports.path() + "/attachments/" + oldest).exists());
    EXPECT_FALSE(QDir(reports.path() + "/attachments/" + middle).exists());
    EXPECT_TRUE(dialog->logFile().endsWith("/attachments/" + newest + "/Rigwright_20260101_120000.log"));
    EXPECT_EQ(dialog->uploadButton(), nullptr) << "no service configured: no upload";
    dialog->close();
    EXPECT_EQ(reports.pending(), QStringList{newest}) << "closing the window deletes nothing";

    // Nothing was added here, so not even the database folder exists; that must yield no dialog,
    // not an error.
    Reports none;
    EXPECT_EQ(tamsor::showPendingCrashReport(none.path(), "rigwright@0.4.7", nullptr, QUrl()), nullptr);
}

// Offers a fresh report in a dialog whose service address points to the test's own server. offer()
// keeps the id of the newest report; when a test calls it again, the report from the earlier call
// is deleted as the older one. Unless a test sets another responder, the server accepts every
// upload.
class CrashUpload : public testing::Test
{
protected:
    CrashReporterDialog* offer(const QStringList& attachments = {"Rigwright_20260101_120000.log"})
    {
        id = reports.add(5, attachments);
        return tamsor::showPendingCrashReport(reports.path(), "rigwright@0.4.7", nullptr,
                                              QUrl(server.baseUrl() + "/api/123456/minidump?sentry_key=abc"));
    }

    Reports reports;
    QString id;
    HttpTestServer server{[](const auto&) { return HttpResponse{200, "{}"}; }};
};

TEST_F(CrashUpload, formCarriesSixPartsInOrder)
{
    CrashReporterDialog* dialog = offer();
    ASSERT_NE(dialog, nullptr);
    ASSERT_NE(dialog->uploadButton(), nullptr);
    EXPECT_EQ(dialog->uploadButton()->text(), "Upload Report");
    dialog->findChild<QLineEdit*>("email")->setText("user@example.com");
    // Must stand before the click: the box appears while events are processed and would otherwise
    // wait for a user. The value is filled in once the box has been answered.
    const auto box = rw::test::answerNextMessageBox(QMessageBox::Ok);
    dialog->uploadButton()->click();
    ASSERT_TRUE(waitFor([&] { return box->has_value(); }));
    EXPECT_EQ((*box)->title, "Report Sent");
    EXPECT_EQ((*box)->text, "Thank you, your report has been successfully submitted");

    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests()[0].method, "POST");
    EXPECT_EQ(server.requests()[0].path, "/api/123456/minidump?sentry_key=abc");
    const QList<rw::test::FormPart> parts = rw::test::parseMultipart(server.requests()[0]);
    QList<QByteArray> names;
    for (const auto& part : parts)
        names << part.name;
    // The order is compared as well as the names, and the checks below go by position.
    EXPECT_EQ(names, (QList<QByteArray>{"upload_file_minidump", "console_log", "sentry[release]", "revision", "email",
                                        "details"}));
    ASSERT_EQ(parts.size(), 6);
    // The dump is compressed like the log but keeps its plain ".dmp" name and type, while the
    // log's name gains ".gz".
    EXPECT_EQ(parts[0].filename, id.toLatin1() + ".dmp");
    EXPECT_EQ(parts[0].contentType, "application/x-dmp");
    EXPECT_EQ(rw::test::gunzip(parts[0].body), "report: " + id.toLatin1() + "\nsignal: 11\n");
    EXPECT_EQ(parts[1].filename, "Rigwright_20260101_120000.log.gz");
    EXPECT_EQ(parts[1].contentType, "application/gzip");
    EXPECT_EQ(rw::test::gunzip(parts[1].body), "log of " + id.toLatin1());
    EXPECT_EQ(parts[2].body, "rigwright@0.4.7");
    EXPECT_EQ(parts[3].body.size(), 40);
    EXPECT_EQ(parts[4].body, "user@example.com");
    // No details were typed; the part is sent all the same, with an empty body.
    EXPECT_EQ(parts[5].body, "");
    // The deletion may come after the box has been answered, so it is waited for.
    EXPECT_TRUE(waitFor([&] { return reports.pending().isEmpty(); })) << "a sent report is deleted";
}

TEST_F(CrashUpload, twoAttachmentsSendNoLogAndAnEmptyEmailIsStillSent)
{
    CrashReporterDialog* dialog = offer({"a.log", "b.log"});
    ASSERT_NE(dialog, nullptr);
    // With one attachment that file is the log; with two there is no telling which, so none is
    // taken.
    EXPECT_TRUE(dialog->logFile().isEmpty());
    const auto box = rw::test::answerNextMessageBox(QMessageBox::Ok);
    dialog->uploadButton()->click();
    ASSERT_TRUE(waitFor([&] { return box->has_value(); }));
    // value(0) yields an empty request if none arrived, so the comparison below fails instead of
    // reading out of range.
    const QList<rw::test::FormPart> parts = rw::test::parseMultipart(server.requests().value(0));
    QList<QByteArray> names;
    for (const auto& part : parts)
        names << part.name;
    EXPECT_EQ(names, (QList<QByteArray>{"upload_file_minidump", "sentry[release]", "revision", "email", "details"}));
    // Without the log part everything after the dump moves up by one: the e-mail is at index 3
    // here and at 4 in the full form.
    EXPECT_EQ(parts.value(3).body, "");
}

TEST_F(CrashUpload, aFailedUploadShowsTheReplyAndCanBeSentAgain)
{
    server.setResponder([](const auto&) { return HttpResponse{500, "project over quota", "text/plain"}; });
    CrashReporterDialog* dialog = offer();
    ASSERT_NE(dialog, nullptr);
    // Turns null if the dialog is deleted, so that the wait below ends in a failure and does not
    // touch a dead object.
    QPointer<CrashReporterDialog> alive(dialog);
    const auto box = rw::test::answerNextMessageBox(QMessageBox::Ok);
    dialog->uploadButton()->click();
    // No events have been processed since the click, so the reply cannot have been handled yet and
    // the dialog must still be locked.
    EXPECT_FALSE(dialog->isEnabled()) << "disabled while sending";
    ASSERT_TRUE(waitFor([&] { return box->has_value(); }));
    EXPECT_EQ((*box)->title, "Error Sending Report");
    // The server's own words close the details, after whatever the network layer reports about
    // status 500.
    EXPECT_TRUE((*box)->detailedText.endsWith(": project over quota")) << (*box)->detailedText.toStdString();
    ASSERT_TRUE(waitFor([&] { return alive && dialog->isEnabled(); }));
    EXPECT_EQ(dialog->uploadButton()->text(), "Send Report");
    // The report has to survive a failed upload, or there would be nothing left to send again.
    EXPECT_EQ(reports.pending(), QStringList{id});

    server.setResponder([](const auto&) { return HttpResponse{200, "{}"}; });
    const auto sent = rw::test::answerNextMessageBox(QMessageBox::Ok);
    dialog->uploadButton()->click();
    ASSERT_TRUE(waitFor([&] { return sent->has_value(); }));
    // The failed attempt and the repeated one; the server has kept both.
    EXPECT_EQ(server.requests().size(), 2);
    EXPECT_EQ(rw::test::parseMultipart(server.requests()[1]).size(), 6) << "the whole form again";
}

// A service that never answers, or keeps an upload going for ever, cannot keep
// the dialog disabled: the upload fails at its limit and says which.
TEST_F(CrashUpload, anUploadWithoutAnEndFailsAtItsLimitWithTheReason)
{
    using std::chrono::milliseconds;
    struct Case
    {
        const char* what;
        milliseconds silence;
        milliseconds deadline;
        const char* reason;
    };
    // In each case one limit is 300 ms and the other ten minutes, far beyond the 5 s that waitFor
    // allows. The failure can thus come from the short limit alone, and the reason must name it.
    const Case cases[] = {
        {"silence", milliseconds(300), std::chrono::minutes(10), "no answer for 0.3 s: "},
        {"deadline", std::chrono::minutes(10), milliseconds(300), "timed out after 0.3 s: "},
    };
    server.setResponder([](const auto&) { return std::nullopt; });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CrashReporterDialog* dialog = offer();
        ASSERT_NE(dialog, nullptr);
        QPointer<CrashReporterDialog> alive(dialog);
        // Both limits are set before the click, which starts the upload they apply to.
        dialog->transferTimeout = c.silence;
        dialog->uploadDeadline = c.deadline;
        const auto box = rw::test::answerNextMessageBox(QMessageBox::Ok);
        dialog->uploadButton()->click();
        EXPECT_FALSE(dialog->isEnabled());
        ASSERT_TRUE(waitFor([&] { return box->has_value(); }));
        EXPECT_EQ((*box)->title, "Error Sending Report");
        EXPECT_TRUE((*box)->detailedText.startsWith(c.reason)) << (*box)->detailedText.toStdString();
        ASSERT_TRUE(waitFor([&] { return alive && dialog->isEnabled(); }));
        // Each round offers a new report, and offering it removed the one left by the round
        // before; so one id remains, that of this round.
        EXPECT_EQ(reports.pending(), QStringList{id});
        dialog->close();
    }
}

TEST_F(CrashUpload, saveWritesAZipOfReportAndLogAndDeletesTheReport)
{
    QTemporaryDir target;
    CrashReporterDialog* dialog = offer();
    ASSERT_NE(dialog, nullptr);
    // An empty path stands for a cancelled prompt. No answer to a message box is arranged, as
    // cancelling should bring none up.
    dialog->chooseArchivePath = [](QWidget*) { return QString(); };
    dialog->findChild<QDialogButtonBox*>("buttons")->button(QDialogButtonBox::Save)->click();
    EXPECT_EQ(reports.pending(), QStringList{id}) << "cancelling the file prompt changes nothing";
    EXPECT_TRUE(dialog->isVisible());

    const QString archive = target.filePath("crash_report.zip");
    dialog->chooseArchivePath = [&](QWidget*) { return archive; };
    const auto box = rw::test::answerNextMessageBox(QMessageBox::Ok);
    dialog->findChild<QDialogButtonBox*>("buttons")->button(QDialogButtonBox::Save)->click();
    // Checked without waiting, unlike after an upload: saving shows its box and has it answered
    // before click() returns.
    ASSERT_TRUE(box->has_value());
    EXPECT_TRUE((*box)->text.contains("mailto:"));
    EXPECT_TRUE(reports.pending().isEmpty());

    QuaZip zip(archive);
    ASSERT_TRUE(zip.open(QuaZip::mdUnzip));
    // The entries are bare file names without the database's folders, the dump first.
    EXPECT_EQ(zip.getFileNameList(), (QStringList{id + ".dmp", "Rigwright_20260101_120000.log"}));
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        QuaZipFileInfo64 info;
        zip.getCurrentFileInfo(&info);
        // The entries must be deflated; a zip may also hold files uncompressed, and they would
        // unpack just as well.
        EXPECT_EQ(info.method, Z_DEFLATED) << info.name.toStdString();
    }
    EXPECT_TRUE(server.requests().isEmpty()) << "saving sends nothing";
}

// The file prompt of Save Report: a bare name is a ".zip", as the only filter says. Before, the
// archive was written under the bare name.
TEST_F(CrashUpload, aReportSavedUnderABareNameIsAZip)
{
    QTemporaryDir target;
    CrashReporterDialog* dialog = offer();
    ASSERT_NE(dialog, nullptr);
    QString proposed;
    // Queued before the prompt opens, because chooseArchivePath returns only when the prompt is
    // closed. The timer fires in the prompt's own event loop, while the captured locals are still
    // alive.
    QTimer::singleShot(0, [&] {
        auto* files = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(files, nullptr);
        // The object name that Qt's own file dialog gives to its name field; a native dialog would
        // offer no such widget.
        auto* name = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        proposed = name->text();
        name->setText(target.filePath("report"));
        // accept() is protected in QFileDialog but public in QDialog. The cast makes the call
        // possible, and as the method is virtual the file dialog's own version still runs.
        static_cast<QDialog*>(files)->accept();
    });
    EXPECT_EQ(dialog->chooseArchivePath(nullptr), target.filePath("report.zip"));
    EXPECT_EQ(proposed, "crash_report.zip");
    dialog->close();
}

TEST(CrashReports, gzipIsOneStandardMember)
{
    QByteArray data;
    // Repeatable text that is not one long run of the same byte: it begins "0 919 838 ".
    for (int i = 0; i < 20000; ++i)
        data += QByteArray::number(i * 7919 % 1000) + ' ';
    const QByteArray compressed = tamsor::gzipCompress(data);
    // A gzip member has a header of at least 10 bytes and a trailer of 8, which makes 18 before
    // any data.
    ASSERT_GE(compressed.size(), 18);
    EXPECT_EQ(uchar(compressed[0]), 0x1f);
    EXPECT_EQ(uchar(compressed[1]), 0x8b);
    EXPECT_EQ(compressed.mid(4, 4), QByteArray(4, '\0')) << "modification time 0";
    // Byte 3 holds the flags for optional header fields. With none set the compressed data starts
    // right after the tenth byte.
    EXPECT_EQ(compressed[3], '\0') << "no name, no comment";
    EXPECT_EQ(rw::test::gunzip(compressed), data);
    EXPECT_EQ(rw::test::gunzip(tamsor::gzipCompress({})), QByteArray());
}

} // namespace
