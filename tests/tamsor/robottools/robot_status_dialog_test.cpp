// The robot status dialog filled from a state and a context, and from a
// simulation, on the welding cell with its torch pushed into a part.

#include "robottools/robot_status_dialog.h"

#include "tamsor/simulation/simulation_test_support.h"
#include "tamsor/widgets/widget_test_support.h"

#include "rm/model/joint.h"
#include "rm/model/joint_group.h"
#include "rm/model/state.h"
#include "rm/planning/planning_context.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>

#include <gtest/gtest.h>

#include <set>

namespace tamsor {
namespace {

// A welding cell with two states to compare: in leaning the torch is inside the part, in home
// nothing collides. The constructor's steps depend on each other, as the part's final place is
// worked out from the leaning state.
struct StatusTorchInPart
{
    StatusTorchInPart()
    {
        test::qtApplicationInCLocale();
        // The part starts 5000 below the origin, out of the arm's way while the simulation is
        // built and the leaning state is found.
        part = job.addBoxPart(Eigen::Vector3d(300, 300, 300), Eigen::Vector3d(0, 0, -5000));
        simulation = std::make_unique<Simulation>(&job.project);
        leaning = test::leaningState(*simulation, *job.manipulator);
        home = simulation->state();
        part->transform() = Eigen::Translation3d(test::partAroundTorch(*simulation, *job.frame, leaning, *job.torch));
        // The part was moved after the simulation had been built, so the simulation has to be told
        // before its checks can count on the new place.
        simulation->itemsChanged({part});
    }

    // Declared before the simulation, which points at this job's project, so that the simulation
    // is destroyed first.
    test::SimulationJob job;
    Part* part = nullptr;
    std::unique_ptr<Simulation> simulation;
    rm::State leaning;
    rm::State home;
};

// Reads the two link names of each row as the user sees them. Both cells need an item, because
// QTableWidget returns null for a cell without one and the text is read unchecked.
std::vector<std::pair<std::string, std::string>> statusRows(const RobotStatusDialog& dialog)
{
    std::vector<std::pair<std::string, std::string>> rows;
    const QTableWidget* table = dialog.pairTable();
    for (int row = 0; row < table->rowCount(); ++row)
        rows.emplace_back(table->item(row, 0)->text().toStdString(), table->item(row, 1)->text().toStdString());
    return rows;
}

// No pair appears twice, in either order.
void expectStatusRowsDistinct(const std::vector<std::pair<std::string, std::string>>& rows)
{
    // The smaller name goes first in the key, so "torch / table" and "table / torch" both become
    // "table / torch" and the second insert fails.
    std::set<std::pair<std::string, std::string>> seen;
    for (const auto& [a, b] : rows)
        EXPECT_TRUE(seen.insert(std::minmax(a, b)).second) << a << " / " << b;
}

TEST(RobotStatusDialog, layoutTexts)
{
    test::qtApplicationInCLocale();
    RobotStatusDialog dialog;
    EXPECT_EQ(dialog.windowTitle(), "Status");
    EXPECT_EQ(dialog.verdictLabel()->text(), "");
    EXPECT_FALSE(dialog.feasibleBox()->isEnabled());
    EXPECT_FALSE(dialog.collidingBox()->isEnabled());
    EXPECT_EQ(dialog.pairTable()->horizontalHeaderItem(0)->text(), "Link A");
    EXPECT_EQ(dialog.pairTable()->horizontalHeaderItem(1)->text(), "Link B");
    EXPECT_EQ(dialog.pairTable()->editTriggers(), QAbstractItemView::NoEditTriggers);
    // A state without a context cannot be checked, and a null simulation has no state, so both
    // calls leave the verdict empty instead of calling it valid or not.
    dialog.setState(rm::State(), nullptr);
    dialog.setSimulation(nullptr);
    EXPECT_EQ(dialog.verdictLabel()->text(), "") << "nothing to show";
}

TEST(RobotStatusDialog, statesCheckedAgainstTheContext)
{
    StatusTorchInPart cell;
    const rm::PlanningContext* context = cell.simulation->planningContext();
    RobotStatusDialog dialog;

    dialog.setState(cell.leaning, context);
    EXPECT_EQ(dialog.verdictLabel()->text(), "The current state is <strong>not valid</strong>");
    // The two boxes are independent: the leaning state is feasible and colliding at once, and the
    // collision alone is enough to make the verdict "not valid".
    EXPECT_TRUE(dialog.feasibleBox()->isChecked());
    EXPECT_TRUE(dialog.collidingBox()->isChecked());
    const auto rows = statusRows(dialog);
    ASSERT_FALSE(rows.empty());
    expectStatusRowsDistinct(rows);

    // Called again, the table is replaced.
    dialog.setState(cell.home, context);
    EXPECT_EQ(dialog.verdictLabel()->text(), "The current state is <strong>valid</strong>");
    EXPECT_TRUE(dialog.feasibleBox()->isChecked());
    EXPECT_FALSE(dialog.collidingBox()->isChecked());
    EXPECT_EQ(dialog.pairTable()->rowCount(), 0);

    // Outside the limits and free of collisions: neither box ticked.
    rm::State outside = cell.home;
    const rm::Joint* j1 = cell.job.manipulator->activeJoints[0];
    // Goes 1.0 past the upper limit of the first active joint and leaves the other joints at home,
    // so this time the verdict has to come from the limits.
    outside.setJointPosition(j1, 0, j1->limits(0).second + 1.0);
    dialog.setState(outside, context);
    EXPECT_EQ(dialog.verdictLabel()->text(), "The current state is <strong>not valid</strong>");
    EXPECT_FALSE(dialog.feasibleBox()->isChecked());
}

TEST(RobotStatusDialog, simulationPairsAreListedLikeStatePairs)
{
    StatusTorchInPart cell;
    RobotStatusDialog dialog;
    // The dialog takes the state from the simulation, so that has to be set before setSimulation
    // is called.
    cell.simulation->setState(cell.leaning);
    dialog.setSimulation(cell.simulation.get());
    EXPECT_EQ(dialog.verdictLabel()->text(), "The current state is <strong>not valid</strong>");
    EXPECT_TRUE(dialog.collidingBox()->isChecked());
    const auto fromSimulation = statusRows(dialog);
    ASSERT_FALSE(fromSimulation.empty());
    expectStatusRowsDistinct(fromSimulation);
    // The simulation may list a link pair more than once, so the row count is compared with the
    // list after merging, not with its raw size.
    EXPECT_EQ(fromSimulation.size(), distinctLinkPairs(cell.simulation->validity().collidingLinks).size());

    cell.simulation->setState(cell.home);
    // The same simulation is passed again after its state changed; this call refreshes the dialog
    // and clears the old rows.
    dialog.setSimulation(cell.simulation.get());
    EXPECT_EQ(dialog.pairTable()->rowCount(), 0);
    EXPECT_EQ(dialog.verdictLabel()->text(), "The current state is <strong>valid</strong>");
}

TEST(RobotStatusDialog, theTorchInTheTableListsEachPairOnce)
{
    test::qtApplicationInCLocale();
    test::SimulationJob job;
    Simulation simulation(&job.project);
    const rm::Joint* j2 = job.manipulator->activeJoints[1];
    // Lean the arm forward until the torch meets the table.
    rm::State state = simulation.state();
    bool intoTable = false;
    // Leans by 0.05 rad a step, 2 rad at most, and stops at the first contact with the table. The
    // state is not moved on after that, so it is still the colliding one when the second dialog is
    // filled from it below.
    for (int step = 0; step < 40 && !intoTable; ++step) {
        state.setJointPosition(j2, 0, state.jointPosition(j2, 0) + 0.05);
        simulation.setState(state);
        for (const auto& [a, b] : simulation.validity().collidingLinks)
            intoTable = intoTable || a == job.table || b == job.table;
    }
    ASSERT_TRUE(intoTable);
    RobotStatusDialog fromSimulation;
    fromSimulation.setSimulation(&simulation);
    RobotStatusDialog fromState;
    fromState.setState(state, simulation.planningContext());
    // Both ways of filling the dialog have to agree on the table contact, each naming the table in
    // either column and without repeated pairs.
    for (const RobotStatusDialog* dialog : {&fromSimulation, &fromState}) {
        const auto rows = statusRows(*dialog);
        expectStatusRowsDistinct(rows);
        EXPECT_NE(std::find_if(rows.begin(), rows.end(),
                               [](const auto& row) { return row.first == "table" || row.second == "table"; }),
                  rows.end());
        EXPECT_TRUE(dialog->collidingBox()->isChecked());
    }
}

TEST(RobotStatusDialog, onePairPerUnorderedPairInFirstSeenOrder)
{
    // Made-up addresses will do, because the pointers are compared and never followed.
    const rm::Link* a = reinterpret_cast<const rm::Link*>(0x10);
    const rm::Link* b = reinterpret_cast<const rm::Link*>(0x20);
    const rm::Link* c = reinterpret_cast<const rm::Link*>(0x30);
    using Pairs = std::vector<std::pair<const rm::Link*, const rm::Link*>>;
    // {b, a} is kept, {a, b} is the same pair reversed, {c, a} is new, and the last two repeat
    // pairs already seen. A kept pair stays the way round it first came, so b remains before a
    // although its address is higher.
    EXPECT_EQ(distinctLinkPairs({{b, a}, {a, b}, {c, a}, {b, a}, {a, c}}), (Pairs{{b, a}, {c, a}}));
    EXPECT_TRUE(distinctLinkPairs({}).empty());
}

} // namespace
} // namespace tamsor
