/*
 * Runs validateCell on cells with known defects and compares the findings in full: titles in
 * order, and for chosen cases message, severity and location. Two fixtures supply the cells.
 * ValidationCell is a small two-joint arm that no solver accepts, for the rules on structure,
 * tools, home state and stations; Ur5Validation is a real six-joint arm with a working solver, for
 * the rules that need inverse kinematics. Each test starts from a fixture, changes the model or
 * the tree, and then validates. Settings outside the cell, such as locale, units and determinism,
 * are put back so that later tests do not inherit them.
 */
#include "validation/cell_validation.h"

#include "editor/cell/description_worlds.h"
#include "editor/cell/tree_builders.h"

#include "cell/group.h"
#include "cell/group_state.h"
#include "cell/project.h"
#include "cell/tree_queries.h"
#include "kinematics/robot_kinematics.h"

#include "ids/uuid.h"
#include "units/units.h"

#include "rm/geometry/shapes.h"
#include "rm/util/random.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QLocale>

#include <functional>

namespace editor::validation {
namespace {

namespace vt = urdf::testing;

// Keeps order and duplicates, so comparing the result with a list also catches a finding that is
// extra, repeated or out of place.
std::vector<std::string> validationTitles(const std::vector<Failure>& failures)
{
    std::vector<std::string> titles;
    for (const Failure& failure : failures)
        titles.push_back(failure.title.toStdString());
    return titles;
}

// Returns the first match in the order of descendantsOfType, or null when no element of type T has
// the name. A caller that goes on to dereference the result has to check it.
template <typename T>
T* validationNamed(const urdf::Element* root, const std::string& name)
{
    for (T* element : urdf::descendantsOfType<T>(root)) {
        if (element->name() == name)
            return element;
    }
    return nullptr;
}

// A cell that passes every rule up to the padded links: a two-joint arm with
// a home state, one tool on "tcp" and one station on "table", which sits on
// the base through a fixed joint. No solver takes two joints: each robot rule
// that ends the robot's checks early is followed by the kinematics finding.
struct ValidationCell
{
    // The default member initialisers run before this body, so the project already exists here.
    // The tree is built from the base outwards because each link or joint is added under its
    // parent, and the group can take j1 and j2 only once they exist.
    ValidationCell()
    {
        base = vt::add<urdf::Link>(project->world(), "base");
        j1 = vt::addJoint(base, "j1", urdf::JointType::Revolute);
        auto* upper = vt::add<urdf::Link>(j1, "upper");
        j2 = vt::addJoint(upper, "j2", urdf::JointType::Revolute);
        tcp = vt::add<urdf::Link>(j2, "tcp");
        auto* tableJoint = vt::addJoint(base, "table_joint");
        table = vt::add<urdf::Link>(tableJoint, "table");
        arm = vt::add<urdf::Group>(project->world(), "manipulator");
        arm->setElements({j1, j2});
        home = vt::add<urdf::GroupState>(arm, "home");
        // Both joints need a value: a joint of the manipulator group without one is a finding of
        // its own.
        home->setValue(j1, 0.0);
        home->setValue(j2, 0.0);

        tamsor::RobotProps robot;
        robot.uuid = tamsor::newItemUuid();
        robot.name = "Robot";
        robot.manipulatorGroup = "manipulator";
        robot.homeGroup = "manipulator";
        robot.homeGroupState = "home";
        tamsor::ToolProps tool;
        tool.uuid = tamsor::newItemUuid();
        tool.name = "Torch";
        tool.tcpLink = "tcp";
        // The tool has to be in the robot before the robot is pushed below, because push_back
        // stores a copy and later changes to the local variable would not reach the model.
        robot.tools.push_back(tool);
        props().robots.push_back(robot);
        tamsor::WorkStationProps station;
        station.uuid = tamsor::newItemUuid();
        station.name = "Table";
        station.tcpLink = "table";
        props().stations.push_back(station);
    }

    // These accessors return references into the model's vectors. They need at least one robot,
    // tool or station to be there, and a reference does not survive a change to the size of its
    // vector.
    tamsor::ModelProperties& props() { return project->model()->properties; }
    tamsor::RobotProps& robot() { return props().robots.front(); }
    tamsor::ToolProps& tool() { return robot().tools.front(); }
    tamsor::WorkStationProps& station() { return props().stations.front(); }

    // Owns the tree that the raw pointers below point into, so they are good only while this
    // project lives and the elements stay in it.
    std::unique_ptr<urdf::Project> project = std::make_unique<urdf::Project>("cell");
    urdf::Link* base = nullptr;
    urdf::Joint* j1 = nullptr;
    urdf::Joint* j2 = nullptr;
    urdf::Link* tcp = nullptr;
    urdf::Link* table = nullptr;
    urdf::Group* arm = nullptr;
    urdf::GroupState* home = nullptr;
};

// One row of the rule table: change alters a fresh cell and its options, and titles is the
// complete list of findings expected afterwards, in order.
struct ValidationRuleCase
{
    const char* name;
    std::function<void(ValidationCell&, ValidationOptions&)> change;
    std::vector<std::string> titles;
};

TEST(CellValidation, appliesTheRulesInOrder)
{
    // The unchanged cell has no padded links and too few joints for a solver, so these two
    // findings belong to its normal result. A row without the first one shows that the robot's
    // checks ended before that rule, or that the row supplied a padded link.
    const std::string padded = "No additionally padded links";
    const std::string noIk = "Failed to create inverse kinematics for robot";
    const ValidationRuleCase cases[] = {
        {"complete up to the padded links", [](ValidationCell&, ValidationOptions&) {}, {padded, noIk}},
        {"no robots stops after the element rules",
         [](ValidationCell& cell, ValidationOptions&) {
             // Three element defects are planted at once to pin their order: a validator with
             // empty fields, a joint without a child link and a body without a shape.
             cell.project->world()->stateValidators.push_back({"", {}, ""});
             vt::addJoint(cell.tcp, "dangling");
             vt::addBody(cell.tcp, urdf::Body::Visual, nullptr);
             // With no robot left, the station is not examined either, although it is still in the
             // model. The robot() and tool() accessors must not be used on this cell from here on.
             cell.props().robots.clear();
         },
         {"State Validator has no expression", "Childless Joint", "Shapeless Body", "No Manipulator"}},
        {"missing manipulator group registers no tools",
         [](ValidationCell& cell, ValidationOptions&) {
             cell.robot().manipulatorGroup = "nothing";
             // The tool now shares its UUID with the station, yet no "Shared UUID" is expected:
             // the tools of a robot without a manipulator group never enter that comparison.
             cell.tool().uuid = cell.station().uuid;
         },
         {"Robot manipulator does not exist"}},
        {"robot without tools",
         [](ValidationCell& cell, ValidationOptions&) { cell.robot().tools.clear(); },
         {"Robot has no tool", "No sensing available", padded, noIk}},
        {"tool without TCP link",
         [](ValidationCell& cell, ValidationOptions&) { cell.tool().tcpLink.clear(); },
         {"No TCP Link Defined", "No sensing available", padded, noIk}},
        {"tool without sensing",
         [](ValidationCell& cell, ValidationOptions&) { cell.tool().touchSenseAvailable = false; },
         {"No sensing available", padded, noIk}},
        {"laser counts as sensing",
         [](ValidationCell& cell, ValidationOptions&) {
             // Touch sensing is on by default, as the unchanged cell shows, so it has to be
             // switched off before the laser alone can satisfy the rule.
             cell.tool().touchSenseAvailable = false;
             cell.tool().laserSensor.emplace();
         },
         {padded, noIk}},
        {"home group missing",
         [](ValidationCell& cell, ValidationOptions&) { cell.robot().homeGroup = "gone"; },
         {"Home Group does not exist", noIk}},
        {"home state missing",
         [](ValidationCell& cell, ValidationOptions&) { cell.robot().homeGroupState.clear(); },
         {"No home state", noIk}},
        {"home state without a joint",
         [](ValidationCell& cell, ValidationOptions&) { cell.home->clearValue(cell.j2); },
         {"Robot manipulator joint missing in home state", padded, noIk}},
        {"positioner missing",
         [](ValidationCell& cell, ValidationOptions&) { cell.robot().positionerGroup = "turntable"; },
         {"Manipulator positioner does not exist", padded, noIk}},
        {"collaborative arm with the wrong solver",
         [](ValidationCell& cell, ValidationOptions&) {
             // A padded link is supplied so that the checks get past the padded-links rule, which
             // would otherwise end them before the kinematics type is looked at.
             cell.robot().additionallyPaddedLinks = {"tcp"};
             cell.robot().make = tamsor::RobotMake::UniversalRobot;
             cell.robot().kinematics.type = tamsor::KinematicsType::SixDofSphericalWrist;
         },
         {"Wrong kinematics type", noIk}},
        {"kinematics that cannot be built",
         [](ValidationCell& cell, ValidationOptions&) {
             cell.robot().additionallyPaddedLinks = {"tcp"};
             // The type does not suit this arm of two joints. With the padded link in place, the
             // failed solver is the only finding, and it is reported once.
             cell.robot().kinematics.type = tamsor::KinematicsType::FiveDofLinear;
         },
         {noIk}},
        {"no station",
         [](ValidationCell& cell, ValidationOptions&) { cell.props().stations.clear(); },
         {padded, noIk, "No Work Station"}},
        {"station without workpiece link skips its group",
         [](ValidationCell& cell, ValidationOptions&) {
             cell.station().tcpLink.clear();
             // The group does not exist either, but only the missing workpiece link is reported.
             // The next row names a link that is not there instead, and then both findings appear.
             cell.station().positionerGroup = "gone";
         },
         {padded, noIk, "No workpiece link"}},
        {"station on a missing link still checks its group",
         [](ValidationCell& cell, ValidationOptions&) {
             cell.station().tcpLink = "gone";
             cell.station().positionerGroup = "gone";
         },
         {padded, noIk, "Workpiece link does not exist", "Work Station Group does not exist"}},
        {"station group without active joints",
         [](ValidationCell& cell, ValidationOptions&) {
             auto* fixed = vt::add<urdf::Group>(cell.project->world(), "fixed");
             // The group exists but holds only the fixed joint above the table, so it has nothing
             // that could move.
             fixed->setElements({cell.table->parentJoint()});
             cell.station().positionerGroup = "fixed";
         },
         {padded, noIk, "Work Station group has no active joints"}},
        {"workpiece touching its colliding parent",
         [](ValidationCell& cell, ValidationOptions&) {
             // The table hangs on the base by a fixed joint. The unchanged cell has no collision
             // body on the base and gives no such finding; this box is what makes the pair matter.
             vt::addBody(cell.base, urdf::Body::Collision, std::make_unique<rm::Box>(Eigen::Vector3d::Ones()));
         },
         {padded, noIk, "Collision between Workpiece Link and Workpiece is enabled"}},
        {"workpiece pair disabled",
         [](ValidationCell& cell, ValidationOptions&) {
             vt::addBody(cell.base, urdf::Body::Collision, std::make_unique<rm::Box>(Eigen::Vector3d::Ones()));
             // The pair is disabled from the base's side, naming the table, and that is enough to
             // silence the finding.
             cell.base->disableCollision(cell.table);
         },
         {padded, noIk}},
        {"workpiece rigidly joined while fixed pairs are disabled",
         [](ValidationCell& cell, ValidationOptions& options) {
             vt::addBody(cell.base, urdf::Body::Collision, std::make_unique<rm::Box>(Eigen::Vector3d::Ones()));
             // Base and table are joined by a fixed joint, so this option covers the pair without
             // an entry of its own.
             options.disableBetweenFixed = true;
         },
         {padded, noIk}},
        {"robot, tool and station share one UUID",
         [](ValidationCell& cell, ValidationOptions&) {
             // Three items with the same UUID give one finding, not one for each item or pair.
             cell.tool().uuid = cell.robot().uuid;
             cell.station().uuid = cell.robot().uuid;
         },
         {padded, noIk, "Shared UUID"}},
    };
    for (const ValidationRuleCase& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Cell and options are made anew for each row, so that one row's change cannot leak into
        // the next. EXPECT_EQ, unlike ASSERT_EQ, lets the remaining rows run after a failure.
        ValidationCell cell;
        ValidationOptions options;
        testCase.change(cell, options);
        EXPECT_EQ(validationTitles(validateCell(*cell.project, options)), testCase.titles);
    }
}

TEST(CellValidation, fillsMessagesAndLocations)
{
    ValidationCell cell;
    // Four defects in one cell, each leading to a finding of a different kind, so that the fixed
    // indices below can be used once the title list has been asserted.
    cell.project->world()->stateValidators.push_back({"", {}, ""});
    cell.tool().uuid = cell.robot().uuid;
    cell.station().uuid = cell.robot().uuid;
    cell.home->clearValue(cell.j2);
    const std::vector<Failure> failures = validateCell(*cell.project);
    ASSERT_EQ(validationTitles(failures),
              (std::vector<std::string>{"State Validator has no expression",
                                        "Robot manipulator joint missing in home state", "No additionally padded links",
                                        "Failed to create inverse kinematics for robot", "Shared UUID"}));
    EXPECT_EQ(failures[0].message, "The 'Unnamed' state validator has no expression.");
    // The state validator is not an element of the tree, so there is no place to point to.
    EXPECT_FALSE(failures[0].location);
    EXPECT_EQ(failures[1].message,
              "The joint 'j2' in the manipulator group 'manipulator' is not defined in the home state 'home'.");
    // The scale runs upwards: in these tests 0 is a suggestion, 1 the missing home value, and 2
    // goes with problems such as a missing solver, a shared UUID or inverted limits.
    EXPECT_EQ(failures[1].severity, 1);
    ASSERT_TRUE(failures[1].location);
    EXPECT_EQ(urdf::ref::follow(cell.project->world(), *failures[1].location), cell.home);
    ASSERT_TRUE(failures[2].location);
    // With no padded link to point at, the finding leads to the manipulator group.
    EXPECT_EQ(urdf::ref::follow(cell.project->world(), *failures[2].location), cell.arm);
    // The solver's reason, as the Manipulation panel says it, and what to change.
    EXPECT_EQ(failures[3].message,
              "Failed to create inverse kinematics for manipulator joint group manipulator: Expects 6 active joints "
              "for manipulator IK solver. Check the robot's Kinematics Type, and the joints of its manipulator group, "
              "in Model Configuration.");
    EXPECT_EQ(failures[3].severity, 2);
    ASSERT_TRUE(failures[3].location);
    EXPECT_EQ(urdf::ref::follow(cell.project->world(), *failures[3].location), cell.arm);
    EXPECT_EQ(failures[4].message, "The following stations, elements and/or tools share one UUID: Robot, Torch, "
                                   "Table. Regenerate the UUID in the Model Configuration dialog to rectify.");
    EXPECT_EQ(failures[4].severity, 2);

    // The location holds the UUID, so it finds the same element in a copy.
    const auto copy = cell.project->clone();
    // The copy has the same defects in the same order, so index 1 is again the home state. The
    // location has to be followed in the copy's world to show that it does not depend on the
    // original's pointers.
    const std::vector<Failure> again = validateCell(*copy);
    ASSERT_TRUE(again[1].location);
    urdf::Element* found = urdf::ref::follow(copy->world(), *again[1].location);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->name(), "home");
}

// A moving joint whose lower limit is above its upper limit is an error at
// that joint, with both values in the display unit; equal limits and the
// stored limits of a fixed joint are no finding.
TEST(CellValidation, invertedLimitsOfMovingJointsAreErrors)
{
    ValidationCell cell;
    cell.j1->setLimits({1.5, -1.5, 1.0, 2});
    cell.j2->setLimits({0.5, 0.5, 1.0, 2});
    auto* slide = vt::addJoint(cell.table, "slide", urdf::JointType::Prismatic);
    // The added joints each get a child link, because a joint without one would bring a "Childless
    // Joint" finding into the list.
    vt::add<urdf::Link>(slide, "carriage");
    slide->setLimits({200.0, 100.0, 1.0, 1});
    auto* fixed = vt::addJoint(cell.table, "clamp");
    vt::add<urdf::Link>(fixed, "jaw");
    fixed->setLimits({3.0, -3.0, 1.0, 2});

    // The messages print limits in the display units. Radians and millimetres make the printed
    // numbers equal to the stored ones, 1.5 and 200.
    tamsor::setAngleUnit(tamsor::AngleUnit::Radian);
    tamsor::setLengthUnit(tamsor::LengthUnit::Millimetre);
    const std::vector<Failure> failures = validateCell(*cell.project);
    // Reset before the first ASSERT, which leaves the test at once on failure and would otherwise
    // keep radians for the tests that follow.
    tamsor::setAngleUnit(tamsor::AngleUnit::Degree);
    const std::string inverted = "Inverted Joint Limits";
    ASSERT_EQ(validationTitles(failures), (std::vector<std::string>{inverted, inverted, "No additionally padded links",
                                                                    "Failed to create inverse kinematics for robot"}));
    EXPECT_EQ(failures[0].severity, 2);
    EXPECT_EQ(failures[0].message.toStdString(), "The joint 'j1' has its lower limit 1.5rad above its upper limit "
                                                 "-1.5rad, so it cannot move. Swap or correct the limits.");
    ASSERT_TRUE(failures[0].location);
    // The findings come in the order j1, slide, and each leads to the joint itself, not to a link
    // or group.
    EXPECT_EQ(urdf::ref::follow(cell.project->world(), *failures[0].location), cell.j1);
    EXPECT_EQ(failures[1].message.toStdString(), "The joint 'slide' has its lower limit 200mm above its upper limit "
                                                 "100mm, so it cannot move. Swap or correct the limits.");
    EXPECT_EQ(urdf::ref::follow(cell.project->world(), *failures[1].location), slide);
}

TEST(CellValidation, nozzleFindingNamesTheFirstCylinderTooCloseToTheTcp)
{
    // A cylinder 20 long below the TCP: its near end face lies `gap` from the TCP along its axis.
    const auto nozzleAt = [](urdf::Link* link, double gap, std::int32_t kind = urdf::Body::Collision) {
        // The origin is the middle of the cylinder, so half its length is added to the gap. A gap
        // of 10 puts the middle at 20 and the body from 10 to 30 along the axis.
        const Eigen::Isometry3d origin(Eigen::Translation3d(0.0, 0.0, gap + 10.0));
        return vt::addBody(link, kind, std::make_unique<rm::Cylinder>(20.0, 5.0), origin);
    };
    struct NozzleCase
    {
        double gap;
        std::int32_t kind;
        bool tooClose;
    };
    // The limit is the default stickout of 15, and it is exclusive: a gap of 14.5 is too close
    // while exactly 15 is allowed. A visual body at 10 does not count.
    const NozzleCase nozzleCases[] = {
        {10.0, urdf::Body::Collision, true},
        {15.0, urdf::Body::Collision, false},
        {14.5, urdf::Body::Collision, true},
        {10.0, urdf::Body::Visual, false},
    };
    for (const NozzleCase& testCase : nozzleCases) {
        SCOPED_TRACE(testCase.gap);
        ValidationCell cell;
        urdf::Body* body = nozzleAt(cell.tcp, testCase.gap, testCase.kind);
        EXPECT_EQ(nozzleTooClose(defaultStickout, *body), testCase.tooClose);
    }

    // Beside the cylinder the distance is radial: a cylinder of radius 5 whose axis lies 18 off.
    ValidationCell beside;
    const Eigen::Isometry3d off(Eigen::Translation3d(18.0, 0.0, 0.0));
    // The surface is 18 - 5 = 13 from the TCP, which is below 15. Measuring to the axis would give
    // 18 and miss it.
    EXPECT_TRUE(nozzleTooClose(defaultStickout, *vt::addBody(beside.tcp, urdf::Body::Collision,
                                                             std::make_unique<rm::Cylinder>(20.0, 5.0), off)));
    // The unit box at the same offset has its near side 17.5 away, beyond the limit.
    EXPECT_FALSE(
        nozzleTooClose(defaultStickout, *vt::addBody(beside.tcp, urdf::Body::Collision,
                                                     std::make_unique<rm::Box>(Eigen::Vector3d::Ones()), off)));

    ValidationCell cell;
    // The gaps are 20, 10 and 5. The first is far enough, the second and third are both too close,
    // and only the second is reported: the order of the bodies decides, not the smallest distance.
    nozzleAt(cell.tcp, 20.0);
    urdf::Body* first = nozzleAt(cell.tcp, 10.0);
    nozzleAt(cell.tcp, 5.0);
    const std::vector<Failure> failures = validateCell(*cell.project);
    ASSERT_EQ(validationTitles(failures),
              (std::vector<std::string>{"Nozzle collision too close to TCP", "No additionally padded links",
                                        "Failed to create inverse kinematics for robot"}));
    EXPECT_EQ(failures[0].message,
              "The TCP link tcp is closer than the default stickout of 15mm to the closest collision body");
    ASSERT_TRUE(failures[0].location);
    EXPECT_EQ(urdf::ref::follow(cell.project->world(), *failures[0].location), first);
}

TEST(CellValidation, messagesDoNotFollowTheLocale)
{
    // A default-constructed QLocale takes the current default, which is kept here so that it can
    // be put back.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    ValidationCell cell;
    cell.tool().tcpLink = "tcp";
    // The cylinder reaches from 2.5 to 22.5 along the axis, so its near face breaks the 15mm limit
    // and the message with a number in it comes first.
    vt::addBody(cell.tcp, urdf::Body::Collision, std::make_unique<rm::Cylinder>(20.0, 5.0),
                Eigen::Isometry3d(Eigen::Translation3d(0.0, 0.0, 12.5)));
    const std::vector<Failure> failures = validateCell(*cell.project);
    // Put back before the assertions, since a failing ASSERT returns at once and would leave the
    // German locale set for other tests.
    QLocale::setDefault(previous);
    ASSERT_FALSE(failures.empty());
    EXPECT_TRUE(failures[0].message.contains("stickout of 15mm")) << failures[0].message.toStdString();
}

// The UR5 in millimetres with its model record: robot on "manipulator" with the collaborative-arm
// solver, one tool on "tool0" and a station.
class Ur5Validation : public ::testing::Test
{
protected:
    Ur5Validation()
    {
        // The inverse kinematics rule draws random samples, so determinism is switched on before
        // validation. The switch lies outside the fixture, and the destructor turns it off again.
        rm::setDeterministic(true);
        project->setWorld(
            vt::loadWorld(vt::ur5Urdf, vt::ur5Srdf, vt::descriptionOptions(rm::UrdfConventions::Ros, 1000)));
        // Fetched after setWorld, so that it points to the loaded UR5 world and not to the one the
        // project had before.
        urdf::World* world = project->world();
        manipulator = vt::add<urdf::Group>(world, "manipulator");
        std::vector<urdf::Element*> joints;
        for (const char* name : {"shoulder_pan_joint", "shoulder_lift_joint", "elbow_joint", "wrist_1_joint",
                                 "wrist_2_joint", "wrist_3_joint"})
            joints.push_back(validationNamed<urdf::Joint>(world, name));
        manipulator->setElements(joints);
        home = vt::add<urdf::GroupState>(manipulator, "home");
        // Elbow and wrist bent: away from the arm's singular poses.
        const double homeValues[] = {0.0, -1.2, 1.5, -1.0, 1.2, 0.3};
        // Joints and values are matched by position: shoulder_pan_joint gets 0.0, elbow_joint 1.5
        // and wrist_3_joint 0.3. The list was filled with joints only, which makes the cast valid.
        for (std::size_t i = 0; i < joints.size(); ++i)
            home->setValue(static_cast<urdf::Joint*>(joints[i]), homeValues[i]);

        tamsor::ModelProperties properties;
        tamsor::RobotProps robot;
        robot.uuid = tamsor::newItemUuid();
        robot.name = "UR5";
        robot.make = tamsor::RobotMake::UniversalRobot;
        robot.manipulatorGroup = "manipulator";
        // The make and the solver type have to agree; a UniversalRobot with another type is
        // reported as "Wrong kinematics type" and its checks end there.
        robot.kinematics.type = tamsor::KinematicsType::UniversalRobot;
        robot.homeGroup = "manipulator";
        robot.homeGroupState = "home";
        // Without a padded link the robot's checks would end before the inverse kinematics and
        // singularity rules.
        robot.additionallyPaddedLinks = {"wrist_3_link"};
        tamsor::ToolProps tool;
        tool.uuid = tamsor::newItemUuid();
        tool.name = "Gripper";
        tool.tcpLink = "tool0";
        robot.tools.push_back(tool);
        properties.robots.push_back(robot);
        tamsor::WorkStationProps station;
        station.uuid = tamsor::newItemUuid();
        station.name = "Station";
        station.tcpLink = "world";
        properties.stations.push_back(station);
        project->setModel(std::make_unique<urdf::Model>(properties));
    }

    // Switched off even when a test fails, as the fixture is destroyed either way.
    ~Ur5Validation() override { rm::setDeterministic(false); }

    tamsor::RobotProps& robot() { return project->model()->properties.robots.front(); }

    std::unique_ptr<urdf::Project> project = std::make_unique<urdf::Project>("cell");
    urdf::Group* manipulator = nullptr;
    urdf::GroupState* home = nullptr;
};

TEST_F(Ur5Validation, passesTheKinematicsRulesAndReportsWhatIsWrong)
{
    // The untouched cell has to be free of findings, so that the titles further down can come only
    // from the changes made in between.
    EXPECT_THAT(validationTitles(validateCell(*project)), ::testing::IsEmpty());

    // A tool point above the solver's tip cannot keep its offset from it; the zero pose has the
    // wrist aligned; a padded link that is not on the arm is only a suggestion.
    robot().tools.front().tcpLink = "shoulder_link";
    robot().additionallyPaddedLinks.push_back("world");
    // Overwrites the bent home pose for all six joints, which is what brings up the singularity
    // finding.
    for (urdf::Joint* joint : manipulator->getJoints())
        home->setValue(joint, 0.0);
    const std::vector<Failure> failures = validateCell(*project);
    ASSERT_EQ(validationTitles(failures),
              (std::vector<std::string>{"Robot fails IK test", "Home state is in singularity",
                                        "Additionally padded link is not a child of the robot"}));
    EXPECT_TRUE(failures[0].message.startsWith(
        "Robot UR5 does not produce valid inverse kinematics results using 'Gripper' (TCP Link: shoulder_link) as "
        "the end effector."))
        << failures[0].message.toStdString();
    // Start and end are compared separately, leaving out the number of samples between them, so
    // the test does not depend on an exact count.
    EXPECT_TRUE(failures[0].message.endsWith("out of 1000 samples.")) << failures[0].message.toStdString();
    EXPECT_EQ(failures[2].severity, 0);
}

// A robot without inverse kinematics is a problem of the cell whichever rule ended its checks, told
// in the words of the Manipulation panel with what to change; a robot whose solver is there hears
// nothing of it. Before, a robot whose checks ended early (no padded links, no home) said nothing
// of its missing solver.
TEST_F(Ur5Validation, aRobotWithoutInverseKinematicsIsAProblemWhereverItsChecksEnd)
{
    const std::string noIk = "Failed to create inverse kinematics for robot";
    const struct
    {
        const char* name;
        // Changes the robot so that its checks end at the rule titled in ended; an empty title
        // means they run through.
        std::function<void(tamsor::RobotProps&)> end;
        std::string ended;
    } ends[] = {
        {"no padded links", [](tamsor::RobotProps& robot) { robot.additionallyPaddedLinks.clear(); },
         "No additionally padded links"},
        {"no home group", [](tamsor::RobotProps& robot) { robot.homeGroup = "gone"; }, "Home Group does not exist"},
        {"no home state", [](tamsor::RobotProps& robot) { robot.homeGroupState.clear(); }, "No home state"},
        {"checks run to the end", [](tamsor::RobotProps&) {}, ""},
    };
    for (const auto& end : ends) {
        SCOPED_TRACE(end.name);
        tamsor::RobotProps& arm = robot();
        // A full copy of the working robot, written back at the end of the loop. Since arm refers
        // to the robot inside the model, the changes below would otherwise pile up from row to
        // row.
        const tamsor::RobotProps kept = arm;
        end.end(arm);
        std::vector<std::string> solved;
        if (!end.ended.empty())
            solved.push_back(end.ended);
        // With the matching solver the early end is the only finding, or there is none at all in
        // the last row.
        EXPECT_EQ(validationTitles(validateCell(*project)), solved) << "the collaborative solver is there";

        // The seven-axis solver without its free joint, as a user who picked the family left it.
        arm.make = tamsor::RobotMake::Unknown;
        // The make is set to Unknown first because a UniversalRobot with this type would be
        // reported for the wrong type instead. No free joint is set, and this solver needs one.
        arm.kinematics.type = tamsor::KinematicsType::SevenDofUpperArm;
        const std::vector<Failure> failures = validateCell(*project);
        std::vector<std::string> unsolved = solved;
        unsolved.push_back(noIk);
        ASSERT_EQ(validationTitles(failures), unsolved);
        // The missing solver is reported after the rule that ended the checks, so it is the last
        // finding in each row.
        const Failure& finding = failures.back();
        EXPECT_EQ(finding.severity, 2);
        // Only the remedy is taken from this call. The reason is spelled out in the expected text,
        // so a change of its wording still shows up here.
        const KinematicsFailure said = describeKinematicsFailure(
            project->model(), *manipulator, RobotKinematicsError(RobotKinematicsError::Reason::NoFreeJoint, ""));
        EXPECT_EQ(finding.message.toStdString(),
                  "Failed to create inverse kinematics for manipulator joint group manipulator: No free joint is "
                  "chosen for the robot, and its kinematics type (7 DOF, Upper Arm) needs one. "
                      + said.remedy.toStdString());
        // Guards the comparison above, which would also hold if both sides had an empty remedy.
        EXPECT_TRUE(said.remedy.contains(QStringLiteral("Free Joint"))) << said.remedy.toStdString();
        ASSERT_TRUE(finding.location);
        EXPECT_EQ(urdf::ref::follow(project->world(), *finding.location), manipulator);
        arm = kept;
    }
}

TEST_F(Ur5Validation, inverseKinematicsTestIsReproducibleWhenDeterministic)
{
    const std::unique_ptr<RobotKinematics> kinematics = createRobotKinematics(*project->model(), *manipulator);
    ASSERT_NE(kinematics, nullptr);
    const urdf::Link* tool0 = validationNamed<urdf::Link>(project->world(), "tool0");
    ASSERT_NE(tool0, nullptr);
    // Both runs use the same kinematics object, so a result that depended on what an earlier run
    // left behind would differ as well.
    const auto first = inverseKinematicsTest(*project->world(), *tool0, *kinematics);
    const auto second = inverseKinematicsTest(*project->world(), *tool0, *kinematics);
    // The pair ends with the number of samples, the 1000 named in the failure message. At least a
    // tenth of them must count, so that two equal runs without a single hit cannot pass.
    EXPECT_EQ(first.second, 1000);
    EXPECT_GE(first.first, 100);
    EXPECT_EQ(first, second);
}

TEST_F(Ur5Validation, missingTcpLinkIsReportedAgainAtTheKinematicsStep)
{
    // The tool's touch sensing stays on, yet sensing is reported missing too: a tool without a TCP
    // link does not count towards it. The checks still go on to the kinematics step, which needs
    // the link again.
    robot().tools.front().tcpLink.clear();
    const std::vector<Failure> failures = validateCell(*project);
    ASSERT_EQ(validationTitles(failures), (std::vector<std::string>{"No TCP Link Defined", "No sensing available",
                                                                    "Tool TCP does not exist in cell"}));
    // The parentheses are empty because the message quotes the link name as it is stored, and that
    // was cleared.
    EXPECT_EQ(failures[2].message, "Tool Gripper refers to a non-existent tcp link ()");
}

} // namespace
} // namespace editor::validation
