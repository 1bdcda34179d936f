#include "app/main_window.h"

#include "editor/cell/description_worlds.h"
#include "editor/support/isolated_settings.h"

#include "actions/current_document.h"
#include "cell/link.h"
#include "cell/project.h"
#include "cell/world.h"
#include "document/document.h"
#include "icons/icons.h"
#include "models/view_state.h"
#include "panels/urdf_widget.h"
#include "view/simulation_widget.h"

#include "viewer/view/open_cascade_view.h"

#include <QDockWidget>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTreeView>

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

TEST_F(MainWindowGl, aCellShowsInTreeAndViewAndDeleteWorksFromTheView)
{
    MainWindow window;
    window.setAttribute(Qt::WA_DeleteOnClose, false);
    window.setDocument(std::make_unique<Document>(urdf::testing::pandaCell()));
    Document* document = window.document();
    showAndWait(&window);
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    EXPECT_EQ(currentDocument(), document);
    EXPECT_GT(window.simulationWidget()->bodyDisplayCount(), 0u);
    EXPECT_GT(window.urdfWidget()->tree()->model()->rowCount(), 0);

    urdf::World* world = document->project()->world();
    const std::size_t roots = world->children().size();
    ASSERT_GT(roots, 0u);
    tamsor::ProjectItem* first = world->children()[0];
    document->viewState().setSelection({first});
    window.simulationWidget()->view()->setFocus();
    QApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), window.simulationWidget()->view());
    QTest::keyClick(window.simulationWidget()->view(), Qt::Key_Delete);
    EXPECT_EQ(world->children().size(), roots - 1) << "Delete with the focus in the 3D view";
    // The cell was never saved: let it go first, so closing does not ask about it.
    window.setDocument(nullptr);
    window.close();
    setCurrentDocument(nullptr);
}

} // namespace
} // namespace editor::testing
