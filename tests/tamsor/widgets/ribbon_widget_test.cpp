/*
 * Checks a ribbon built from the outside in: a ribbon holds titled groups, a group holds large
 * buttons and columns of small ones, and a stacked ribbon holds ribbons as tabs. Every button is
 * made from a QAction and follows its visibility, which in turn decides whether the group is
 * shown. Positions are read only after the ribbon is shown and events have run, since layouts
 * settle then. Colours are compared as style sheet text.
 */
#include "widgets/ribbon_widget.h"

#include "tamsor/widgets/widget_test_support.h"

#include <QAction>
#include <QFrame>
#include <QLabel>
#include <QTabWidget>
#include <QToolButton>

#include <gtest/gtest.h>

namespace tamsor {
namespace {

QStringList ribbonButtonTexts(const QList<QToolButton*>& buttons)
{
    QStringList texts;
    for (const QToolButton* button : buttons)
        texts.append(button->text());
    return texts;
}

TEST(RibbonWidget, groupsAndButtonsKeepTheOrderOfAddingAndPackToTheLeft)
{
    rw::test::qtApplication();
    RibbonWidget ribbon;
    ribbon.resize(800, 120);
    ribbon.show();
    EXPECT_TRUE(ribbon.groups().isEmpty());

    QAction open(QStringLiteral("Open")), create(QStringLiteral("New")), step(QStringLiteral("STEP"));
    RibbonGroup* project = ribbon.addGroup(QStringLiteral("Project"));
    project->addAction(&open);
    project->addAction(&create);
    RibbonActionGroup* column = project->addActionGroup();
    RibbonGroup* import = ribbon.addGroup(QStringLiteral("Import"));
    QToolButton* stepButton = import->addAction(&step);
    // Gives the layouts time to place the groups, as the positions are compared below.
    QTest::qWait(1);
    QApplication::processEvents();

    ASSERT_EQ(ribbon.groups(), (QList<RibbonGroup*>{project, import}));
    EXPECT_EQ(project->title(), QStringLiteral("Project"));
    EXPECT_EQ(project->x(), 0);
    EXPECT_LT(project->geometry().right(), import->x());
    // The stretch takes the free space: the groups end well before the ribbon does.
    EXPECT_LT(import->geometry().right(), 400);

    const QList<QWidget*> row = project->rowWidgets();
    ASSERT_EQ(row.size(), 3);
    // The cast relies on the order of adding: two large buttons first, then the column, which
    // takes one place in the row however many buttons it holds.
    EXPECT_EQ(static_cast<QToolButton*>(row[0])->defaultAction(), &open);
    EXPECT_EQ(static_cast<QToolButton*>(row[1])->defaultAction(), &create);
    EXPECT_EQ(row[2], column);
    EXPECT_LT(row[0]->x(), row[1]->x());
    EXPECT_LT(row[1]->x(), row[2]->x());

    EXPECT_EQ(stepButton->minimumSize(), QSize(72, 72));
    EXPECT_EQ(stepButton->iconSize(), QSize(32, 32));
    EXPECT_EQ(stepButton->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
    EXPECT_EQ(import->separator()->frameShape(), QFrame::VLine);
    EXPECT_GT(import->separator()->x(), stepButton->x());
}

TEST(RibbonWidget, smallButtonsStackFromTheTop)
{
    rw::test::qtApplication();
    RibbonWidget ribbon;
    RibbonActionGroup* column = ribbon.addGroup(QStringLiteral("Tools"))->addActionGroup();
    QAction first(QStringLiteral("First")), second(QStringLiteral("Second"));
    QToolButton* top = column->addAction(&first);
    QToolButton* below = column->addAction(&second);
    // Much taller than two small buttons need. Were the spare height shared out, the second would
    // not end above 100.
    column->resize(120, 200);
    ribbon.show();
    QApplication::processEvents();

    EXPECT_EQ(ribbonButtonTexts(column->buttons()), (QStringList{QStringLiteral("First"), QStringLiteral("Second")}));
    EXPECT_EQ(top->y(), 0);
    EXPECT_LT(top->y(), below->y());
    EXPECT_LT(below->geometry().bottom(), 100);
    EXPECT_EQ(below->iconSize(), QSize(16, 16));
    EXPECT_EQ(below->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
}

TEST(RibbonWidget, hiddenActionsHideTheirButtonsAndAnEmptiedGroup)
{
    rw::test::qtApplication();
    RibbonWidget ribbon;
    QAction shown(QStringLiteral("Shown")), later(QStringLiteral("Later"));
    // Hidden before it is added, so the button has to take over the action's present state and not
    // just later changes.
    later.setVisible(false);
    RibbonGroup* mixed = ribbon.addGroup(QStringLiteral("Mixed"));
    QToolButton* shownButton = mixed->addAction(&shown);
    RibbonGroup* pending = ribbon.addGroup(QStringLiteral("Pending"));
    QToolButton* laterButton = pending->addAction(&later);
    ribbon.show();

    EXPECT_TRUE(shownButton->isVisible());
    EXPECT_FALSE(laterButton->isVisible());
    // Its one action is hidden, so the group hides too, although show() was called on the ribbon
    // around it.
    EXPECT_FALSE(pending->isVisible());
    EXPECT_TRUE(mixed->isVisible());

    // No events are processed between the change and the checks, so button and group have to react
    // within the call.
    later.setVisible(true);
    EXPECT_TRUE(pending->isVisible());
    EXPECT_TRUE(laterButton->isVisible());
    shown.setVisible(false);
    // Shown was the only action in this group, so hiding it leaves the group empty.
    EXPECT_FALSE(mixed->isVisible());
}

TEST(RibbonWidget, groupColoursFollowTheSchemeAtConstruction)
{
    rw::test::qtApplication();
    RibbonGroup light(QStringLiteral("Light"));
    EXPECT_EQ(light.separator()->styleSheet(), QStringLiteral("color: #C0C0C0;"));
    EXPECT_EQ(light.titleLabel()->styleSheet(), QStringLiteral("QLabel { color: #666; }"));
    EXPECT_EQ(light.titleLabel()->alignment(), Qt::AlignCenter);
    // The title is 80 % of the default label size, so 10 pt would become 8 pt.
    EXPECT_NEAR(light.titleLabel()->font().pointSizeF(), QLabel().font().pointSizeF() * 0.8, 1e-9);
    {
        // The dark palette applies until the closing brace, so the group below is built while it
        // is in force.
        const test::DarkPalette dark;
        RibbonGroup darkGroup(QStringLiteral("Dark"));
        EXPECT_EQ(darkGroup.separator()->styleSheet(), QStringLiteral("color: #6E6E6E"));
        EXPECT_EQ(darkGroup.titleLabel()->styleSheet(), QStringLiteral("QLabel { color: #999; }"));
    }
    // Made before the switch: keeps its colours.
    EXPECT_EQ(light.separator()->styleSheet(), QStringLiteral("color: #C0C0C0;"));
}

TEST(RibbonWidget, stackedRibbonsArePagesOfTabsStyledFromThePalette)
{
    rw::test::qtApplication();
    StackedRibbonWidget stacked;
    RibbonWidget* home = stacked.addRibbon(QStringLiteral("Home"));
    RibbonWidget* view = stacked.addRibbon(QStringLiteral("View"));
    EXPECT_EQ(stacked.tabs()->count(), 2);
    // The pages are the very ribbons that addRibbon() returned, in the order of adding.
    EXPECT_EQ(stacked.tabs()->widget(0), home);
    EXPECT_EQ(stacked.tabs()->tabText(1), QStringLiteral("View"));
    stacked.setCurrentIndex(1);
    EXPECT_EQ(stacked.currentIndex(), 1);
    EXPECT_EQ(stacked.tabs()->currentWidget(), view);

    // The expected rule is built from the current palette, so the check holds for whatever base
    // colour the platform has; a white base gives rgb(255, 255, 255).
    const QColor base = QApplication::palette().color(QPalette::Base);
    const QString selected =
        QStringLiteral("border-bottom: 1px solid rgb(%1, %2, %3);}").arg(base.red()).arg(base.green()).arg(base.blue());
    // Looks for this one rule instead of comparing the whole sheet, and prints the sheet if it is
    // absent.
    EXPECT_TRUE(stacked.tabs()->styleSheet().contains(selected)) << stacked.tabs()->styleSheet().toStdString();
    EXPECT_TRUE(stacked.tabs()->styleSheet().contains(QStringLiteral("rgb(205, 232, 255)")));
    EXPECT_TRUE(stacked.tabs()->autoFillBackground());
}

} // namespace
} // namespace tamsor
