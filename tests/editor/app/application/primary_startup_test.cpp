// The primary instance's start-up up to the event loop, run in this process on
// the offscreen platform: units, the crash-report offer, the update prompt and
// check, and the preferences opener.

#include "editor/app/saved_cells.h"

#include "app/application.h"
#include "app/crash_report_database.h"
#include "app/crash_reporter_dialog.h"
#include "app/main_window.h"
#include "app/primary_startup.h"
#include "app/update_checker.h"
#include "viewtools/manipulator_toolbar.h"
#include "cell/project_serialiser.h"
#include "dialogs/preferences_dialog.h"
#include "document/document.h"
#include "preferences/preferences.h"
#include "preferences/preferences_page.h"
#include "units/units.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QSurfaceFormat>
#include <QTabWidget>
#include <QTcpServer>
#include <QTimer>
#include <QUndoCommand>
#include <QUndoStack>
#include <QUuid>

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>
#include <memory>
#include <optional>

namespace {

// Calls startPrimary inside the test process and checks both what it has done on return and what
// follows once events are processed. No event loop runs between the calls, so this wait is what
// delivers queued calls, timers and network traffic. The tests share one application object, so
// the fixture destroys the windows and clears both settings stores after each of them. Helpers
// watch from the side: an event filter records the order of showing, a local server counts update
// connections, and timers answer dialogs that block their caller.
bool startupWaitFor(const std::function<bool()>& done, int timeoutMs = 10000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// Relies on main having made an editor::Application before the tests run; for another type the
// cast would give null.
editor::Application& startupApplication()
{
    return *qobject_cast<editor::Application*>(QCoreApplication::instance());
}

// Records the order in which windows are shown.
class StartupShowRecorder : public QObject
{
public:
    // A filter on the application object sees the events of every widget, including windows that
    // do not exist yet.
    StartupShowRecorder() { qApp->installEventFilter(this); }
    ~StartupShowRecorder() override { qApp->removeEventFilter(this); }

    QStringList shown; // class names of the top-level widgets, in the order they showed

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The widget check has to come before the cast, since events for plain objects pass
        // through here too. The window check drops child widgets, which get show events of their
        // own.
        if (event->type() == QEvent::Show && watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow())
            shown.append(QString::fromLatin1(watched->metaObject()->className()));
        // False passes the event on; true would keep it from the widget.
        return false;
    }
};

// Every start-up test ends with no window and no dialog left.
class PrimaryStartup : public testing::Test
{
protected:
    void TearDown() override
    {
        // Comes first because the list below would still hold this window, and it would be deleted
        // twice.
        window.reset();
        // Their dialogs go with them.
        for (editor::MainWindow* window : editor::Application::mainWindows())
            delete window;
        tamsor::UpdateChecker::setDefaultEndpoint(QString());
        // The two stores hold different things: the first-run and prompt flags lie in the
        // organization's, the time of the last update check in the application's. Clearing both
        // lets each test begin as a first run.
        startupApplication().organizationSettings()->clear();
        startupApplication().settings()->clear();
    }

    // A member rather than a local, so that TearDown destroys the window even when a fatal
    // assertion leaves the test early.
    std::unique_ptr<editor::MainWindow> window;
};

TEST_F(PrimaryStartup, withoutAnArgumentANewUnsavedCellIsShown)
{
    window = editor::startPrimary(startupApplication(), std::nullopt);
    EXPECT_TRUE(window->isVisible());
    ASSERT_NE(window->document(), nullptr);
    EXPECT_EQ(window->document()->displayName(), "Unsaved");
    EXPECT_TRUE(window->windowTitle().startsWith("Unsaved")) << window->windowTitle().toStdString();
    EXPECT_EQ(editor::Application::mainWindows().size(), 1);
}

TEST_F(PrimaryStartup, aCellArgumentOpensInTheStartedWindow)
{
    const QString cell = editor::testing::savedPandaCells().directory;
    window = editor::startPrimary(startupApplication(), cell);
    // The call returns before the cell is loaded, so the document is awaited.
    ASSERT_TRUE(startupWaitFor([&] { return window->document() != nullptr; }, 60000));
    ASSERT_NE(window->document()->serialiser(), nullptr);
    EXPECT_EQ(QString::fromStdString(window->document()->serialiser()->filePath()), cell);
    EXPECT_EQ(editor::Application::mainWindows().size(), 1) << "no new cell beside it";
}

TEST_F(PrimaryStartup, unitsFollowThePreferencesBeforeTheWindowAndOnEveryChange)
{
    editor::Preferences& preferences = editor::Preferences::instance();
    preferences.setDistanceUnit(int(tamsor::LengthUnit::Metre));
    preferences.setAngleUnit(int(tamsor::AngleUnit::Radian));
    // Sets the global units to the opposite of the preferences, so that metres and radians after
    // the start can only come from startPrimary.
    tamsor::setLengthUnit(tamsor::LengthUnit::Millimetre);
    tamsor::setAngleUnit(tamsor::AngleUnit::Degree);

    window = editor::startPrimary(startupApplication(), std::nullopt);
    EXPECT_EQ(tamsor::lengthUnit(), tamsor::LengthUnit::Metre);
    EXPECT_EQ(tamsor::angleUnit(), tamsor::AngleUnit::Radian);
    // The default format affects only surfaces made after it is set, which is why the start-up has
    // to take care of it.
    EXPECT_EQ(QSurfaceFormat::defaultFormat().profile(), QSurfaceFormat::CoreProfile);
    EXPECT_EQ(QSurfaceFormat::defaultFormat().version(), qMakePair(3, 3));
    // With this attribute, closing would delete a window that the unique pointer still owns.
    EXPECT_FALSE(window->testAttribute(Qt::WA_DeleteOnClose)) << "main destroys the window";
    // The window's widgets were built in the preferred units: the 100 mm snap step reads 0.10 m.
    QDoubleSpinBox* snapDistance = window->manipulatorToolbar()->distanceInput();
    EXPECT_EQ(snapDistance->text(), "0.10m");

    // A listener that connects later (as every widget does) already reads the new units.
    std::optional<tamsor::LengthUnit> seen;
    // Slots run in the order they were connected, so the start-up's own listener has changed the
    // global unit before this one reads it. The optional stays empty if the signal never comes.
    QObject::connect(&preferences, &editor::Preferences::unitsChanged, window.get(),
                     [&seen] { seen = tamsor::lengthUnit(); });
    preferences.setDistanceUnit(int(tamsor::LengthUnit::Inch));
    // No events are processed since the change, so a queued connection would still show metres
    // here.
    EXPECT_EQ(tamsor::lengthUnit(), tamsor::LengthUnit::Inch) << "at once, not queued";
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(*seen, tamsor::LengthUnit::Inch);
    // 100 / 25.4 is about 3.937; the tolerance of 0.01 leaves room for a field that rounds to
    // 3.94.
    EXPECT_NEAR(snapDistance->value(), 100.0 / 25.4, 0.01) << "the toolbar refreshed in the new unit";
    preferences.setAngleUnit(int(tamsor::AngleUnit::Degree));
    EXPECT_EQ(tamsor::angleUnit(), tamsor::AngleUnit::Degree);
    // Leaves millimetres and degrees behind, as the preferences object outlives this test.
    preferences.setDistanceUnit(int(tamsor::LengthUnit::Millimetre));
}

TEST_F(PrimaryStartup, aPendingCrashReportIsOfferedBeforeTheWindowShows)
{
    const QString database = startupApplication().crashDatabasePath();
    ASSERT_FALSE(database.isEmpty());
    // Has to precede the dump, which is written into the pending folder of the database.
    ASSERT_TRUE(tamsor::prepareCrashReportDatabase(database));
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    QFile dump(database + "/pending/" + id + ".dmp");
    ASSERT_TRUE(dump.open(QIODevice::WriteOnly));
    dump.write("report: " + id.toLatin1() + "\nsignal: 11\n");
    // Closing flushes the dump, so the start-up finds the whole file.
    dump.close();

    StartupShowRecorder recorder;
    // Nothing here answers the crash dialog, so the call returns only if the start-up does not
    // wait for an answer.
    window = editor::startPrimary(startupApplication(), std::nullopt);
    const qsizetype offer = recorder.shown.indexOf("tamsor::CrashReporterDialog");
    const qsizetype main = recorder.shown.indexOf("editor::MainWindow");
    // A window that never showed has index -1, which would pass the comparison below; both indexes
    // are therefore checked first.
    ASSERT_GE(offer, 0) << recorder.shown.join(", ").toStdString();
    ASSERT_GE(main, 0);
    EXPECT_LT(offer, main);
    // TearDown clears only settings, so a dump left here would be offered to the next test as
    // well.
    QFile::remove(dump.fileName());
}

// Counts the requests that reach the update endpoint.
class StartupUpdateServer : public QObject
{
public:
    StartupUpdateServer()
    {
        // Without a port argument the system picks a free one, which endpoint() reads back.
        server.listen(QHostAddress::LocalHost);
        // One signal may stand for several waiting connections, hence the loop. No reply is
        // written: arriving here is all that is counted.
        connect(&server, &QTcpServer::newConnection, this, [this] {
            while (server.nextPendingConnection())
                ++connections;
        });
    }
    QString endpoint() const { return QStringLiteral("http://127.0.0.1:%1/api/update").arg(server.serverPort()); }

    QTcpServer server;
    int connections = 0;
};

TEST_F(PrimaryStartup, firstRunPromptIsQueuedAndTheAutomaticCheckRunsOnlyWhenDue)
{
    StartupUpdateServer server;
    tamsor::UpdateChecker::setDefaultEndpoint(server.endpoint());
    editor::Application& app = startupApplication();
    QSettings* shared = app.organizationSettings();
    // Switched on explicitly, so that in the first two cases only the age of the last check
    // decides.
    app.setCheckForUpdates(true);

    // Due: the last check lies two hours back.
    app.settings()->setValue("lastUpdateCheck", QDateTime::currentDateTime().addSecs(-7200));
    window = editor::startPrimary(app, std::nullopt);
    // No events have been processed since the call, so a prompt shown directly would already have
    // set the flag.
    EXPECT_FALSE(shared->value("MainWindow/hasRun", false).toBool()) << "the prompt waits for the event loop";
    EXPECT_TRUE(startupWaitFor([&] { return server.connections == 1; }));
    EXPECT_TRUE(shared->value("MainWindow/hasRun", false).toBool());
    // Destroyed before the next start. Assigning alone would build the new window while the old
    // one still exists.
    window.reset();

    // Not due: checked ten minutes ago. The second run would prompt; it was answered before.
    shared->setValue("MainWindow/promptedForAutomaticUpdates", true);
    // 600 seconds against 7200 in the first case: the interval between checks has to lie between
    // the two.
    app.settings()->setValue("lastUpdateCheck", QDateTime::currentDateTime().addSecs(-600));
    window = editor::startPrimary(app, std::nullopt);
    // That nothing arrives can only be seen by waiting; half a second gives a wrongly queued check
    // the time to connect. The count runs on across the starts, so 1 means no new connection.
    startupWaitFor([] { return false; }, 500);
    EXPECT_EQ(server.connections, 1);
    window.reset();

    // Due, but automatic checks are off.
    app.setCheckForUpdates(false);
    // The same age as in the first case, so it is the switch that holds the check back.
    app.settings()->setValue("lastUpdateCheck", QDateTime::currentDateTime().addSecs(-7200));
    window = editor::startPrimary(app, std::nullopt);
    startupWaitFor([] { return false; }, 500);
    EXPECT_EQ(server.connections, 1);
}

TEST_F(PrimaryStartup, thePreferencesPageHookOpensTheDialogOnThatPage)
{
    window = editor::startPrimary(startupApplication(), std::nullopt);
    std::optional<int> shownPage;
    // Queued before the dialog opens, because openPreferencesPage blocks until the dialog closes.
    // The timer fires inside the dialog's own event loop.
    QTimer::singleShot(0, [&shownPage] {
        startupWaitFor([] { return qobject_cast<editor::PreferencesDialog*>(QApplication::activeModalWidget()); },
                       5000);
        auto* dialog = qobject_cast<editor::PreferencesDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        if (auto* tabs = dialog->findChild<QTabWidget*>())
            shownPage = tabs->currentIndex();
        // Ends the dialog's loop; without it openPreferencesPage would not return.
        dialog->reject();
    });
    editor::openPreferencesPage(editor::PreferencesPage::MeshEditor);
    ASSERT_TRUE(shownPage.has_value()) << "no preferences dialog came up";
    // Tab indexes start at 0, so this is the fifth tab. A page inserted before it changes the
    // number.
    EXPECT_EQ(*shownPage, 4);
}

// An edit that changes nothing but the undo stack.
class StartupEdit : public QUndoCommand
{
public:
    StartupEdit() : QUndoCommand(QStringLiteral("Edit")) {}
    void undo() override {}
    // Pushing a command calls redo at once. Though it does nothing, the stack is no longer clean
    // afterwards, and the window counts as modified.
    void redo() override {}
};

// The start-up window is only hidden when it is closed. With a second window open, a cell edited
// in it, closed with "Discard" and opened again, by a second start's hand-over or by File > Open
// in the other window, comes back as it is on disk: without the edit, its undo entry or a mark.
TEST_F(PrimaryStartup, aCellClosedWithDiscardComesBackAsItIsOnDisk)
{
    // The directory and the archive have different paths, so the windows can be told apart by the
    // file they show.
    const QString cell = editor::testing::savedPandaCells().directory;
    const QString other = editor::testing::savedPandaCells().archive;
    int asked = 0;
    QTimer answerer;
    answerer.setInterval(10);
    QObject::connect(&answerer, &QTimer::timeout, [&asked] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // Other boxes are left alone, so the counter stands for the closing question only.
        if (!box || box->windowTitle() != QStringLiteral("Confirm Quit"))
            return;
        ++asked;
        box->button(QMessageBox::Discard)->click();
    });
    answerer.start();

    window = editor::startPrimary(startupApplication(), cell);
    ASSERT_TRUE(startupWaitFor([&] { return window->document() != nullptr; }, 60000));
    // The start-up window already holds a cell, so this one is expected in a second main window,
    // which the loop below picks out.
    window->openCell(other);
    editor::MainWindow* second = nullptr;
    ASSERT_TRUE(startupWaitFor(
        [&] {
            for (editor::MainWindow* shown : editor::Application::mainWindows())
                if (shown != window.get() && shown->document())
                    second = shown;
            return second != nullptr;
        },
        60000));

    // A closed start-up window stays in the list while hidden, so visibility has to be tested
    // along with the path. Null means that no visible window shows the cell.
    const auto showing = [&cell]() -> editor::MainWindow* {
        for (editor::MainWindow* shown : editor::Application::mainWindows())
            if (shown->isVisible() && shown->document() && shown->windowFilePath() == cell)
                return shown;
        return nullptr;
    };
    const std::vector<std::pair<const char*, std::function<void()>>> reopenings{
        {"the hand-over", [&] { startupApplication().openPathOrLink(cell); }},
        {"File > Open in the other window", [&] { second->openCell(cell); }},
    };
    for (const auto& [way, reopen] : reopenings) {
        SCOPED_TRACE(way);
        // Looked up afresh in each round, because the cell may have come back in another window
        // than the one closed before.
        editor::MainWindow* edited = showing();
        ASSERT_NE(edited, nullptr);
        edited->document()->undoStack()->push(new StartupEdit);
        ASSERT_TRUE(edited->isWindowModified());
        const int before = asked;
        // The question blocks close() until the timer clicks Discard, so the counter can be read
        // right after it. Exactly one more means the user is asked once per close.
        edited->close();
        EXPECT_EQ(asked, before + 1);
        EXPECT_TRUE(startupWaitFor([&] { return showing() == nullptr; }, 10000));

        reopen();
        ASSERT_TRUE(startupWaitFor([&] { return showing() != nullptr; }, 60000));
        editor::MainWindow* again = showing();
        // An empty stack shows that the document was read anew; the old one, merely shown again,
        // would still carry the pushed edit.
        EXPECT_EQ(again->document()->undoStack()->count(), 0);
        EXPECT_FALSE(again->isWindowModified());
        EXPECT_FALSE(again->windowTitle().startsWith(QStringLiteral("*")));
    }
    // Closing and reopening the first cell twice must not have closed or hidden the window with
    // the other one.
    EXPECT_TRUE(second->isVisible());
}

} // namespace
