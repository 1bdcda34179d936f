// Recovery after a run that did not end: a child run of this program opens a
// cell, edits it, autosaves and is killed; the start-up that follows in the
// same private folders offers the leftover and restores the edit.

#include "editor/app/saved_cells.h"

#include "app/application.h"
#include "app/preference_values.h"
#include "app/main_window.h"
#include "app/primary_startup.h"
#include "cell/link.h"
#include "cell/project.h"
#include "cell/tree_queries.h"
#include "cell/world.h"
#include "document/document.h"
#include "preferences/preferences.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QSettings>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <functional>

#include <signal.h>

namespace {

// Plays one scenario across two processes. The outer test starts this same program again, filtered
// to the disabled child test, and hands it a cell path in this variable and its own HOME as the
// shared folder, so that both look at one autosave folder. The child prints a line once its
// snapshot has content, and that line tells the outer test to kill it. The outer test then runs
// the start-up in its own process, answers the recovery question from a timer and compares the
// restored cell with the leftover file.
constexpr char recoveryCellVariable[] = "RIGWRIGHT_TEST_RECOVERY_CELL";

// The condition is asked once more after the loop, so a result that arrives in the last slice
// still counts. A condition that is never true turns the call into a plain wait that keeps events
// flowing.
bool recoveryWaitFor(const std::function<bool()>& done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// A window without a document gives null here, so callers can poll windows that are still loading.
editor::urdf::Link* recoveryLink(const editor::Document* document, const char* name)
{
    return document ? editor::urdf::findLinkByName(document->project()->world(), name) : nullptr;
}

// Run only as the child of the test below, which kills it.
TEST(AutosaveRecoveryChild, DISABLED_editsItsCellAutosavesAndWaitsToBeKilled)
{
    const QString cell = qEnvironmentVariable(recoveryCellVariable);
    // Fails at once when the disabled test is started by hand without the outer test, which sets
    // the variable.
    ASSERT_FALSE(cell.isEmpty());
    // Never deleted: the run ends by SIGKILL.
    auto* window = new editor::MainWindow;
    bool opened = false;
    // A null document leaves the flag false, so a failed load shows up as the timeout below.
    window->openPath(cell, [&opened](editor::Document* document) { opened = document != nullptr; });
    ASSERT_TRUE(recoveryWaitFor([&] { return opened; }, 120000));
    editor::Document* document = window->document();
    editor::urdf::Link* link = recoveryLink(document, "panda_link3");
    ASSERT_NE(link, nullptr);
    // The new name is the mark the outer test searches for: the cell on disk still says
    // panda_link3, so only the autosave can supply it.
    document->renameElement(link, "recovered_link3");
    window->autosave();
    const QString file = window->autosaveFileName();
    ASSERT_FALSE(file.isEmpty());
    // The snapshot replaces the empty placeholder in one rename.
    ASSERT_TRUE(recoveryWaitFor([&] { return QFileInfo(file).size() > 0; }, 120000));
    std::printf("AUTOSAVED %s\n", qPrintable(file));
    // Stdout is a pipe here and therefore buffered. Without the flush the line would die with the
    // process and the outer test would wait in vain.
    std::fflush(stdout);
    recoveryWaitFor([] { return false; }, 120000);
    FAIL() << "was not killed";
}

TEST(AutosaveRecovery, aRunKilledAfterItsAutosaveIsOfferedAtTheNextStartAndRestoresTheEdit)
{
    const QString folder = editor::MainWindow::autosaveFolder();
    // A file already present would be offered too and would break the count of exactly one
    // leftover further down.
    ASSERT_TRUE(QDir(folder).isEmpty() || !QDir(folder).exists()) << "a leftover of another test";

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The program's main has pointed HOME at this run's private folder, and the child's main takes
    // over the folder named here. Otherwise the child would autosave where this test does not
    // look.
    environment.insert(QStringLiteral("RIGWRIGHT_TEST_SHARED_HOME"), qEnvironmentVariable("HOME"));
    environment.insert(QString::fromLatin1(recoveryCellVariable), editor::testing::savedPandaCells().archive);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_also_run_disabled_tests"),
                                                          QStringLiteral("--gtest_filter=AutosaveRecoveryChild.*")});
    ASSERT_TRUE(child.waitForStarted());
    QByteArray output;
    QDeadlineTimer deadline(180000);
    // Ends on the marker, on the child's early exit or at the deadline. The search covers all
    // output so far, so a marker split over two reads is still found.
    while (!output.contains("AUTOSAVED ") && child.state() == QProcess::Running && !deadline.hasExpired()) {
        child.waitForReadyRead(200);
        output += child.readAllStandardOutput();
    }
    // Kept for the assertion after the kill: a child that never autosaved must be stopped as well,
    // not left running behind a failed test.
    const bool autosaved = output.contains("AUTOSAVED ");
    if (child.state() == QProcess::Running)
        ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
    child.waitForFinished();
    ASSERT_TRUE(autosaved) << output.toStdString();
    // A crash exit means the child was ended by the signal. Had it returned by itself, an orderly
    // shutdown could have run and the scenario would be a different one.
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
    const QStringList left =
        QDir(folder).entryList({QStringLiteral("rigwright-autosave-*.kxmodel")}, QDir::Files | QDir::Hidden);
    ASSERT_EQ(left.size(), 1) << left.join(u' ').toStdString();
    const QString leftover = QDir(folder).filePath(left[0]);

    // The next start offers it; Yes opens the edited cell as never saved.
    QStringList offers;
    // A modal box holds up the call that opened it in a nested event loop, where this timer still
    // fires. It has to run before the start-up begins.
    QTimer answerer;
    answerer.setInterval(10);
    QObject::connect(&answerer, &QTimer::timeout, [&offers] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        // Only the recovery offer is taken up; any other question of the start-up is declined.
        const bool recovery = box->windowTitle() == QStringLiteral("Recover autosave files");
        if (recovery)
            offers << box->text();
        // A box that lacks the wanted button is rejected, so that no question can hold up the
        // start-up for good.
        if (QAbstractButton* button = box->button(recovery ? QMessageBox::Yes : QMessageBox::No))
            button->click();
        else
            box->reject();
    });
    answerer.start();
    auto& application = *qobject_cast<editor::Application*>(QCoreApplication::instance());
    std::unique_ptr<editor::MainWindow> window = editor::startPrimary(application, std::nullopt);
    editor::MainWindow* recovered = nullptr;
    // Searches every main window, because the restored cell need not be in the window that
    // startPrimary returns.
    EXPECT_TRUE(recoveryWaitFor(
        [&] {
            for (editor::MainWindow* shown : editor::Application::mainWindows())
                if (recoveryLink(shown->document(), "recovered_link3"))
                    recovered = shown;
            return recovered != nullptr;
        },
        120000));
    answerer.stop();
    ASSERT_EQ(offers.size(), 1);
    EXPECT_EQ(offers[0], QStringLiteral("Rigwright failed to exit successfully last time it "
                                        "was run. Would you like to recover 1 automatically saved file from last "
                                        "session?"));
    if (recovered) {
        EXPECT_EQ(recoveryLink(recovered->document(), "panda_link3"), nullptr);
        // Still unsaved, but under the name of the cell it was autosaved from, which the autosave
        // carries outside the cell: it holds the files an ordinary save of the cell writes.
        EXPECT_EQ(recovered->document()->displayName(), QStringLiteral("panda"));
        const auto autosaved = editor::testing::cellArchiveFiles(leftover);
        EXPECT_FALSE(autosaved.at(QStringLiteral("model.json")).contains("autosavedFrom"));
        // Saves the recovered project in the ordinary way and compares it file by file with the
        // autosave; an empty list means that no file differs.
        EXPECT_EQ(editor::testing::changedFiles(
                      editor::testing::normallySavedFiles(*recovered->document()->project(),
                                                          editor::saveOptions(editor::Preferences::instance())),
                      autosaved),
                  std::vector<std::string>{});
        // Without a serialiser the document is bound to no file, although it shows the name of its
        // cell.
        EXPECT_EQ(recovered->document()->serialiser(), nullptr);
        EXPECT_EQ(editor::MainWindow::recoveredAutosavePathOf(*recovered->document()), leftover);
        EXPECT_TRUE(QFile::exists(leftover)) << "kept until the cell is saved";
    }

    // Released before the loop: the list still contains this window, and deleting it there would
    // leave the pointer to delete it again.
    window.reset();
    for (editor::MainWindow* other : editor::Application::mainWindows())
        delete other;
    // Later tests use the same folders and would be offered this file at their own start-up.
    QFile::remove(leftover);
    application.settings()->clear();
}

} // namespace
