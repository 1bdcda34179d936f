// The application object finds the main windows and their documents and routes
// what reaches the program from outside (a second start, the desktop) to one
// of them. Windows on the offscreen platform; a path that does not exist shows
// its load error over the window that was asked to open it.

#include "app/application.h"
#include "app/main_window.h"
#include "app/preference_values.h"
#include "cell/project.h"
#include "document/document.h"
#include "preferences/preferences.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QFile>
#include <QFileOpenEvent>
#include <QMessageBox>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

namespace {

bool routingWaitFor(const std::function<bool()>& done, int timeoutMs = 10000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

editor::Application& routingApplication()
{
    return *qobject_cast<editor::Application*>(QCoreApplication::instance());
}

// The window a load error box came up over, once one has: the box is closed at once.
class RoutingErrorBoxes : public QObject
{
public:
    RoutingErrorBoxes()
    {
        connect(&timer, &QTimer::timeout, this, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            owners.append(box->parentWidget() ? box->parentWidget()->window() : nullptr);
            titles.append(box->windowTitle());
            box->reject();
        });
        timer.start(20);
    }

    QList<QWidget*> owners;
    QStringList titles;
    QTimer timer;
};

class ApplicationRouting : public testing::Test
{
protected:
    void TearDown() override
    {
        // Their dialogs go with them.
        for (editor::MainWindow* window : editor::Application::mainWindows())
            delete window;
    }

    // A shown main window, holding a new cell when asked.
    editor::MainWindow* window(bool withCell)
    {
        auto* window = new editor::MainWindow;
        if (withCell)
            window->setDocument(
                std::make_unique<editor::Document>(editor::newProject("cell", editor::Preferences::instance())));
        window->show();
        return window;
    }

    static void activate(QWidget* widget)
    {
        widget->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(widget));
    }

    QTemporaryDir dir;
    // No such file: opening it ends in the load error box.
    QString missing() const { return dir.filePath("missing.kxmodel"); }
};

TEST_F(ApplicationRouting, mainWindowsComeInTheOrderTheyWereShown)
{
    std::vector<editor::MainWindow*> shown;
    for (int i = 0; i < 5; ++i)
        shown.push_back(window(false));
    auto* hidden = new editor::MainWindow;
    const QList<editor::MainWindow*> windows = editor::Application::mainWindows();
    ASSERT_EQ(windows.size(), 6);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(windows[i], shown[i]) << i;
    EXPECT_EQ(windows.last(), hidden) << "a window never shown comes last";
}

TEST_F(ApplicationRouting, aReceivedPathOpensInTheFirstMainWindowWhicheverIsActive)
{
    window(false);
    window(false);
    const QList<editor::MainWindow*> windows = editor::Application::mainWindows();
    ASSERT_EQ(windows.size(), 2);
    activate(windows.last());

    RoutingErrorBoxes boxes;
    emit routingApplication().receivedMessage(7, missing().toUtf8());
    ASSERT_TRUE(routingWaitFor([&] { return !boxes.owners.isEmpty(); }));
    EXPECT_EQ(boxes.owners.first(), windows.first());
    EXPECT_EQ(boxes.titles.first(), "Error Loading Cell");

    // With no main window left the path is dropped.
    TearDown();
    emit routingApplication().receivedMessage(7, missing().toUtf8());
    routingWaitFor([] { return false; }, 300);
    EXPECT_EQ(boxes.owners.size(), 1);
}

TEST_F(ApplicationRouting, fileOpenEvents)
{
    window(false);
    window(false);
    const QList<editor::MainWindow*> windows = editor::Application::mainWindows();
    ASSERT_EQ(windows.size(), 2);
    QWidget stranger;
    stranger.show();

    struct Case
    {
        const char* name;
        QWidget* active;
        QUrl url;
        QWidget* expectedOwner; // null: nothing opens
    };
    const Case cases[] = {
        {"local file, second window active", windows.last(), QUrl::fromLocalFile(missing()), windows.last()},
        {"local file, no main window active", &stranger, QUrl::fromLocalFile(missing()), windows.first()},
        {"a web address", windows.first(), QUrl("https://example.com/cell.kxmodel"), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        activate(c.active);
        RoutingErrorBoxes boxes;
        QFileOpenEvent event(c.url);
        EXPECT_TRUE(QCoreApplication::sendEvent(&routingApplication(), &event)) << "always accepted";
        if (c.expectedOwner) {
            ASSERT_TRUE(routingWaitFor([&] { return !boxes.owners.isEmpty(); }));
            EXPECT_EQ(boxes.owners.first(), c.expectedOwner);
        } else {
            routingWaitFor([] { return false; }, 300);
            EXPECT_TRUE(boxes.owners.isEmpty());
        }
    }
}

TEST_F(ApplicationRouting, theActiveMainWindowIsFoundThroughItsDialogs)
{
    window(true);
    window(true);
    const QList<editor::MainWindow*> windows = editor::Application::mainWindows();
    ASSERT_EQ(windows.size(), 2);
    editor::MainWindow* second = windows.last();

    QDialog dialog(second);
    dialog.show();
    activate(&dialog);
    EXPECT_EQ(editor::Application::activeMainWindow(), second);
    EXPECT_EQ(editor::Application::currentDocument(), second->document());
    ASSERT_NE(second->document(), nullptr);

    // A window that belongs to no main window answers none.
    QWidget stranger;
    stranger.show();
    activate(&stranger);
    EXPECT_EQ(editor::Application::activeMainWindow(), nullptr);
    EXPECT_EQ(editor::Application::currentDocument(), nullptr);
}

TEST_F(ApplicationRouting, documentsFollowTheWindowsAndSkipThoseWithoutACell)
{
    window(true);
    window(false);
    window(true);
    const QList<editor::MainWindow*> windows = editor::Application::mainWindows();
    ASSERT_EQ(windows.size(), 3);
    QList<editor::Document*> expected;
    for (editor::MainWindow* window : windows)
        if (window->document())
            expected.append(window->document());
    ASSERT_EQ(expected.size(), 2);
    EXPECT_EQ(editor::Application::documents(), expected);
    for (editor::MainWindow* window : windows) {
        if (window->document()) {
            EXPECT_EQ(editor::Application::mainWindowForDocument(window->document()), window);
        }
    }
    EXPECT_EQ(editor::Application::mainWindowForDocument(nullptr), nullptr);
}

TEST_F(ApplicationRouting, presetLinksGoToTheLinkHandlerNotTheCellOpener)
{
    // No main window is active: the link still reaches one.
    window(true);
    QWidget stranger;
    stranger.show();
    activate(&stranger);
    RoutingErrorBoxes boxes;
    emit routingApplication().receivedMessage(7, "kxpreset:/presets/gripper%20one");
    const auto logged = [] {
        QFile log(routingApplication().logFilePath());
        return log.open(QIODevice::ReadOnly) && log.readAll().contains("Failed to import preset presets/gripper one");
    };
    EXPECT_TRUE(routingWaitFor(logged));
    // The desktop's file-open event carries only files.
    QFileOpenEvent event(QUrl("kxpreset:/presets/other"));
    EXPECT_TRUE(QCoreApplication::sendEvent(&routingApplication(), &event));
    routingWaitFor([] { return false; }, 300);
    // The unknown preset is reported as such, never as a cell that failed to open.
    for (const QString& title : boxes.titles)
        EXPECT_EQ(title, "Failed to import preset") << "a preset link is not a cell file";
}

} // namespace
