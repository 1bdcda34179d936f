#include "view/robot_widget.h"

#include "view_test_support.h"

#include "support/qt_application.h"

#include "cell/mimic.h"
#include "editor/cell/tree_builders.h"
#include "document/undo_commands.h"
#include "units/units.h"
#include "widgets/editable_label.h"
#include "icons/icons.h"

#include "rm/model/joint.h"
#include "rm/model/state.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSlider>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <vector>

namespace editor {
namespace {

namespace vt = view_testing;

class RobotWidgetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        rw::test::qtApplication();
        tamsor::setAngleUnit(tamsor::AngleUnit::Degree);
        tamsor::setLengthUnit(tamsor::LengthUnit::Millimetre);
        document = vt::pandaDocument();
        world = document->project()->world();
    }
    void TearDown() override
    {
        panel.setDocument(nullptr);
        tamsor::setAngleUnit(tamsor::AngleUnit::Degree);
    }

    urdf::Joint* joint(const std::string& name) { return vt::findNamed<urdf::Joint>(world, name); }
    double value(const std::string& name) { return document->state().jointPositions(joint(name)->modelJoint())[0]; }

    // The application comes first: the widgets below need it.
    QApplication& application = rw::test::qtApplication();
    std::unique_ptr<Document> document;
    urdf::World* world = nullptr;
    RobotWidget panel;
};

TEST_F(RobotWidgetTest, attachingShowsRowsOfTheFirstGroup)
{
    panel.setDocument(document.get());
    // Seven arm joints and the two fingers are revolute or prismatic; the fixed ones get no row.
    EXPECT_EQ(panel.rows().size(), 9u);
    EXPECT_FALSE(panel.rows().count(joint("panda_joint8")));
    EXPECT_EQ(panel.groupBox()->currentText(), QStringLiteral("arm"));
    EXPECT_TRUE(panel.isRowVisible(joint("panda_joint1")));
    EXPECT_FALSE(panel.isRowVisible(joint("panda_finger_joint1")));
    EXPECT_FALSE(panel.showAllButton()->isHidden());
    // The arm's joints come before the fingers, which are only in the later group.
    EXPECT_LT(panel.gridRow(joint("panda_joint7")), panel.gridRow(joint("panda_finger_joint1")));

    panel.showAllButton()->click();
    EXPECT_EQ(panel.groupBox()->currentIndex(), -1);
    EXPECT_EQ(panel.groupBox()->currentText(), QStringLiteral("(All)"));
    EXPECT_TRUE(panel.isRowVisible(joint("panda_joint1")));
    EXPECT_TRUE(panel.showAllButton()->isHidden());
}

TEST_F(RobotWidgetTest, mimicRowsShowTheirExpressionAndFollowTheState)
{
    panel.setDocument(document.get());
    panel.showAll();
    const urdf::Joint* finger2 = joint("panda_finger_joint2");
    ASSERT_NE(finger2->mimic(), nullptr);
    const RobotWidget::JointRow& row = panel.rows().at(finger2);
    EXPECT_EQ(row.stack->currentWidget(), row.expression);
    EXPECT_EQ(row.expression->text(), QString::fromStdString(finger2->mimic()->expression()));
    EXPECT_FALSE(row.spinBox->isEnabled());
    // Mimic rows stay hidden until asked for, and alone they do not call for "Show All".
    EXPECT_FALSE(panel.isRowVisible(finger2));
    EXPECT_TRUE(panel.showAllButton()->isHidden());
    panel.showMimicsButton()->setChecked(true);
    EXPECT_TRUE(panel.isRowVisible(finger2));

    panel.rows().at(joint("panda_finger_joint1")).spinBox->setValue(20.0);
    EXPECT_NEAR(value("panda_finger_joint1"), 20.0, 1e-9);
    EXPECT_NEAR(row.spinBox->value(), value("panda_finger_joint2"), 1e-3);
}

TEST_F(RobotWidgetTest, oneJogChangesExactlyOneJointAndNoUndoStep)
{
    panel.setDocument(document.get());
    // A pose with values that three decimals in degrees cannot hold.
    rm::State state = document->state();
    state.setJointPositions(joint("panda_joint2")->modelJoint(), Eigen::VectorXd::Constant(1, 0.123456789));
    state.setJointPositions(joint("panda_joint6")->modelJoint(), Eigen::VectorXd::Constant(1, 1.987654321));
    document->setState(state);
    QSignalSpy modified(document.get(), &Document::modified);

    panel.rows().at(joint("panda_joint4")).spinBox->setValue(-90.0);
    EXPECT_NEAR(value("panda_joint4"), -M_PI / 2, 1e-12);
    EXPECT_EQ(value("panda_joint2"), 0.123456789);
    EXPECT_EQ(value("panda_joint6"), 1.987654321);
    EXPECT_EQ(document->undoStack()->count(), 0);
    EXPECT_EQ(modified.size(), 0);
}

TEST_F(RobotWidgetTest, zeroOutsideTheRangeTakesTheNearestLimit)
{
    // Joint 4 of the Panda ranges from about -3.07 to -0.07: zero is outside.
    panel.setDocument(document.get());
    const urdf::Joint* joint4 = joint("panda_joint4");
    // The spin box holds the limit to three decimals of a degree (-3.999), the state the
    // limit itself: a clamped state lies within its limits.
    EXPECT_EQ(value("panda_joint4"), joint4->limits().upper);
    EXPECT_TRUE(joint4->modelJoint()->isWithinLimits(0, value("panda_joint4")));
    panel.rows().at(joint("panda_joint1")).spinBox->setValue(30.0);
    panel.zero();
    EXPECT_NEAR(value("panda_joint1"), 0.0, 1e-12);
    EXPECT_EQ(value("panda_joint4"), joint4->limits().upper);
}

TEST_F(RobotWidgetTest, aUnitSwitchKeepsTheRobotWhereItIs)
{
    panel.setDocument(document.get());
    panel.rows().at(joint("panda_joint1")).spinBox->setValue(45.0);
    const rm::State before = document->state();
    tamsor::setAngleUnit(tamsor::AngleUnit::Radian);
    panel.updateAllJoints();
    const RobotWidget::JointRow& row = panel.rows().at(joint("panda_joint1"));
    EXPECT_NEAR(row.spinBox->value(), M_PI / 4, 1e-3);
    EXPECT_EQ(row.spinBox->suffix(), tamsor::unitSuffix(tamsor::Quantity::Angle));
    for (const char* name : {"panda_joint1", "panda_joint4"})
        EXPECT_EQ(value(name), before.jointPositions(joint(name)->modelJoint())[0]) << name;
}

// The UR5's elbow jogged to 45 degrees, then limits that leave it outside or that no position meets:
// only the edit's own step moves the joint, the panel shows where it is, and undo brings it back
// to 45 degrees.
TEST_F(RobotWidgetTest, aLimitsChangeMovesTheJointOnlyWithinItsUndoStep)
{
    document = vt::ur5Document();
    world = document->project()->world();
    panel.setDocument(document.get());
    urdf::Joint* elbow = joint("elbow_joint");
    QDoubleSpinBox* box = panel.rows().at(elbow).spinBox;
    constexpr double degree = M_PI / 180;
    struct Case
    {
        const char* what;
        double lower;
        double upper;
        // Where the edit puts the joint, in degrees.
        double moved;
    };
    const std::vector<Case> cases = {
        {"a minimum above the maximum", 185, 180, 45},
        {"a minimum above the position", 60, 180, 60},
        {"a maximum below the position", -180, 30, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        box->setValue(45.0);
        ASSERT_NEAR(value("elbow_joint"), 45 * degree, 1e-12);
        urdf::JointLimits limits = elbow->limits();
        limits.lower = c.lower * degree;
        limits.upper = c.upper * degree;
        document->setJointLimits(elbow, limits);
        EXPECT_NEAR(value("elbow_joint"), c.moved * degree, 1e-12);
        if (c.lower <= c.upper) {
            EXPECT_NEAR(box->value(), c.moved, 1e-3);
        }
        document->undoStack()->undo();
        EXPECT_NEAR(value("elbow_joint"), 45 * degree, 1e-12);
        EXPECT_NEAR(box->value(), 45.0, 1e-3);
    }
}

// A value typed into a jog row moves the joint once, when it is finished with Return or by
// leaving the field, never on the way ("9" of "90"); the arrow keys and the slider move it at once.
TEST_F(RobotWidgetTest, aTypedJogValueMovesTheJointOnceFinishedAndStepsAndTheSliderAtOnce)
{
    document = vt::ur5Document();
    world = document->project()->world();
    panel.setDocument(document.get());
    panel.show();
    panel.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&panel));
    const RobotWidget::JointRow& row = panel.rows().at(joint("elbow_joint"));
    QSignalSpy states(document.get(), &Document::stateChanged);
    constexpr double degree = M_PI / 180;

    for (const Qt::Key finish : {Qt::Key_Return, Qt::Key_Tab}) {
        SCOPED_TRACE(finish == Qt::Key_Return ? "Return" : "Tab");
        const double target = finish == Qt::Key_Return ? 90.0 : 12.0;
        row.spinBox->setFocus(Qt::OtherFocusReason);
        ASSERT_TRUE(row.spinBox->hasFocus());
        row.spinBox->selectAll();
        states.clear();
        const double before = value("elbow_joint");
        QTest::keyClicks(row.spinBox, QString::number(target));
        EXPECT_EQ(states.count(), 0);
        EXPECT_EQ(value("elbow_joint"), before);
        QTest::keyClick(row.spinBox, finish);
        EXPECT_EQ(states.count(), 1);
        EXPECT_NEAR(value("elbow_joint"), target * degree, 1e-12);
    }

    row.spinBox->setFocus(Qt::OtherFocusReason);
    states.clear();
    QTest::keyClick(row.spinBox, Qt::Key_Up);
    EXPECT_EQ(states.count(), 1);
    EXPECT_NEAR(value("elbow_joint"), 13 * degree, 1e-12);
    row.slider->setValue(row.slider->maximum());
    EXPECT_EQ(states.count(), 2);
    EXPECT_NEAR(value("elbow_joint"), joint("elbow_joint")->limits().upper, 1e-9);
    EXPECT_EQ(document->undoStack()->count(), 0);
}

TEST_F(RobotWidgetTest, rowsFollowJointTypesAndAdditions)
{
    panel.setDocument(document.get());
    urdf::Joint* joint3 = joint("panda_joint3");
    const int row5 = panel.gridRow(joint("panda_joint5"));
    document->undoStack()->push(new SetJointType(document.get(), joint3, urdf::JointType::Fixed));
    EXPECT_FALSE(panel.rows().count(joint3));
    EXPECT_EQ(panel.gridRow(joint("panda_joint5")), row5 - 1);
    document->undoStack()->undo();
    ASSERT_TRUE(panel.rows().count(joint3));
    EXPECT_EQ(panel.gridRow(joint("panda_joint5")), row5);

    // Joint 6 takes joint 7 and both fingers with it.
    document->removeElement(joint("panda_joint6"));
    EXPECT_EQ(panel.rows().size(), 5u);
    document->undoStack()->undo();
    EXPECT_EQ(panel.rows().size(), 9u);
}

TEST_F(RobotWidgetTest, rowOrderPutsUngroupedJointsFirstThenByGroupPosition)
{
    urdf::testing::SmallArm arm;
    auto* j3 = urdf::testing::addJoint(arm.lower, "j3", urdf::JointType::Prismatic);
    auto* tip = urdf::testing::add<urdf::Link>(j3, "tip");
    (void)tip;
    auto* first = arm.world.addChild(std::make_unique<urdf::Group>("first"));
    auto* second = arm.world.addChild(std::make_unique<urdf::Group>("second"));
    first->setElements({arm.j2});
    second->setElements({arm.j1});
    const auto order = RobotWidget::rowOrder(&arm.world);
    EXPECT_EQ(order, (std::vector<const urdf::Joint*>{j3, arm.j2, arm.j1}));
}

TEST_F(RobotWidgetTest, anEmptyAliasChangesNothingAndAnAliasIsOneUndoStep)
{
    document->project()->setModel(std::make_unique<urdf::Model>(tamsor::ModelProperties()));
    panel.setDocument(document.get());
    const urdf::Joint* joint1 = joint("panda_joint1");
    panel.setJointAlias(joint1, QString());
    EXPECT_EQ(document->undoStack()->count(), 0);
    panel.setJointAlias(joint1, QStringLiteral("Achse 1"));
    ASSERT_EQ(document->undoStack()->count(), 1);
    EXPECT_EQ(document->undoStack()->undoText(), QStringLiteral("Change Joint Alias"));
    EXPECT_EQ(document->project()->model()->properties.jointNames.at("panda_joint1"), "Achse 1");
    EXPECT_EQ(panel.rows().at(joint1).alias->text(), QStringLiteral("Achse 1"));
    panel.setJointAlias(joint1, QString());
    EXPECT_EQ(document->project()->model()->properties.jointNames.at("panda_joint1"), "Achse 1");
    document->undoStack()->undo();
    EXPECT_EQ(panel.rows().at(joint1).alias->text(), QStringLiteral("panda_joint1"));
}

// The alias editor closed without a change, or given the alias (or, without one, the name) the
// row shows, changes nothing: no step, the cell stays unmodified. Before, every close pushed
// "Change Joint Alias".
TEST_F(RobotWidgetTest, anAliasLeftAsItWasIsNoStep)
{
    document->project()->setModel(std::make_unique<urdf::Model>(tamsor::ModelProperties()));
    panel.setDocument(document.get());
    const urdf::Joint* joint1 = joint("panda_joint1");
    tamsor::EditableLabel* alias = panel.rows().at(joint1).alias;
    alias->startEditing();
    alias->finishEditing();
    panel.setJointAlias(joint1, QStringLiteral("panda_joint1"));
    EXPECT_EQ(document->undoStack()->count(), 0);
    EXPECT_TRUE(document->project()->model()->properties.jointNames.empty());
    panel.setJointAlias(joint1, QStringLiteral("Achse 1"));
    alias->startEditing();
    alias->finishEditing();
    panel.setJointAlias(joint1, QStringLiteral("Achse 1"));
    EXPECT_EQ(document->undoStack()->count(), 1) << "the one change";
}

// The rows of the visible joints, with the widths their widgets got.
struct ShownRow
{
    std::string joint;
    int slider = 0;
    int spinBox = 0;
    int spinBoxHint = 0;
    int spinBoxRight = 0;
};

std::vector<ShownRow> shownRows(const RobotWidget& panel)
{
    std::vector<ShownRow> shown;
    for (const auto& [joint, row] : panel.rows()) {
        if (!panel.isRowVisible(joint))
            continue;
        const QWidget* content = row.spinBox->parentWidget();
        shown.push_back({joint->name(), row.slider->width(), row.spinBox->width(), row.spinBox->sizeHint().width(),
                         row.spinBox->mapTo(content, QPoint(row.spinBox->width(), 0)).x()});
    }
    return shown;
}

// The Jog dock of a 1600 by 1000 window is as narrow as the panel allows, about 270 pixels before
// the names got their room: the slider keeps a length a hand can steer and the value its unit,
// there and at the narrowest the panel allows.
TEST_F(RobotWidgetTest, rowsFitANarrowDockWithUsableSlidersAndWholeValues)
{
    // With their icons the buttons take the room they take in the program.
    tamsor::registerIconThemes();
    QIcon::setThemeName(tamsor::lightIconTheme);
    RobotWidget panel;
    document->project()->setModel(std::make_unique<urdf::Model>(tamsor::ModelProperties()));
    panel.setDocument(document.get());
    panel.setJointAlias(joint("panda_joint2"), QStringLiteral("Shoulder lift of the arm"));
    for (const int width : {265, 0}) {
        // Asked for nothing, the panel takes its minimum.
        panel.resize(width, 400);
        panel.show();
        QApplication::processEvents();
        auto* scroll = panel.findChild<QScrollArea*>();
        ASSERT_NE(scroll, nullptr);
        const std::vector<ShownRow> rows = shownRows(panel);
        ASSERT_EQ(rows.size(), 7u) << width;
        for (const ShownRow& row : rows) {
            EXPECT_GE(row.slider, 80) << row.joint << " at " << width;
            EXPECT_GE(row.spinBox, row.spinBoxHint) << row.joint << " at " << width;
            EXPECT_LE(row.spinBoxRight, scroll->widget()->width()) << row.joint << " at " << width;
        }
        EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible()) << width;
        for (const ShownRow& row : rows)
            EXPECT_LE(row.spinBoxRight, scroll->viewport()->width()) << row.joint << " at " << width;
    }
    // Names that do not fit their room show elided; the tool tip holds them whole. A longer alias
    // does not widen the panel: names get their room, and no more.
    const tamsor::EditableLabel* alias = panel.rows().at(joint("panda_joint2")).alias;
    EXPECT_LT(alias->width(), alias->sizeHint().width());
    const int narrowest = panel.width();
    panel.setJointAlias(joint("panda_joint2"), QStringLiteral("Shoulder lift of the arm, as the manual calls it"));
    panel.resize(0, 400);
    QApplication::processEvents();
    EXPECT_EQ(panel.width(), narrowest);
    panel.setJointAlias(joint("panda_joint2"), QStringLiteral("Shoulder lift of the arm"));
    EXPECT_EQ(alias->toolTip(), QStringLiteral("Shoulder lift of the arm (panda_joint2)"));
    EXPECT_EQ(panel.rows().at(joint("panda_joint1")).alias->toolTip(), QStringLiteral("panda_joint1"));
}

// What tells rows apart stays, what every row repeats goes; a name is never cut down to nothing
// or to a bare number.
TEST(RobotWidgetNames, distinctPartsDropWhatAllNamesShare)
{
    const struct
    {
        QStringList names;
        QStringList parts;
    } cases[] = {
        {{"shoulder_pan_joint", "shoulder_lift_joint", "elbow_joint", "wrist_1_joint", "wrist_2_joint",
          "wrist_3_joint"},
         {"shoulder_pan", "shoulder_lift", "elbow", "wrist_1", "wrist_2", "wrist_3"}},
        {{"panda_joint1", "panda_joint2", "panda_joint7"}, {"joint1", "joint2", "joint7"}},
        {{"panda_joint1", "panda_finger_joint1", "panda_finger_joint2"}, {"joint1", "finger_joint1", "finger_joint2"}},
        // Dropping "wrist_" would leave bare numbers: the word stays.
        {{"wrist_1_joint", "wrist_2_joint"}, {"wrist_1", "wrist_2"}},
        {{"1_axis", "2_axis"}, {"1_axis", "2_axis"}},
        // Shared letters inside a word are no shared word.
        {{"joint_a", "jointb"}, {"joint_a", "jointb"}},
        {{"a.x-left", "a.x-right"}, {"left", "right"}},
        {{"arm_joint", "arm_joint_2"}, {"joint", "joint_2"}},
        {{"single_joint"}, {"single_joint"}},
        {{}, {}},
    };
    for (const auto& test : cases)
        EXPECT_EQ(RobotWidget::distinctNameParts(test.names), test.parts) << test.names.join(", ").toStdString();
}

// The light theme, and dark ones with a desktop's larger fonts; the light one is back afterwards.
struct JogThemes
{
    struct Theme
    {
        const char* name;
        QPalette palette;
        QFont font;
        QString iconTheme;
    };

    JogThemes()
    {
        tamsor::registerIconThemes();
        QPalette dark;
        dark.setColor(QPalette::Window, QColor(0x35, 0x35, 0x35));
        dark.setColor(QPalette::WindowText, Qt::white);
        dark.setColor(QPalette::Base, QColor(0x2a, 0x2a, 0x2a));
        dark.setColor(QPalette::Text, Qt::white);
        dark.setColor(QPalette::Button, QColor(0x35, 0x35, 0x35));
        dark.setColor(QPalette::ButtonText, Qt::white);
        QFont larger = defaultFont;
        larger.setPointSizeF(11);
        QFont largest = defaultFont;
        largest.setPointSizeF(13);
        themes = {{"light", lightPalette, defaultFont, tamsor::lightIconTheme},
                  {"dark 11 pt", dark, larger, tamsor::darkIconTheme},
                  {"dark 13 pt", dark, largest, tamsor::darkIconTheme}};
    }
    ~JogThemes()
    {
        QApplication::setPalette(lightPalette);
        QApplication::setFont(defaultFont);
        QIcon::setThemeName(tamsor::lightIconTheme);
    }

    void apply(const Theme& theme) const
    {
        QApplication::setPalette(theme.palette);
        QApplication::setFont(theme.font);
        QIcon::setThemeName(theme.iconTheme);
    }

    const QPalette lightPalette = QApplication::palette();
    const QFont defaultFont = QApplication::font();
    std::vector<Theme> themes;
};

// The Jog dock of a new window is as narrow as its rows allow: there, in the light theme and in
// dark ones with a desktop's larger fonts, every row of the UR5 and of the Panda lies inside the
// panel, nothing scrolls sideways, and no two rows read the same. Before, the UR5 showed
// "shou...oint" twice and larger fonts pushed the values out of the panel.
TEST_F(RobotWidgetTest, rowsStayInsideThePanelAndReadApartInEveryTheme)
{
    const JogThemes themes;
    for (const JogThemes::Theme& theme : themes.themes) {
        themes.apply(theme);
        for (const bool ur5 : {true, false}) {
            std::unique_ptr<Document> robot = ur5 ? vt::ur5Document() : vt::pandaDocument();
            RobotWidget jog;
            jog.setDocument(robot.get());
            // Short enough for the rows to need the vertical scroll bar.
            jog.resize(0, 180);
            jog.show();
            QApplication::processEvents();
            auto* scroll = jog.findChild<QScrollArea*>();
            ASSERT_NE(scroll, nullptr);
            const std::string where = std::string(ur5 ? "UR5" : "Panda") + ", " + theme.name;
            EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible()) << where;
            QStringList seen;
            for (const auto& [joint, row] : jog.rows()) {
                if (!jog.isRowVisible(joint))
                    continue;
                const QPoint right = row.spinBox->mapTo(scroll->viewport(), QPoint(row.spinBox->width(), 0));
                EXPECT_LE(right.x(), scroll->viewport()->width()) << joint->name() << ", " << where;
                EXPECT_GE(row.spinBox->width(), row.spinBox->sizeHint().width()) << joint->name() << ", " << where;
                EXPECT_GE(row.slider->width(), 80) << joint->name() << ", " << where;
                const QString shown = row.alias->visibleText();
                EXPECT_FALSE(seen.contains(shown)) << shown.toStdString() << " twice, " << where;
                seen << shown;
                EXPECT_EQ(row.alias->toolTip(), QString::fromStdString(joint->name())) << where;
            }
            EXPECT_EQ(seen.size(), ur5 ? 6 : 7) << where;
            jog.setDocument(nullptr);
        }
    }
}

// Every row shows its edit button, in the same place, beside its name and never over it: at the
// panel's narrowest and at a wide one, in every theme, without the pointer on it; the names still
// read apart. Before, a row too narrow for both showed the button only on hover, over the end of
// its name ("joint✎"), and rows that had the room showed it beside: on some rows only.
TEST_F(RobotWidgetTest, everyRowShowsItsEditButtonBesideTheNameInEveryTheme)
{
    const JogThemes themes;
    for (const JogThemes::Theme& theme : themes.themes) {
        themes.apply(theme);
        for (const bool ur5 : {true, false}) {
            std::unique_ptr<Document> robot = ur5 ? vt::ur5Document() : vt::pandaDocument();
            RobotWidget jog;
            jog.setDocument(robot.get());
            jog.setJointAlias(
                vt::findNamed<urdf::Joint>(robot->project()->world(), ur5 ? "elbow_joint" : "panda_joint2"),
                QStringLiteral("Shoulder lift of the arm, seen from the station"));
            for (const int width : {0, 420}) {
                jog.resize(width, 400);
                jog.show();
                QApplication::processEvents();
                const std::string where =
                    std::string(ur5 ? "UR5" : "Panda") + ", " + theme.name + ", " + std::to_string(jog.width());
                std::optional<int> column;
                QStringList seen;
                for (const auto& [joint, row] : jog.rows()) {
                    if (!jog.isRowVisible(joint))
                        continue;
                    const auto* button = row.alias->findChild<QToolButton*>();
                    const auto* name = row.alias->findChild<QLabel*>();
                    ASSERT_NE(button, nullptr);
                    ASSERT_NE(name, nullptr);
                    EXPECT_TRUE(button->isVisible()) << joint->name() << ", " << where;
                    const QRect buttonRect(button->mapTo(row.alias, QPoint(0, 0)), button->size());
                    const QRect nameRect(name->mapTo(row.alias, QPoint(0, 0)), name->size());
                    EXPECT_FALSE(buttonRect.intersects(nameRect)) << joint->name() << ", " << where;
                    EXPECT_LE(buttonRect.right(), row.alias->width() - 1) << joint->name() << ", " << where;
                    EXPECT_LE(name->fontMetrics().horizontalAdvance(row.alias->visibleText()),
                              name->contentsRect().width())
                        << joint->name() << ", " << where;
                    const int x = button->mapTo(&jog, QPoint(0, 0)).x();
                    if (!column)
                        column = x;
                    EXPECT_EQ(x, *column) << joint->name() << ", " << where;
                    EXPECT_FALSE(seen.contains(row.alias->visibleText())) << joint->name() << ", " << where;
                    seen << row.alias->visibleText();
                }
                EXPECT_EQ(seen.size(), ur5 ? 6 : 7) << where;
            }
            jog.setDocument(nullptr);
        }
    }
}

// At the panel's narrowest, in the light theme and in dark ones with larger fonts, the UR5's rows
// read whole ("shoulder_pan", "shoulder_lift", "wrist_1"): the names get their room before the
// panel narrows them. A longer alias shows elided in the middle within that room, whole in its
// tool tip. Before, a new window's Jog dock showed "sh…an" and "sho…ift".
TEST_F(RobotWidgetTest, jointNamesReadWholeAtThePanelsNarrowestInEveryTheme)
{
    const JogThemes themes;
    for (const JogThemes::Theme& theme : themes.themes) {
        SCOPED_TRACE(theme.name);
        themes.apply(theme);
        std::unique_ptr<Document> robot = vt::ur5Document();
        robot->project()->setModel(std::make_unique<urdf::Model>(tamsor::ModelProperties()));
        RobotWidget jog;
        jog.setDocument(robot.get());
        jog.resize(0, 400);
        jog.show();
        QApplication::processEvents();
        std::map<int, QString> shown;
        for (const auto& [joint, row] : jog.rows())
            shown[jog.gridRow(joint)] = row.alias->visibleText();
        QStringList names;
        for (const auto& [row, text] : shown)
            names << text;
        EXPECT_EQ(names, (QStringList{"shoulder_pan", "shoulder_lift", "elbow", "wrist_1", "wrist_2", "wrist_3"}));

        const QString alias = QStringLiteral("Elbow of the arm, as the station's manual calls it");
        const int narrowest = jog.minimumSizeHint().width();
        jog.setJointAlias(vt::findNamed<urdf::Joint>(robot->project()->world(), "elbow_joint"), alias);
        jog.resize(0, 400);
        QApplication::processEvents();
        const tamsor::EditableLabel* elbow =
            jog.rows().at(vt::findNamed<urdf::Joint>(robot->project()->world(), "elbow_joint")).alias;
        const QString visible = elbow->visibleText();
        EXPECT_TRUE(visible.startsWith(QStringLiteral("Elbow")) && visible.endsWith(QStringLiteral("s it"))
                    && visible.contains(QChar(0x2026)))
            << visible.toStdString();
        EXPECT_EQ(elbow->toolTip(), alias + QStringLiteral(" (elbow_joint)"));
        EXPECT_LE(jog.minimumSizeHint().width(), narrowest + 16 * elbow->fontMetrics().averageCharWidth());
        jog.setDocument(nullptr);
    }
}

} // namespace
} // namespace editor
