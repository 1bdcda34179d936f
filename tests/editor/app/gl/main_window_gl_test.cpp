#include "app/main_window.h"

#include "editor/support/isolated_settings.h"

#include "icons/icons.h"
#include "view/simulation_widget.h"

#include "viewer/view/open_cascade_view.h"

#include <QDockWidget>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace editor::testing {
namespace {

// The real window on an X display with OpenGL, as a user starts and closes it.
class MainWindowGl : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb") || !openGlViewsAvailable())
            GTEST_SKIP() << "needs an X display with OpenGL (run under xvfb-run)";
        tamsor::registerIconThemes();
    }

    // Shows the window and waits until its 3D view is up.
    static void showAndWait(MainWindow* window)
    {
        tamsor::OpenCascadeView* view = window->simulationWidget()->view();
        ASSERT_NE(view, nullptr);
        QSignalSpy initialised(view, &tamsor::OpenCascadeView::initialised);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        if (!view->isInitialised())
            ASSERT_TRUE(initialised.wait(10000));
    }

    IsolatedSettings settings;
};

TEST_F(MainWindowGl, aShownWindowClosesAndTheNextOneFindsItsLayout)
{
    auto* first = new MainWindow;
    QPointer<MainWindow> firstGuard(first);
    const QSize screen = QGuiApplication::primaryScreen()->size();
    if (screen == QSize(1280, 1024))
        EXPECT_EQ(first->geometry().size(), QSize(1024, 819));
    else
        EXPECT_EQ(first->geometry().size(), QSize(qRound(screen.width() * 0.8), qRound(screen.height() * 0.8)));
    // Centred to the pixel (an odd margin cannot split evenly).
    const QPoint offset = first->geometry().center() - QGuiApplication::primaryScreen()->virtualGeometry().center();
    EXPECT_LE(offset.manhattanLength(), 2) << offset.x() << "," << offset.y();
    showAndWait(first);
    ASSERT_NE(first->manipulationWidget(), nullptr) << "the manipulation panel works through the view";

    auto* urdf = first->findChild<QDockWidget*>(QStringLiteral("URDFDock"));
    ASSERT_NE(urdf, nullptr);
    first->addDockWidget(Qt::RightDockWidgetArea, urdf);
    QTest::qWait(50);
    EXPECT_TRUE(first->close());
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(firstGuard.isNull());

    auto second = std::make_unique<MainWindow>();
    showAndWait(second.get());
    EXPECT_EQ(second->dockWidgetArea(second->findChild<QDockWidget*>(QStringLiteral("URDFDock"))),
              Qt::RightDockWidgetArea);
    EXPECT_EQ(second->dockWidgetArea(second->findChild<QDockWidget*>(QStringLiteral("PropertyDock"))),
              Qt::LeftDockWidgetArea);
    second->setAttribute(Qt::WA_DeleteOnClose, false);
    second->close();
}

} // namespace
} // namespace editor::testing
