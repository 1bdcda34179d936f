// The task-space pose widget on a real simulation of the welding cell: ranges,
// labels, binding, solving all branches, the status list and the search for
// manipulator-positioner values.

#include "support/qt_application.h"
#include "tamsor/simulation/simulation_test_support.h"

#include "simulation/positioner_ik.h"
#include "taskspace/task_space_widget.h"
#include "units/units.h"
#include "welding/settings_items.h"
#include "welding/weld.h"

#include "rm/model/group_state.h"
#include "rm/model/joint.h"
#include "rm/model/joint_group.h"
#include "rm/model/state.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>

#include <numbers>

namespace tamsor {
namespace {

// The turntable carries the station link, so turning it turns the part.
void twTurntableCarriesStation(test::WeldingCellModel& model)
{
    model.world->jointByName("station_mount")->setParentLink(model.positioner->activeJoints[0]->childLink);
}

void twTrack(test::WeldingCellModel& model)
{
    // This hook replaces TwCell's default one, so it has to put the station on the turntable
    // itself before adding the track.
    twTurntableCarriesStation(model);
    test::addTrackUnderArm(model);
}

WeldTargets twSeam(double length = 100.0, double y = -50.0)
{
    // Five targets at equal steps in x; with the default length they lie at -350, -325, -300, -275
    // and -250. The collision test relies on the middle one, at x -300 and y -50, for placing its
    // block.
    WeldTargets targets;
    for (int i = 0; i <= 4; ++i)
        targets.push_back(test::target(-350 + length * i / 4.0, y, 0));
    return targets;
}

struct TwCell
{
    explicit TwCell(ModelProperties record = test::WeldingJobCell::record(),
                    const std::function<void(test::WeldingCellModel&)>& prepare = twTurntableCarriesStation,
                    WeldTargets targets = twSeam())
        : job(std::move(record), prepare)
    {
        // Qt needs an application object before the first widget is made, so a test without a
        // TwCell makes this call itself.
        rw::test::qtApplication();
        weld = test::addRobotWeld(job, std::move(targets));
        // Built after the weld is in the project; a test that changes the job later builds it
        // again.
        simulation = std::make_unique<Simulation>(&job.project);
    }

    test::SimulationJob job;
    Weld* weld = nullptr;
    // Declared after job, so it is destroyed first, while the project it points to still exists.
    std::unique_ptr<Simulation> simulation;
};

QStringList twStatus(const TaskSpaceWidget& widget)
{
    QStringList texts;
    const auto* list = widget.findChild<QListWidget*>(QStringLiteral("errors"));
    for (int i = 0; i < list->count(); ++i)
        texts << list->item(i)->text();
    return texts;
}

template <typename T>
T* twChild(const TaskSpaceWidget& widget, const char* name)
{
    T* child = widget.findChild<T*>(QString::fromLatin1(name));
    // EXPECT rather than ASSERT, since a failing ASSERT returns without a value and this function
    // has to return one; the caller still gets the null pointer after a failure.
    EXPECT_NE(child, nullptr) << name;
    return child;
}

TEST(TaskSpaceWidget, freshWidgetIsDisabledWithDefaultRanges)
{
    rw::test::qtApplication();
    TaskSpaceWidget widget;
    EXPECT_FALSE(widget.isEnabled());
    EXPECT_EQ(widget.objectName(), QStringLiteral("tamsor__TaskSpaceWidget"));
    auto* mm = twChild<QDoubleSpinBox>(widget, "mm");
    EXPECT_DOUBLE_EQ(mm->minimum(), 0.0);
    EXPECT_DOUBLE_EQ(mm->maximum(), 0.0);
    auto* contact = twChild<QDoubleSpinBox>(widget, "contactAngle");
    // Spin boxes hold display units, so the value is turned back into radians first; the tolerance
    // leaves room for the box's rounding.
    EXPECT_NEAR(fromDisplay(Quantity::Angle, contact->maximum()), std::numbers::pi, 1e-3);
    auto* cfg = twChild<QComboBox>(widget, "cfg");
    // One entry for the automatic choice and one for each of the eight branches, so a
    // configuration number is the index minus one.
    ASSERT_EQ(cfg->count(), 9);
    EXPECT_EQ(cfg->itemText(0), QStringLiteral("First available"));
    EXPECT_EQ(cfg->itemText(8), QStringLiteral("8 - backward down right"));
    EXPECT_FALSE(widget.updateKinematics());
    EXPECT_TRUE(twStatus(widget).isEmpty());
}

TEST(TaskSpaceWidget, bindingSolvesEveryBranchAndReportsValid)
{
    TwCell cell;
    TaskSpaceWidget widget;
    // The spy is attached before binding so that a signal sent by setSimulation or setWeld would
    // be counted.
    QSignalSpy changed(&widget, &TaskSpaceWidget::changed);
    widget.setSimulation(cell.simulation.get());
    widget.setWeld(cell.weld);
    EXPECT_TRUE(widget.isEnabled());
    EXPECT_EQ(changed.count(), 0) << "binding starts no solve";
    EXPECT_EQ(twChild<QLabel>(widget, "ctwdLabel")->text(), QStringLiteral("Stick-out"));
    // isVisibleTo asks whether the field would show if the widget did; the test never shows the
    // widget, so isVisible would be false either way.
    EXPECT_FALSE(twChild<QDoubleSpinBox>(widget, "contactAngle")->isVisibleTo(&widget));

    TaskSpaceConfig record = widget.config();
    record.stickOut = 15.0;
    record.alongPath = 0.5;
    // Minus one asks for the first branch that works and shows as entry 0; branches 0 to 7 show as
    // entries 1 to 8.
    record.configuration = -1;
    widget.setFromConfig(record);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(twStatus(widget), QStringList{QStringLiteral("Valid")});
    EXPECT_EQ(twChild<QComboBox>(widget, "cfg")->currentIndex(), 0);
    EXPECT_NEAR(widget.config().alongPath, 0.5, 1e-6);

    // The simulation shows the solved state: the TCP on the target.
    const WorkcellTool& tool = *cell.weld->tool();
    rm::State state = cell.simulation->state();
    // The target frame at half the path, placed by the user frame and moved back 15 along its own
    // z for the stick-out. Right-hand factors act in the local frame, so the order of the product
    // matters.
    const Eigen::Isometry3d expected = cell.simulation->userFrameTransform(cell.weld, state)
                                       * cell.weld->smoothedFrame(0.5, false) * Eigen::Translation3d(0, 0, -15);
    EXPECT_LT((state.linkTransform(tool.tcp).translation() - expected.translation()).norm(), 1e-3);

    // Binding the same operation again changes nothing.
    widget.setWeld(cell.weld);
    EXPECT_NEAR(widget.config().alongPath, 0.5, 1e-6);
}

TEST(TaskSpaceWidget, unreachableStickOutCannotBeSolved)
{
    TwCell cell;
    TaskSpaceWidget widget;
    widget.setSimulation(cell.simulation.get());
    widget.setWeld(cell.weld);
    TaskSpaceConfig record = widget.config();
    record.stickOut = 5000.0;
    record.alongPath = 0.5;
    record.configuration = -1;
    widget.setFromConfig(record);
    EXPECT_FALSE(widget.updateKinematics());
    const QStringList status = twStatus(widget);
    ASSERT_FALSE(status.isEmpty());
    EXPECT_EQ(status.front(), QStringLiteral("Could not solve kinematics"));

    // The tool hangs detached at the target.
    const WorkcellTool& tool = *cell.weld->tool();
    // A reference is enough here: the state is read as the widget left it, for the user frame and
    // for the TCP alike.
    const rm::State& shown = cell.simulation->state();
    const Eigen::Isometry3d target = cell.simulation->userFrameTransform(cell.weld, shown)
                                     * cell.weld->smoothedFrame(0.5, false) * Eigen::Translation3d(0, 0, -5000);
    EXPECT_LT((shown.linkTransform(tool.tcp).translation() - target.translation()).norm(), 1e-3);
}

TEST(TaskSpaceWidget, torchRotationKeepsWholeTurnsAndFirstAvailableReportsTheBranch)
{
    TwCell cell;
    TaskSpaceWidget widget;
    widget.setSimulation(cell.simulation.get());
    widget.setWeld(cell.weld);
    TaskSpaceConfig record = widget.config();
    // A fresh record holds 0, a definite branch, not the -1 of the automatic choice, so the tests
    // set -1 themselves.
    EXPECT_EQ(record.configuration, 0) << "before any solve";
    record.stickOut = 15.0;
    record.alongPath = 0.5;
    record.torchRotation = 7.0;
    record.configuration = -1;
    widget.setFromConfig(record);
    auto* rz = twChild<QDoubleSpinBox>(widget, "rz");
    // 7 rad is one whole turn plus about 0.717 rad. The box shows the remainder, about 41 degrees,
    // while config() still counts the turn and returns 7.
    EXPECT_NEAR(fromDisplay(Quantity::Angle, rz->value()), 7.0 - 2 * std::numbers::pi, 1e-3);
    EXPECT_NEAR(widget.config().torchRotation, 7.0, 1e-3);

    widget.setFirstValidConfig();
    auto* cfg = twChild<QComboBox>(widget, "cfg");
    EXPECT_GT(cfg->currentIndex(), 0);
    EXPECT_EQ(widget.config().configuration, cfg->currentIndex() - 1);
}

TEST(TaskSpaceWidget, zeroLengthOperationDisablesAlongPath)
{
    TwCell cell(test::WeldingJobCell::record(), twTurntableCarriesStation, {test::target(-350, -50, 0)});
    TaskSpaceWidget widget;
    widget.setSimulation(cell.simulation.get());
    widget.setWeld(cell.weld);
    EXPECT_FALSE(twChild<QDoubleSpinBox>(widget, "mm")->isEnabled());
    // A fraction of a zero length is still the start, so 0.7 must read back as 0.
    widget.setAlongWeld(0.7);
    EXPECT_DOUBLE_EQ(widget.config().alongPath, 0.0);
    widget.setMovable(true);
    EXPECT_FALSE(twChild<QDoubleSpinBox>(widget, "mm")->isEnabled());
}

TEST(TaskSpaceWidget, unsupportedPositionerIsShownDisabled)
{
    ModelProperties record = test::WeldingJobCell::record();
    record.stations[0].positionerGroup = "three";
    // Builds a chain of three revolute joints from the table under the group name that the station
    // record asks for. As TwCell's hook it replaces the default, so the station mount is not moved
    // to the turntable here.
    const auto three = [](test::WeldingCellModel& model) {
        auto group = std::make_unique<rm::JointGroup>("three");
        rm::Link* parent = model.table;
        for (const char* name : {"u1", "u2", "u3"}) {
            auto joint = std::make_unique<rm::RevoluteJoint>(name);
            joint->setLimits(Eigen::VectorXd::Constant(1, -3), Eigen::VectorXd::Constant(1, 3));
            rm::Joint* added = model.world->addJoint(std::move(joint));
            added->setParentLink(parent);
            parent = model.world->addLink(std::make_unique<rm::Link>(std::string(name) + "_link"));
            added->setChildLink(parent);
            group->addJoint(added);
        }
        model.world->addGroup(std::move(group));
    };
    TwCell cell(record, three);
    TaskSpaceWidget widget;
    widget.setSimulation(cell.simulation.get());
    widget.setWeld(cell.weld);
    EXPECT_FALSE(widget.isEnabled());
    EXPECT_EQ(twStatus(widget), QStringList{QStringLiteral("Unsupported positioner")});
    // A solve on the disabled widget fails and must leave the message in place, once.
    EXPECT_FALSE(widget.updateKinematics());
    EXPECT_EQ(twStatus(widget), QStringList{QStringLiteral("Unsupported positioner")});
}

TEST(TaskSpaceWidget, grindingCellLabels)
{
    ModelProperties record = test::WeldingJobCell::record();
    record.operation = ProcessType::Grinding;
    TwCell cell(record);
    TaskSpaceWidget widget;
    widget.setSimulation(cell.simulation.get());
    widget.setWeld(cell.weld);
    EXPECT_EQ(twChild<QLabel>(widget, "rzLabel")->text(), QStringLiteral("Tool rotation"));
    EXPECT_EQ(twChild<QLabel>(widget, "ctwdLabel")->text(), QStringLiteral("Tool engagement"));
    // The same field is hidden in the binding test, which keeps the record's own operation type.
    EXPECT_TRUE(twChild<QDoubleSpinBox>(widget, "contactAngle")->isVisibleTo(&widget));
}

TEST(TaskSpaceWidget, forbiddenBranchesNeverCountAsValid)
{
    ModelProperties record = test::WeldingJobCell::record();
    // The whole set of branches, 0 to 7, on a pose that solves as Valid in the binding test, so
    // the failure comes from this list alone.
    record.robots[0].invalidConfigurations = {0, 1, 2, 3, 4, 5, 6, 7};
    TwCell cell(record);
    TaskSpaceWidget widget;
    widget.setSimulation(cell.simulation.get());
    widget.setWeld(cell.weld);
    TaskSpaceConfig config = widget.config();
    config.stickOut = 15.0;
    config.alongPath = 0.5;
    config.configuration = -1;
    widget.setFromConfig(config);
    EXPECT_FALSE(widget.updateKinematics()) << "only forbidden branches solve";
    EXPECT_EQ(twStatus(widget).front(), QStringLiteral("Could not solve kinematics"));
}

TEST(TaskSpaceWidget, collisionsAreListedByTheToolPart)
{
    TwCell cell;
    // A block around the seam's middle reaching up over the torch's body.
    cell.job.addBoxPart({120, 120, 300}, {-300, -50, 100});
    // Replaces the simulation that TwCell made before the block was added; this has to happen
    // before the widget gets the pointer.
    cell.simulation = std::make_unique<Simulation>(&cell.job.project);
    TaskSpaceWidget widget;
    widget.setSimulation(cell.simulation.get());
    widget.setWeld(cell.weld);
    TaskSpaceConfig config = widget.config();
    config.stickOut = 15.0;
    config.alongPath = 0.5;
    config.configuration = -1;
    widget.setFromConfig(config);
    EXPECT_TRUE(widget.updateKinematics()) << "collisions do not change the result";
    // Each part is named once, in the order tool, nozzle, wire.
    EXPECT_EQ(twStatus(widget), (QStringList{QStringLiteral("Collision detected"), QStringLiteral("Tool is colliding"),
                                             QStringLiteral("Wire is colliding")}));
}

TEST(TaskSpaceWidget, explicitWorkpieceValuesSwitchTheRows)
{
    TwCell cell;
    TaskSpaceWidget widget;
    widget.setSimulation(cell.simulation.get());
    widget.setWeld(cell.weld);
    auto* rows = twChild<QWidget>(widget, "stationPFree");
    auto* rotations = twChild<QWidget>(widget, "stationPVals");
    EXPECT_FALSE(rows->isVisibleTo(&widget)) << "the turntable is solved: no free rows";
    EXPECT_TRUE(rotations->isVisibleTo(&widget));
    QSignalSpy changed(&widget, &TaskSpaceWidget::changed);
    twChild<QCheckBox>(widget, "pExplicit")->setChecked(true);
    EXPECT_TRUE(rows->isVisibleTo(&widget));
    EXPECT_FALSE(rotations->isVisibleTo(&widget));
    EXPECT_EQ(changed.count(), 1) << "toggling re-solves";
    EXPECT_EQ(widget.config().workpiecePositionerValues.size(), 1);
    EXPECT_TRUE(widget.config().workpiecePositionerExplicit);
}

TEST(TaskSpaceWidget, pinnedManipulatorPositionerRowIsDisabled)
{
    ModelProperties record = test::WeldingJobCell::record();
    record.robots[0].positionerGroup = "track";
    TwCell cell(record, twTrack);
    auto settings = std::make_unique<ManipulatorPositionerSettings>("track");
    settings->jointSettings["track_joint"] = PositionerJointSetting{2, 250.0};
    // The project takes ownership of the settings and the weld gets a raw pointer to them. The
    // downcast relies on addSettingsItem returning the item just passed in.
    cell.weld->setManipulatorPositionerSettings(
        static_cast<ManipulatorPositionerSettings*>(cell.job.project.addSettingsItem(std::move(settings))));
    TaskSpaceWidget widget;
    widget.setSimulation(cell.simulation.get());
    widget.setWeld(cell.weld);
    auto* row = twChild<QDoubleSpinBox>(widget, "extax_0");
    ASSERT_NE(row, nullptr);
    EXPECT_FALSE(row->isEnabled());
    // A pinned joint collapses its range to one value, 250 at both ends, compared in model units
    // after conversion from the display.
    EXPECT_DOUBLE_EQ(fromDisplay(Quantity::Length, row->minimum()), 250.0);
    EXPECT_DOUBLE_EQ(fromDisplay(Quantity::Length, row->maximum()), 250.0);
    EXPECT_TRUE(twChild<QPushButton>(widget, "findSolution")->isVisibleTo(&widget));
}

TEST(TaskSpaceWidget, pathEndsCheckTheWayHome)
{
    // A home state beyond the first joint's limits cannot be gone to.
    const auto badHome = [](test::WeldingCellModel& model) {
        twTurntableCarriesStation(model);
        model.manipulator->groupStateByName("home")->setJointValues(model.manipulator->activeJoints[0],
                                                                    Eigen::VectorXd::Constant(1, 10.0));
    };
    TwCell cell(test::WeldingJobCell::record(), badHome);
    TaskSpaceWidget widget;
    widget.setSimulation(cell.simulation.get());
    widget.setWeld(cell.weld);
    TaskSpaceConfig config = widget.config();
    config.stickOut = 15.0;
    config.configuration = -1;
    // One widget runs through the three positions, so the middle one also shows that the message
    // from the start is cleared.
    for (double along : {0.0, 0.5, 1.0}) {
        SCOPED_TRACE(along);
        config.alongPath = along;
        widget.setFromConfig(config);
        // Wants the message at both ends and its absence in between; the exact comparison works
        // because along is the same literal 0.5.
        EXPECT_EQ(twStatus(widget).contains(QStringLiteral("Robot cannot go home")), along != 0.5)
            << twStatus(widget).join(", ").toStdString();
    }
}

// Waits for the background search with the event loop running.
bool twWaitForSearch(TaskSpaceWidget& widget)
{
    // Gives up after 60 seconds, so that a search that hangs fails the caller's ASSERT_TRUE
    // instead of blocking the run.
    QElapsedTimer timer;
    timer.start();
    // Handles pending events for up to 20 ms a round instead of sleeping, so that results posted
    // to the widget's thread can arrive.
    while (widget.isSearching() && timer.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QCoreApplication::processEvents();
    return !widget.isSearching();
}

TEST(TaskSpaceWidget, findSolutionOnATrackAndCancel)
{
    ModelProperties record = test::WeldingJobCell::record();
    record.robots[0].positionerGroup = "track";
    // Far along the track from the robot: only a moved carriage reaches it.
    TwCell cell(record, twTrack, twSeam(100.0, 1800.0));
    TaskSpaceWidget widget;
    widget.setSimulation(cell.simulation.get());
    widget.setWeld(cell.weld);
    auto* row = twChild<QDoubleSpinBox>(widget, "extax_0");
    ASSERT_NE(row, nullptr);
    // No offset: the automatic placement puts the shoulder at the seam.
    TaskSpaceConfig config = widget.config();
    config.stickOut = 15.0;
    config.alongPath = 0.5;
    config.configuration = -1;
    // The row works in display units and the record in model units, hence the conversion. The
    // maximum moves the robot as far from the automatic placement as the row allows, which puts
    // the seam out of reach.
    config.manipulatorPositionerValues = Eigen::VectorXd::Constant(1, fromDisplay(Quantity::Length, row->maximum()));
    widget.setFromConfig(config);
    // Read back from the widget, since the box may round the value; the comparison after the
    // search then uses the same form.
    const double before = widget.config().manipulatorPositionerValues[0];
    ASSERT_FALSE(widget.updateKinematics()) << "the offset pushes the robot out of reach";

    widget.findSolution();
    // findSolution returns while the search is still running; until it ends the branch choice is
    // locked and the cancel button is enabled.
    EXPECT_TRUE(widget.isSearching());
    EXPECT_FALSE(twChild<QComboBox>(widget, "cfg")->isEnabled());
    EXPECT_TRUE(twChild<QPushButton>(widget, "cancelSearch")->isEnabled());
    EXPECT_TRUE(twStatus(widget).front().startsWith(QStringLiteral("Searching")));
    ASSERT_TRUE(twWaitForSearch(widget));
    EXPECT_TRUE(widget.updateKinematics()) << twStatus(widget).join(", ").toStdString();
    EXPECT_NE(widget.config().manipulatorPositionerValues[0], before);

    // Cancelling a second search restores the values.
    const double found = widget.config().manipulatorPositionerValues[0];
    widget.findSolution();
    // The test handles no events between start and cancel, and the value found by the first search
    // must come back unchanged.
    widget.cancelSearch();
    EXPECT_FALSE(widget.isSearching());
    EXPECT_DOUBLE_EQ(widget.config().manipulatorPositionerValues[0], found);
    EXPECT_TRUE(twChild<QComboBox>(widget, "cfg")->isEnabled());
    // Lets events still queued by the cancelled search arrive while the widget exists.
    QCoreApplication::processEvents();
}

} // namespace
} // namespace tamsor
