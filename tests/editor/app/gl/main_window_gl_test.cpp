#include "app/main_window.h"

#include "editor/cell/description_worlds.h"
#include "editor/support/isolated_settings.h"

#include "actions/current_document.h"
#include "cell/body.h"
#include "cell/group.h"
#include "cell/link.h"
#include "cell/tree_queries.h"
#include "cell/project.h"
#include "cell/world.h"
#include "document/document.h"
#include "icons/icons.h"
#include "models/view_state.h"
#include "panels/urdf_widget.h"
#include "view/body_display.h"
#include "view/robot_widget.h"
#include "view/simulation_widget.h"
#include "viewtools/manipulation_widget.h"
#include "widgets/editable_label.h"

#include "viewer/view/open_cascade_view.h"

#include <QDockWidget>
#include <QLabel>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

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
        if (!view->isInitialised()) {
            ASSERT_TRUE(initialised.wait(10000));
        }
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

// A window of 1600 by 1000 pixels with the Panda cell, as the user first sees it.
class PandaWindowGl : public MainWindowGl
{
protected:
    void SetUp() override
    {
        MainWindowGl::SetUp();
        if (IsSkipped())
            return;
        // With their icons, buttons take the room they take in the program.
        QIcon::setThemeName(tamsor::lightIconTheme);
        window.setAttribute(Qt::WA_DeleteOnClose, false);
        window.setDocument(std::make_unique<Document>(urdf::testing::pandaCell()));
        window.resize(1600, 1000);
        showAndWait(&window);
        waitUntilTheLayoutStandsStill();
    }
    // The docks settle over a few turns of the event loop, more of them on a slow or loaded
    // machine: the sizes must have stood still for a while before a test compares against them.
    void waitUntilTheLayoutStandsStill()
    {
        const auto sizes = [this] {
            return std::vector<QSize>{window.simulationWidget()->size(), dock("URDFDock")->size(),
                                      dock("PropertyDock")->size(), dock("RobotDock")->size()};
        };
        std::vector<QSize> last = sizes();
        QElapsedTimer sinceChange;
        sinceChange.start();
        QElapsedTimer waited;
        waited.start();
        while (sinceChange.elapsed() < 300 && waited.elapsed() < 10000) {
            QTest::qWait(20);
            if (std::vector<QSize> now = sizes(); now != last) {
                last = std::move(now);
                sinceChange.restart();
            }
        }
    }
    void TearDown() override
    {
        window.setDocument(nullptr);
        window.close();
        setCurrentDocument(nullptr);
    }

    QDockWidget* dock(const char* name) { return window.findChild<QDockWidget*>(QLatin1String(name)); }

    MainWindow window;
};

TEST_F(PandaWindowGl, theJogPanelFitsItsDefaultWidth)
{
    QDockWidget* jog = dock("RobotDock");
    ASSERT_NE(jog, nullptr);
    EXPECT_LT(jog->width(), 300) << "the default layout gives the right docks a fifth of the window";
    const RobotWidget* panel = window.robotWidget();
    int shown = 0;
    for (const auto& [joint, row] : panel->rows()) {
        if (!panel->isRowVisible(joint))
            continue;
        ++shown;
        EXPECT_GE(row.slider->width(), 80) << joint->name();
        EXPECT_GE(row.spinBox->width(), row.spinBox->sizeHint().width()) << joint->name();
        // The whole value shows inside the dock.
        const QRect box(row.spinBox->mapTo(jog, QPoint(0, 0)), row.spinBox->size());
        EXPECT_TRUE(jog->rect().contains(box)) << joint->name();
        EXPECT_EQ(row.alias->toolTip(), QString::fromStdString(joint->name()));
    }
    EXPECT_EQ(shown, 7);
}

// Clicking a body selects it with its link, joint and groups (the combined selection mode).
TEST_F(PandaWindowGl, selectingABodyKeepsTheDocksAndTheTreeWhereTheyAre)
{
    Document* document = window.document();
    const urdf::Body* body = nullptr;
    for (const urdf::Body* candidate : urdf::descendantsOfType<urdf::Body>(document->project()->world()))
        if (candidate->parent()->name() == "panda_link4")
            body = candidate;
    ASSERT_NE(body, nullptr);
    const BodyDisplay* display = window.simulationWidget()->bodyDisplay(body);
    ASSERT_NE(display, nullptr);

    QDockWidget* tree = dock("URDFDock");
    QDockWidget* properties = dock("PropertyDock");
    const int treeWidth = tree->width();
    const int viewWidth = window.simulationWidget()->width();
    QTreeView* view = window.urdfWidget()->tree();
    QScrollBar* sideways = view->horizontalScrollBar();
    // The selected row's label shows whole (unless it is longer than the view beside its branch line
    // or the tree cannot scroll further), and the tree
    // has moved sideways no further than that label needed: the labels of the rows around stay
    // as readable as they can.
    const auto shownWhole = [&](const QModelIndex& row) {
        const QRect shown = view->visualRect(row);
        const int width = view->viewport()->width();
        const int end = shown.left() + view->sizeHintForIndex(row).width();
        return shown.left() >= 0
               && (end <= width || shown.left() == view->indentation() || sideways->value() == sideways->maximum())
               && sideways->value() <= std::max(0, end + sideways->value() - width);
    };

    const QList<urdf::Element*> picked = window.simulationWidget()->pickedElements(display->presentation().get());
    ASSERT_GE(picked.size(), 3);
    document->viewState().setSelection(QList<tamsor::ProjectItem*>(picked.begin(), picked.end()));
    QTest::qWait(100);

    EXPECT_TRUE(properties->isVisible());
    EXPECT_EQ(tree->width(), treeWidth);
    EXPECT_EQ(window.simulationWidget()->width(), viewWidth);
    // Several rows are selected; the tree brings one of them into view.
    const QModelIndexList selected = view->selectionModel()->selectedIndexes();
    ASSERT_FALSE(selected.isEmpty());
    EXPECT_TRUE(std::any_of(selected.begin(), selected.end(), shownWhole));

    // The link alone, deep in the tree.
    document->viewState().setSelection({const_cast<urdf::Element*>(body->parent())});
    QTest::qWait(100);
    const QModelIndex row = view->selectionModel()->selectedIndexes().value(0);
    ASSERT_TRUE(row.isValid());
    EXPECT_TRUE(shownWhole(row));
    EXPECT_EQ(tree->width(), treeWidth);
}

// What the Manipulation panel says about a group without inverse kinematics wraps inside its dock,
// in the light and the dark theme, at the sizes of a small screen and with a group name longer than
// the dock is wide: the window keeps its size and the docks their width. The dock takes the lines'
// room from the Jog dock below it, where that can give it, and scrolls where nothing can.
// Before, the message grew the window from 800 to 822 pixels.
TEST_F(MainWindowGl, theNoticeOfAGroupWithoutInverseKinematicsNeverGrowsTheWindow)
{
    QIcon::setThemeName(tamsor::lightIconTheme);
    const QPalette lightPalette = QApplication::palette();
    QPalette darkPalette;
    darkPalette.setColor(QPalette::Window, QColor(0x35, 0x35, 0x35));
    darkPalette.setColor(QPalette::WindowText, Qt::white);
    darkPalette.setColor(QPalette::Base, QColor(0x23, 0x23, 0x23));
    darkPalette.setColor(QPalette::Text, Qt::white);
    const std::string longName = "arm_of_the_left_welding_cell_with_its_seventh_axis_on_the_rail";
    const struct
    {
        QSize size;
        bool dark;
        std::string group;
    } cases[] = {
        {{800, 800}, false, "arm"},   {{800, 800}, true, "arm"}, {{1000, 800}, false, "arm"},
        {{800, 600}, false, "arm"},   {{800, 600}, true, "arm"}, {{800, 800}, false, longName},
        {{800, 800}, true, longName},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(std::to_string(test.size.width()) + "x" + std::to_string(test.size.height())
                     + (test.dark ? " dark " : " light ") + test.group);
        QApplication::setPalette(test.dark ? darkPalette : lightPalette);
        QIcon::setThemeName(test.dark ? tamsor::darkIconTheme : tamsor::lightIconTheme);
        MainWindow window;
        window.setAttribute(Qt::WA_DeleteOnClose, false);
        std::unique_ptr<urdf::Project> project = urdf::testing::pandaCell();
        urdf::Group* arm = nullptr;
        for (urdf::Group* group : urdf::descendantsOfType<urdf::Group>(project->world()))
            if (group->name() == "arm")
                arm = group;
        ASSERT_NE(arm, nullptr);
        arm->setName(test.group);
        tamsor::ModelProperties properties;
        tamsor::RobotProps robot;
        robot.name = "Panda";
        robot.manipulatorGroup = test.group;
        robot.kinematics.type = tamsor::KinematicsType::SevenDofUpperArm;
        properties.robots.push_back(robot);
        project->setModel(std::make_unique<urdf::Model>(properties));
        window.setDocument(std::make_unique<Document>(std::move(project)));
        window.resize(test.size);
        showAndWait(&window);
        QTest::qWait(200);
        const QSize before = window.size();
        auto* manipulation = window.findChild<QDockWidget*>(QStringLiteral("ManipulationDock"));
        ASSERT_NE(manipulation, nullptr);
        const int dockWidth = manipulation->width();

        window.document()->viewState().setSelection({arm});
        QTest::qWait(300);
        QLabel* notice = window.manipulationWidget()->noticeLabel();
        ASSERT_TRUE(notice->isVisible());
        ASSERT_TRUE(notice->text().contains(QStringLiteral("Free Joint"))) << notice->text().toStdString();
        EXPECT_EQ(window.size(), before) << window.width() << "x" << window.height();
        EXPECT_EQ(manipulation->width(), dockWidth);
        // Every line lies inside the dock, and the Jog dock gave the room for all of them.
        const QRect shown(notice->mapTo(manipulation, QPoint(0, 0)), notice->size());
        EXPECT_LE(shown.right(), manipulation->rect().right());
        EXPECT_GE(notice->height(), notice->heightForWidth(notice->width()));
        auto* scroll = manipulation->findChild<QScrollArea*>(QStringLiteral("manipulationScroll"));
        ASSERT_NE(scroll, nullptr);
        EXPECT_FALSE(scroll->verticalScrollBar()->isVisible());
        // Made narrower, the window wraps the word into more lines and still shows them all.
        if (test.size == QSize(1000, 800)) {
            window.resize(800, 800);
            QTest::qWait(300);
            EXPECT_EQ(window.size(), QSize(800, 800));
            EXPECT_GE(notice->height(), notice->heightForWidth(notice->width()));
            EXPECT_FALSE(scroll->verticalScrollBar()->isVisible()) << "after the window got narrower";
        }
        if (qEnvironmentVariableIsSet("RIGWRIGHT_SHOTS"))
            window.grab().save(QStringLiteral("%1/notice-%2x%3-%4-%5.png")
                                   .arg(qEnvironmentVariable("RIGWRIGHT_SHOTS"))
                                   .arg(test.size.width())
                                   .arg(test.size.height())
                                   .arg(test.dark ? "dark" : "light")
                                   .arg(test.group.size()));
        window.setDocument(nullptr);
        window.close();
        setCurrentDocument(nullptr);
    }
    QApplication::setPalette(lightPalette);
    QIcon::setThemeName(tamsor::lightIconTheme);
}

} // namespace
} // namespace editor::testing
