/*
 * Tests two rules of a workcell: UUIDs may not repeat within a list, and a state with a
 * manipulator joint too near its limit is invalid. The UUID tests fill the model's records, bind
 * entries to them and compare the return value and the message. The limit tests assemble a small
 * world, register the validator on its planning context and judge states through that context. The
 * validator looks at the cell's robots when a state is checked, so a test may add them after
 * registration.
 */
#include "workcell/workcell_checks.h"

#include "tamsor/workcell/workcell_test_support.h"

#include "rm/model/joint.h"
#include "rm/model/joint_group.h"
#include "rm/planning/planning_context.h"
#include "rm/model/state.h"
#include "rm/model/world.h"

#include <gtest/gtest.h>

#include <numbers>

namespace tamsor {
namespace {

using namespace test;

// A list of robots and the message expected for it. Names may repeat freely; they serve only to
// show which two entries were reported.
struct UniquenessCase
{
    const char* name;
    std::vector<std::pair<std::string, unsigned char>> robots; // name, UUID number
    std::string expectedError;                                 // empty: passes
};

void PrintTo(const UniquenessCase& c, std::ostream* os)
{
    *os << c.name;
}

class CheckUniqueUuids : public testing::TestWithParam<UniquenessCase>
{};

TEST_P(CheckUniqueUuids, reportsTheFirstEntryWithADuplicateAndItsFirstPartner)
{
    const UniquenessCase& c = GetParam();
    // The cell gets no world, because the check works on the records alone.
    Workcell cell(nullptr);
    for (const auto& [name, uuid] : c.robots)
        cell.model.robots.push_back(robotRecord(name, uuid));
    // Must follow the loop: the check runs over cell.robots, which is filled from the model here,
    // so a record added later would have no entry.
    bindEntries(cell);

    // Starting from a marker shows that a passing check leaves the text alone and that a failing
    // one replaces it rather than appending to it.
    std::string error = "untouched";
    const bool unique = checkUniqueUuids(error, "robots", cell.robots);
    EXPECT_EQ(unique, c.expectedError.empty());
    EXPECT_EQ(error, c.expectedError.empty() ? "untouched" : c.expectedError);
}

// In lowestIndexWins A clashes with C and B with D; A stands first in the list, so its pair is
// reported. In firstPartnerAfterIt all three share number 1, and A is paired with B, the next
// entry, and not with C.
INSTANTIATE_TEST_SUITE_P(Cases, CheckUniqueUuids,
                         testing::Values(UniquenessCase{"empty", {}, ""}, UniquenessCase{"single", {{"A", 1}}, ""},
                                         UniquenessCase{"distinctWithSameName", {{"R", 1}, {"R", 2}}, ""},
                                         UniquenessCase{"sameNamesAreNotCompared",
                                                        {{"R", 1}, {"R", 1}},
                                                        "Two different robots have the same UUID ('R' and 'R')"},
                                         UniquenessCase{"laterPair",
                                                        {{"A", 1}, {"B", 2}, {"C", 2}},
                                                        "Two different robots have the same UUID ('B' and 'C')"},
                                         UniquenessCase{"lowestIndexWins",
                                                        {{"A", 1}, {"B", 2}, {"C", 1}, {"D", 2}},
                                                        "Two different robots have the same UUID ('A' and 'C')"},
                                         UniquenessCase{"firstPartnerAfterIt",
                                                        {{"A", 1}, {"B", 1}, {"C", 1}},
                                                        "Two different robots have the same UUID ('A' and 'B')"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The build's five checks: each list on its own, tools across all robots, and
// only the first failing list reported.
class WorkcellUuids : public testing::Test
{
protected:
    // Each list has its own numbers: robots 1 and 2, tools 10 and 11, stations 20 and 21, tasks 30
    // and 31, vision sensors 40 and 41. The fixture therefore starts valid, and a test creates
    // just the clashes it needs.
    WorkcellUuids()
    {
        RobotProps a = robotRecord("A", 1);
        a.tools = {toolRecord("torch A", 10)};
        RobotProps b = robotRecord("B", 2);
        b.tools = {toolRecord("torch B", 11)};
        cell.model.robots = {a, b};
        for (unsigned char n : {20, 21}) {
            WorkStationProps station;
            station.uuid = uuidNumber(n);
            // Names take the loop number and not the UUID number, so the task with UUID number 30
            // is called T20.
            station.name = "S" + std::to_string(n);
            cell.model.stations.push_back(station);
            TaskProps task;
            task.uuid = uuidNumber(n + 10);
            task.name = "T" + std::to_string(n);
            cell.model.tasks.push_back(task);
            VisionSensorProps camera;
            camera.uuid = uuidNumber(n + 20);
            camera.name = "V" + std::to_string(n);
            cell.model.vision.push_back(camera);
        }
    }

    std::string check()
    {
        // Binding happens here and not in the constructor, because the tests change the model
        // first.
        bindEntries(cell);
        std::string error;
        const bool unique = checkWorkcellUuids(error, cell);
        EXPECT_EQ(unique, error.empty());
        return error;
    }

    Workcell cell{nullptr};
};

TEST_F(WorkcellUuids, passesWhenUuidsRepeatOnlyAcrossLists)
{
    // A robot and a tool, a station and a task: uniqueness holds within a list.
    cell.model.robots[0].tools[0].uuid = cell.model.robots[0].uuid;
    cell.model.tasks[0].uuid = cell.model.stations[0].uuid;
    EXPECT_EQ(check(), "");
}

TEST_F(WorkcellUuids, comparesToolsOfDifferentRobots)
{
    // 10 is the number of torch A, which belongs to the other robot.
    cell.model.robots[1].tools[0].uuid = uuidNumber(10);
    EXPECT_EQ(check(), "Two different tools have the same UUID ('torch A' and 'torch B')");
}

TEST_F(WorkcellUuids, reportsOnlyTheFirstFailingList)
{
    // Two lists are broken at once. Stations are checked before tasks, and the check stops there,
    // so the text holds one message.
    cell.model.stations[1].uuid = cell.model.stations[0].uuid;
    cell.model.tasks[1].uuid = cell.model.tasks[0].uuid;
    EXPECT_EQ(check(), "Two different stations have the same UUID ('S20' and 'S21')");
}

TEST_F(WorkcellUuids, speaksOfVisionSensorsAsVision)
{
    // The label of the list goes into the message as it is, which is why the text has no plural.
    cell.model.vision[1].uuid = cell.model.vision[0].uuid;
    EXPECT_EQ(check(), "Two different vision have the same UUID ('V20' and 'V21')");
}

// A robot whose manipulator has a revolute joint with limits [-2, 0] rad and a
// prismatic one with [0, 500] mm, registered as the build registers it.
class NearRobotLimit : public testing::Test
{
protected:
    // Builds the chain root, turn, arm, travel, slide. The world owns the links and joints, so the
    // raw pointers kept in the fixture are valid while the cell holds the world.
    NearRobotLimit()
    {
        auto world = std::make_unique<rm::World>("cell");
        rm::Link* parent = world->rootLink;
        for (bool revolute : {true, false}) {
            rm::Link* child = world->addLink(std::make_unique<rm::Link>(revolute ? "arm" : "slide"));
            std::unique_ptr<rm::Joint> joint;
            if (revolute)
                joint = std::make_unique<rm::RevoluteJoint>("turn");
            else
                joint = std::make_unique<rm::PrismaticJoint>("travel");
            joint->setLimits(Eigen::VectorXd::Constant(1, revolute ? -2.0 : 0.0),
                             Eigen::VectorXd::Constant(1, revolute ? 0.0 : 500.0));
            // Ownership passes to the world here and leaves the local pointer empty, so the
            // returned pointer is used from now on.
            rm::Joint* added = world->addJoint(std::move(joint));
            added->setParentLink(parent);
            added->setChildLink(child);
            (revolute ? turn : travel) = added;
            parent = child;
        }
        group = world->addGroup(std::make_unique<rm::JointGroup>("manipulator"));
        group->addJoint(turn);
        group->addJoint(travel);
        // The context takes the plain pointer before the world moves into the cell. Moving a
        // unique_ptr does not move the object it owns, so the pointer stays correct.
        auto context = std::make_unique<rm::PlanningContext>(world.get());
        cell = std::make_unique<Workcell>(std::move(world), std::move(context));
        // The validator is given the cell's address, which stays the same because the cell lives
        // behind a unique_ptr.
        cell->context->addStateValidator(nearRobotLimitName, nearRobotLimit(cell.get()));
    }

    bool accepts(double turnValue, double travelValue)
    {
        rm::State state(cell->world.get());
        state.setJointPosition(turn, 0, turnValue);
        state.setJointPosition(travel, 0, travelValue);
        return cell->context->isStateValid(state);
    }

    static constexpr double deg = std::numbers::pi / 180.0;
    rm::Joint* turn = nullptr;
    rm::Joint* travel = nullptr;
    rm::JointGroup* group = nullptr;
    std::unique_ptr<Workcell> cell;
};

TEST_F(NearRobotLimit, rejectsAJointCloserThanFiveDegreesToALimit)
{
    // The robot entry refers to this record by pointer, so the record has to live through the
    // checks below.
    RobotProps record = robotRecord("R", 1);
    cell->robots.emplace_back().record = &record;
    cell->robots.back().manipulator = group;

    struct Case
    {
        double turn;
        double travel;
        bool valid;
    };
    // Five degrees is about 0.0873, and that number is compared whatever the unit: 0.08 mm from a
    // limit is rejected, 0.09 mm is accepted. Exactly 5 degrees passes because only a smaller
    // distance is rejected; measuring it from the limit 0 keeps the subtraction free of rounding.
    const Case cases[] = {
        {-1.0, 250.0, true},              // far from every limit
        {-4.9 * deg, 250.0, false},       // 4.9 degrees below the upper limit
        {-5.0 * deg, 250.0, true},        // exactly 5 degrees
        {-30.0 * deg, 250.0, true},       //
        {-2.0 + 1.0 * deg, 250.0, false}, // near the lower limit
        {-1.0, 0.08, false},              // the same margin counts for lengths
        {-1.0, 500.0 - 0.09, true},       //
    };
    for (const Case& c : cases)
        EXPECT_EQ(accepts(c.turn, c.travel), c.valid) << c.turn << " " << c.travel;
    EXPECT_EQ(cell->context->stateValidators.back().first, "Near robot limit (\u00b15\u00b0)");
}

TEST_F(NearRobotLimit, acceptsEveryStateWithoutRobotsOrActiveJoints)
{
    // Zero puts turn on its upper limit and travel on its lower one, so the state would be
    // rejected if either joint were examined. Here there is no robot at all; the second call has
    // one whose group holds no joints.
    EXPECT_TRUE(accepts(0.0, 0.0));
    RobotProps record = robotRecord("R", 1);
    cell->robots.emplace_back().record = &record;
    rm::JointGroup* empty = cell->world->addGroup(std::make_unique<rm::JointGroup>("empty"));
    cell->robots.back().manipulator = empty;
    EXPECT_TRUE(accepts(0.0, 0.0));
}

} // namespace
} // namespace tamsor
