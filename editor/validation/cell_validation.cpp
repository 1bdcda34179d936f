/*
 * Checks a cell's element tree and model record against a set of rules and returns the findings.
 * validateCell creates a Checker for one run, which looks at state validators, joints and bodies
 * first, then at the robots and stations of the model record. Names in that record are resolved to
 * elements of the world, and UUIDs met on the way are collected for a final check on sharing. A
 * robot that passes the earlier rules gets a solver, which is tested on random joint positions.
 * The free functions at the end hold the sampling, distance and collision tests these rules call.
 */
#include "validation/cell_validation.h"

#include "cell/body.h"
#include "cell/group.h"
#include "cell/group_state.h"
#include "cell/joint.h"
#include "cell/link.h"
#include "cell/project.h"
#include "cell/props_binding.h"
#include "cell/tree_queries.h"
#include "cell/world.h"
#include "kinematics/robot_kinematics.h"

#include "units/units.h"

#include "rm/geometry/shapes.h"
#include "rm/model/inverse_kinematics.h"
#include "rm/model/joint.h"
#include "rm/model/joint_group.h"
#include "rm/model/link.h"
#include "rm/model/world.h"
#include "rm/model/state.h"
#include "rm/util/random.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <exception>
#include <map>
#include <random>

namespace editor::validation {

namespace {

// The number of random joint positions tried for a tool. The test also reports it as the sample
// count when it cannot run.
constexpr int ikSamples = 1000;
// A tool needs at least this many valid samples: 100 of 1000 passes, 99 gives a finding.
constexpr int minimumValidSamples = 100;
// An absolute distance, in the length unit of the link transforms, that the wrist may move between
// the sample and the nearest solution.
constexpr double wristTolerance = 0.1;
// A relative precision for Eigen's isApprox, scaled by the smaller norm of the two 4x4 pose
// matrices. With the TCP at distance 1 from the origin that norm is sqrt(4 + 1), about 2.24, so a
// difference of up to about 0.0022 passes.
constexpr double tcpPrecision = 0.001;
// The wrist reference is the parent link of this active joint (the fifth).
constexpr std::size_t wristJointIndex = 4;

// The context string is part of the lookup key, so changing it here detaches these texts from
// translations stored under it.
QString tr(const char* text)
{
    return QCoreApplication::translate("Cell Validation", text);
}

QString fromUtf8(const std::string& text)
{
    return QString::fromStdString(text);
}

// The first element of kind T below the world, breadth first, named exactly
// name; an empty name finds nothing.
template <typename T>
T* findByName(const urdf::World& world, const std::string& name)
{
    // Blank names in the model record therefore count as missing elements, and an element that has
    // no name is not matched by accident.
    if (name.empty())
        return nullptr;
    for (T* element : urdf::descendantsOfType<T>(&world)) {
        if (element->name() == name)
            return element;
    }
    return nullptr;
}

// Fixed joints and other kinds count as inactive, so they need no home value and do not make a
// positioner group usable.
bool isActive(const urdf::Joint* joint)
{
    const std::int32_t type = joint->jointType();
    return type == urdf::JointType::Revolute || type == urdf::JointType::Prismatic;
}

// Looks at direct children alone, so bodies of links further down are left out. Both collision and
// other kinds of body are returned; callers filter by kind.
std::vector<urdf::Body*> childBodies(const urdf::Element* element)
{
    std::vector<urdf::Body*> bodies;
    for (urdf::Element* child : element->children()) {
        if (auto* body = urdf::elementAs<urdf::Body>(child))
            bodies.push_back(body);
    }
    return bodies;
}

// Holds the state of a single run. The project must have a world, since the constructor
// dereferences it, and must outlive the checker, which keeps references to both.
class Checker
{
public:
    Checker(const urdf::Project& project, const ValidationOptions& options)
        : project_(project), world_(*project.world()), options_(options)
    {}

    std::vector<Failure> run()
    {
        checkStateValidators();
        checkJoints();
        checkBodies();
        // Without a model record or robots the run ends here, so stations and shared UUIDs are not
        // checked. The early return also guarantees a non-null model to the robot and station
        // checks, which dereference it.
        const tamsor::ModelProperties* model = project_.model() ? &project_.model()->properties : nullptr;
        if (!model || model->robots.empty()) {
            add(2, tr("No Manipulator"), tr("To open in Kestrune Tamsor, a manipulator robot needs to be defined."));
            return std::move(failures_);
        }
        for (const tamsor::RobotProps& robot : model->robots)
            checkRobot(robot);
        if (model->stations.empty())
            add(2, tr("No Work Station"),
                tr("No station was defined for this cell. There needs to be at least 1 station with a valid workpiece "
                   "link."));
        for (const tamsor::WorkStationProps& station : model->stations)
            checkStation(station);
        // Has to come last, because checkRobot and checkStation fill the UUID map it reads.
        checkSharedUuids();
        // Moves the findings out of the member, which leaves the checker spent: run() is meant to
        // be called once.
        return std::move(failures_);
    }

private:
    // Findings are kept in the order they are added. A null location leaves the failure without an
    // element, as for a robot whose group cannot be found.
    void add(int severity, QString title, QString message, const urdf::Element* location = nullptr)
    {
        Failure failure{std::move(title), std::move(message), severity, std::nullopt};
        if (location)
            failure.location = urdf::ref::Base(location);
        failures_.push_back(std::move(failure));
    }

    // Names gather under their UUID in order of registration, and checkSharedUuids later looks for
    // lists of two or more.
    void registerUuid(const tamsor::Uuid& uuid, const std::string& name) { uuids_[uuid].push_back(name); }

    void checkStateValidators()
    {
        for (const urdf::StateValidator& validator : world_.stateValidators) {
            if (!validator.expression.empty())
                continue;
            const QString name = validator.name.empty() ? tr("Unnamed") : fromUtf8(validator.name);
            add(1, tr("State Validator has no expression"),
                tr("The '%1' state validator has no expression.").arg(name));
        }
    }

    void checkJoints()
    {
        for (urdf::Joint* joint : urdf::descendantsOfType<urdf::Joint>(&world_)) {
            const auto children = joint->children();
            const bool hasChildLink = std::any_of(children.begin(), children.end(), [](urdf::Element* child) {
                return urdf::elementAs<urdf::Link>(child) != nullptr;
            });
            if (!hasChildLink)
                add(2, tr("Childless Joint"),
                    tr("This joint has no child link. This is not allowed in Kestrune Tamsor"), joint);
            checkLimits(*joint);
        }
    }

    // A moving joint whose lower limit is above its upper limit cannot take any
    // position: every value is clamped onto one of the two.
    void checkLimits(const urdf::Joint& joint)
    {
        const std::int32_t type = joint.jointType();
        if (type != urdf::JointType::Revolute && type != urdf::JointType::Prismatic)
            return;
        const urdf::JointLimits limits = joint.limits();
        // Equal limits pass, and so does a NaN limit, since a comparison with NaN is false. Limits
        // of 1 and -1 are reported; 0 and 0 are not.
        if (!(limits.lower > limits.upper))
            return;
        const auto quantity = static_cast<tamsor::Quantity>(limits.quantity);
        // In the display unit, but not in the user's number format, like every message here.
        const auto shown = [quantity](double value) {
            return QString::number(tamsor::toDisplay(quantity, value), 'g', 6) + tamsor::unitSuffix(quantity);
        };
        add(2, tr("Inverted Joint Limits"),
            tr("The joint '%1' has its lower limit %2 above its upper limit %3, so it cannot move. Swap or correct "
               "the limits.")
                .arg(fromUtf8(joint.name()), shown(limits.lower), shown(limits.upper)),
            &joint);
    }

    void checkBodies()
    {
        for (urdf::Body* body : urdf::descendantsOfType<urdf::Body>(&world_)) {
            if (body->shape())
                continue;
            // The parent may be null, in which case the message shows an empty link name.
            const QString parentName = body->parent() ? fromUtf8(body->parent()->name()) : QString();
            add(1, tr("Shapeless Body"),
                tr("This body (attached to the link %1) has no shape attached. This can cause crashes in some versions "
                   "of Kestrune Tamsor.")
                    .arg(parentName),
                body);
        }
    }

    // Runs the rules of one robot in order, where later rules rely on what earlier ones found.
    // Rules that end the run early, once the manipulator group is known and before a solver is
    // requested, go through checkKinematicsOfEndedRobot, so that a solver failure is still
    // reported. A new early return in that stretch should do the same.
    void checkRobot(const tamsor::RobotProps& robot)
    {
        const QString robotName = fromUtf8(robot.name);
        // Registered before the first return, so a robot without its manipulator group still takes
        // part in the shared UUID check.
        registerUuid(robot.uuid, robot.name);
        urdf::Group* manipulator = findByName<urdf::Group>(world_, robot.manipulatorGroup);
        if (!manipulator) {
            add(2, tr("Robot manipulator does not exist"),
                tr("The manipulator group for the robot named %1 in this cell does not exist in the actual URDF world. "
                   "You may need to define it.")
                    .arg(robotName));
            return;
        }
        if (robot.tools.empty())
            add(2, tr("Robot has no tool"),
                tr("The robot %1 has no tool. Robots need to have at least one tool.").arg(robotName), manipulator);

        // Stays false for a robot without tools, which then gets the sensing finding as well as
        // the one about tools. A tool whose TCP link is missing is skipped before its sensors are
        // looked at, so it does not count either.
        bool sensing = false;
        for (const tamsor::ToolProps& tool : robot.tools) {
            registerUuid(tool.uuid, tool.name);
            urdf::Link* tcp = findByName<urdf::Link>(world_, tool.tcpLink);
            if (!tcp) {
                add(2, tr("No TCP Link Defined"),
                    tr("The tool %1 attached to robot %2 needs to have a TCP link defined in order to be used.")
                        .arg(fromUtf8(tool.name), robotName),
                    manipulator);
                continue;
            }
            for (urdf::Body* body : childBodies(tcp)) {
                if (nozzleTooClose(defaultStickout, *body)) {
                    add(1, tr("Nozzle collision too close to TCP"),
                        tr("The TCP link %1 is closer than the default stickout of %2mm to the closest collision body")
                            .arg(fromUtf8(tcp->name()), QString::number(defaultStickout, 'g')),
                        body);
                    // One finding per TCP link is enough, so further bodies of the same link are
                    // not examined.
                    break;
                }
            }
            if (tool.touchSenseAvailable || tool.nozzleTouchSense || tool.laserSensor)
                sensing = true;
        }
        if (!sensing)
            add(1, tr("No sensing available"),
                tr("The robot %1 has no sensing available. Calibration will be disabled in Kestrune Tamsor.")
                    .arg(robotName),
                manipulator);

        urdf::Group* homeGroup = findByName<urdf::Group>(world_, robot.homeGroup);
        if (!homeGroup) {
            add(2, tr("Home Group does not exist"),
                tr("The manipulator home group was either left blank or does not exist."), manipulator);
            checkKinematicsOfEndedRobot(*manipulator);
            return;
        }
        urdf::GroupState* home = findByName<urdf::GroupState>(world_, robot.homeGroupState);
        if (!home) {
            add(2, tr("No home state"), tr("The defined home state was either left blank or does not exist."),
                homeGroup);
            checkKinematicsOfEndedRobot(*manipulator);
            return;
        }
        // Keyed by joint pointer, so the lookup below matches the elements themselves and not
        // their names.
        const std::map<const urdf::Joint*, double> homeValues = home->values();
        for (urdf::Joint* joint : manipulator->getJoints()) {
            if (isActive(joint) && homeValues.count(joint) == 0)
                add(1, tr("Robot manipulator joint missing in home state"),
                    tr("The joint '%1' in the manipulator group '%2' is not defined in the home state '%3'.")
                        .arg(fromUtf8(joint->name()), fromUtf8(homeGroup->name()), fromUtf8(home->name())),
                    home);
        }
        // An unset positioner is allowed. One that is set but blank gives a finding, since
        // findByName returns null for an empty name.
        if (robot.positionerGroup && !findByName<urdf::Group>(world_, *robot.positionerGroup))
            add(1, tr("Manipulator positioner does not exist"),
                tr("The positioner for the manipulator %1 does not exist. It is named %2")
                    .arg(robotName, fromUtf8(*robot.positionerGroup)),
                manipulator);
        // Adds a finding and also ends the rules, so the inverse kinematics and singularity tests
        // below do not run for this robot.
        if (robot.additionallyPaddedLinks.empty()) {
            add(1, tr("No additionally padded links"),
                tr("Links that are near to the tip of the manipulator are usually set to be additionally padded to "
                   "improve planning performance."),
                manipulator);
            checkKinematicsOfEndedRobot(*manipulator);
            return;
        }
        if (robot.make == tamsor::RobotMake::UniversalRobot
            && robot.kinematics.type != tamsor::KinematicsType::UniversalRobot) {
            add(1, tr("Wrong kinematics type"), tr("UR Robots should use the Universal Robot kinematics type"),
                manipulator);
            checkKinematicsOfEndedRobot(*manipulator);
            return;
        }
        // The missing root gives no finding of its own; the solver attempt may still report one.
        urdf::Link* root = manipulator->rootElement();
        if (!root) {
            checkKinematicsOfEndedRobot(*manipulator);
            return;
        }

        // Keeps the solver's owner alive until the end of the method, because the tool tests and
        // the singularity check below both use the solver.
        std::unique_ptr<RobotKinematics> kinematics;
        try {
            kinematics = createRobotKinematics(*project_.model(), *manipulator);
        } catch (const std::exception& error) {
            // The rules below need a solver, so the robot ends here with the reason for the
            // failure.
            addKinematicsFailure(*manipulator, error);
            return;
        }
        if (!kinematics || !kinematics->solver)
            return;

        for (const tamsor::ToolProps& tool : robot.tools) {
            urdf::Link* tcp = findByName<urdf::Link>(world_, tool.tcpLink);
            if (!tcp) {
                add(2, tr("Tool TCP does not exist in cell"),
                    tr("Tool %1 refers to a non-existent tcp link (%2)")
                        .arg(fromUtf8(tool.name), fromUtf8(tool.tcpLink)),
                    manipulator);
                continue;
            }
            // The counts come back as valid samples and samples tried, and both are shown in the
            // message.
            const auto [valid, samples] = inverseKinematicsTest(world_, *tcp, *kinematics);
            // The first arg() call fills %1 to %3 in one pass, then the two numbers take the
            // lowest markers left, %4 and %5. Reordering the calls would put the numbers in the
            // wrong places.
            if (valid < minimumValidSamples)
                add(2, tr("Robot fails IK test"),
                    tr("Robot %1 does not produce valid inverse kinematics results using '%2' (TCP Link: %3) as the "
                       "end effector. %4 valid solutions out of %5 samples.")
                        .arg(robotName, fromUtf8(tool.name), fromUtf8(tcp->name()))
                        .arg(valid)
                        .arg(samples),
                    manipulator);
        }

        // Zeroed before the home state is applied, because a home state may leave joints out and
        // those need a defined value when the configuration is computed.
        rm::State homeState(&world_.robot());
        homeState.setToZero();
        home->applyTo(homeState);
        // A configuration of -1 is taken to mean that the solver sees the pose as singular.
        if (kinematics->solver->configuration(homeState) == -1)
            add(1, tr("Home state is in singularity"),
                tr("The home '%1' for the manipulator '%2' is in singularity. The home is used to inform planning "
                   "results, so it is recommended to change it to non-singularity.")
                    .arg(fromUtf8(home->name()), fromUtf8(manipulator->name())),
                home);

        // Holds the links below the root but not the root itself, and is built once for the whole
        // list of padded names.
        const std::vector<urdf::Link*> below = urdf::descendantsOfType<urdf::Link>(root);
        for (const std::string& padded : robot.additionallyPaddedLinks) {
            const bool found =
                std::any_of(below.begin(), below.end(), [&](const urdf::Link* link) { return link->name() == padded; });
            if (!found)
                add(0, tr("Additionally padded link is not a child of the robot"),
                    tr("This link was added as additionally padded but does not actually exist underneath the "
                       "manipulator joint group (%1).")
                        .arg(fromUtf8(padded)),
                    manipulator);
        }
    }

    // The finding of a robot whose manipulator group gets no solver: the solver's or the factory's
    // reason, as the Manipulation panel gives it, and what the user could change.
    void addKinematicsFailure(const urdf::Group& manipulator, const std::exception& error)
    {
        const KinematicsFailure failure = describeKinematicsFailure(project_.model(), manipulator, error);
        QString message = tr("Failed to create inverse kinematics for manipulator joint group %1: %2")
                              .arg(fromUtf8(manipulator.name()), failure.reason);
        // The remedy is optional; without one the message ends after the reason.
        if (!failure.remedy.isEmpty())
            message += QStringLiteral(". ") + failure.remedy;
        add(2, tr("Failed to create inverse kinematics for robot"), std::move(message), &manipulator);
    }

    // A robot whose rules ended before its kinematics were built still gets told when they cannot
    // be: a robot without inverse kinematics cannot be jogged or planned for, whatever else is
    // missing.
    void checkKinematicsOfEndedRobot(const urdf::Group& manipulator)
    {
        // The result is dropped at once, since what matters here is whether creation throws. The
        // model is non-null because run() returns before the robot loop without one.
        try {
            createRobotKinematics(*project_.model(), manipulator);
        } catch (const std::exception& error) {
            addKinematicsFailure(manipulator, error);
        }
    }

    // Checks the workpiece link first, then the positioner group. A blank link ends the check, so
    // the group is not looked at in that case.
    void checkStation(const tamsor::WorkStationProps& station)
    {
        const QString stationName = fromUtf8(station.name);
        registerUuid(station.uuid, station.name);
        if (station.tcpLink.empty()) {
            add(2, tr("No workpiece link"),
                tr("The station named %1 has been defined, but the TCP was left blank. This needs to be defined to "
                   "tell "
                   "Kestrune Tamsor where to place your parts.")
                    .arg(stationName));
            return;
        }
        urdf::Link* workpiece = findByName<urdf::Link>(world_, station.tcpLink);
        // The world's root link has no element but is a frame of every cell (a
        // description's own "world" becomes it).
        const bool root = station.tcpLink == world_.robot().rootLink->name;
        if (!workpiece && !root) {
            // When the link is the world's root there is no element, so the joint below is null
            // and the collision rule is skipped without a finding.
            add(2, tr("Workpiece link does not exist"),
                tr("The station named %1 has its tcp link declared as '%2', which does not exist in the world")
                    .arg(stationName, fromUtf8(station.tcpLink)));
        } else if (urdf::Joint* joint = workpiece ? workpiece->parentJoint() : nullptr) {
            urdf::Link* parent = joint->parentLink();
            if (parent && !collisionDisabled(*parent, *workpiece, project_, options_)) {
                // A parent without collision bodies cannot collide with the workpiece, so the
                // finding is left out for it.
                const std::vector<urdf::Body*> bodies = childBodies(parent);
                const bool collides = std::any_of(bodies.begin(), bodies.end(), [](const urdf::Body* body) {
                    return body->kind() == urdf::Body::Collision;
                });
                if (collides)
                    add(1, tr("Collision between Workpiece Link and Workpiece is enabled"),
                        tr("Parts will be attached to '%1' in Kestrune Tamsor. You probably want to disable collision "
                           "between this link and its parent, %2")
                            .arg(fromUtf8(workpiece->name()), fromUtf8(parent->name())));
            }
        }
        // An unset group is allowed. The active joint rule runs on a group that was found, so a
        // station gets at most one finding here.
        if (station.positionerGroup) {
            urdf::Group* group = findByName<urdf::Group>(world_, *station.positionerGroup);
            if (!group)
                add(2, tr("Work Station Group does not exist"),
                    tr("The station named %1 has a defined group, but it does not exist in the world. It was either "
                       "deleted or never existed.")
                        .arg(stationName));
            else if (!hasActiveJoint(group->getJoints()))
                add(1, tr("Work Station group has no active joints"),
                    tr("The group '%1', assigned as the positioner for the station '%2', has no active joints. "
                       "Positioner groups should have at least one active joint.")
                        .arg(fromUtf8(group->name()), stationName));
        }
    }

    // Adds one finding per shared UUID, not one per pair: a robot A and a tool B with the same
    // UUID give a single finding listing "A, B".
    void checkSharedUuids()
    {
        for (const auto& [uuid, names] : uuids_) {
            if (names.size() < 2)
                continue;
            QStringList joined;
            for (const std::string& name : names)
                joined.push_back(fromUtf8(name));
            add(2, tr("Shared UUID"),
                tr("The following stations, elements and/or tools share one UUID: %1. Regenerate the UUID in the Model "
                   "Configuration dialog to rectify.")
                    .arg(joined.join(QStringLiteral(", "))));
        }
    }

    const urdf::Project& project_;
    const urdf::World& world_;
    // A copy, unlike the two references above, so the caller's options need not outlive the
    // checker.
    ValidationOptions options_;
    std::vector<Failure> failures_;
    // boost's UUID order compares the 16 bytes as unsigned values.
    std::map<tamsor::Uuid, std::vector<std::string>> uuids_;
};

} // namespace

// A project without a world gives an empty list, which here means that nothing was checked.
std::vector<Failure> validateCell(const urdf::Project& project, const ValidationOptions& options)
{
    if (!project.world())
        return {};
    return Checker(project, options).run();
}

// Draws random joint positions, computes the TCP pose they give, asks the solver for solutions to
// that pose and checks them by forward kinematics. Returns the number of valid samples and of
// samples tried; a missing group, solver or model link counts as 0 of 1000, which fails the
// caller's threshold.
std::pair<int, int> inverseKinematicsTest(const urdf::World& world, const urdf::Link& tcpLink,
                                          const RobotKinematics& kinematics)
{
    const rm::JointGroup* group = kinematics.group.get();
    const rm::InverseKinematics* solver = kinematics.solver;
    const rm::Link* tcp = tcpLink.modelLink();
    if (!group || !solver || !tcp)
        return {0, ikSamples};

    std::mt19937 engine;
    rm::initRandomEngine(engine);
    rm::State state(&world.robot());
    // Joints outside the group are not sampled, so they keep these zero values throughout the
    // test.
    state.setToZero();
    Eigen::VectorXd values = Eigen::VectorXd::Zero(static_cast<Eigen::Index>(group->variableCount));

    // Groups of fewer than five active joints have no wrist: only the pose counts.
    const rm::Link* wrist =
        group->activeJoints.size() > wristJointIndex ? group->activeJoints[wristJointIndex]->parentLink : nullptr;

    int valid = 0;
    for (int sample = 0; sample < ikSamples; ++sample) {
        group->sampleUniform(engine, values);
        state.setGroupPositions(group, values);
        // Copied, like the wrist position below, because the same state is overwritten with the
        // solutions later on and the comparison needs the sampled values.
        const Eigen::Isometry3d pose = state.linkTransform(tcp);
        const Eigen::Vector3d wristPosition =
            wrist ? Eigen::Vector3d(state.linkTransform(wrist).translation()) : Eigen::Vector3d::Zero();

        const Eigen::Isometry3d target = state.kinematicsTarget(group, tcp, pose);
        const std::map<int, Eigen::VectorXd> solutions = solver->allSolutions(target, values);
        // A sample for which the solver returns nothing counts as invalid, although its pose is
        // known to be reachable.
        bool ok = !solutions.empty();
        // Every solution must reproduce the pose. The wrist reference only
        // stays put across configurations on a spherical wrist, so it is
        // compared for the solution nearest the sample: the one that must
        // bring the arm back to where it was sampled.
        const Eigen::VectorXd* nearest = nullptr;
        double nearestDistance = 0.0;
        // Stops at the first solution that misses the pose, which makes the whole sample invalid
        // whatever the others do.
        for (auto it = solutions.begin(); ok && it != solutions.end(); ++it) {
            state.setGroupPositions(group, it->second);
            ok = state.linkTransform(tcp).matrix().isApprox(pose.matrix(), tcpPrecision);
            const double distance = group->distance(it->second, values);
            // The strict comparison keeps the earlier solution on a tie: distances of 3.1, 0.2 and
            // 0.2 select the second. The pointer stays valid because the map is not changed during
            // the sample.
            if (!nearest || distance < nearestDistance) {
                nearest = &it->second;
                nearestDistance = distance;
            }
        }
        if (ok && wrist && nearest) {
            // The state still holds the last solution tried, which need not be the nearest, so it
            // is set again before the wrist is read.
            state.setGroupPositions(group, *nearest);
            ok = (state.linkTransform(wrist).translation() - wristPosition).norm() <= wristTolerance;
        }
        if (ok)
            ++valid;
    }
    return {valid, ikSamples};
}

// Applies to collision cylinders; other bodies, and those without a shape, give false. The
// stickout must be greater than the distance, so equal values are not too close.
bool nozzleTooClose(double stickout, const urdf::Body& body)
{
    if (body.kind() != urdf::Body::Collision || !body.shape() || body.shape()->type() != rm::ShapeType::Cylinder)
        return false;
    const auto& cylinder = static_cast<const rm::Cylinder&>(*body.shape());
    // The link's origin expressed in the body's own frame, where the cylinder is centred on zero
    // with its axis along z.
    const Eigen::Vector3d tcp = body.origin().inverse() * Eigen::Vector3d::Zero();
    const double halfLength = cylinder.length / 2.0;
    // Level with the cylinder, the distance is measured to its side: an offset of x 3 and y 4 with
    // radius 2 gives 5 - 2 = 3. Beyond an end it is measured along the axis: z 5 with length 4
    // gives 5 - 2 = 3. A point inside gives a negative result, which a stickout of zero or more
    // exceeds.
    const double distance = (tcp.z() >= -halfLength && tcp.z() <= halfLength)
                                ? std::hypot(tcp.x(), tcp.y()) - cylinder.radius
                                : std::abs(tcp.z()) - halfLength;
    return stickout > distance;
}

// True when the pair is disabled directly or, with disableBetweenFixed set, when the other link is
// among the collision links of the partners joined to the first by fixed joints. The first link's
// fixed connections are the ones followed, so the order of the arguments matters.
bool collisionDisabled(const urdf::Link& link, const urdf::Link& other, const urdf::Project& project,
                       const ValidationOptions& options)
{
    if (link.isCollisionDisabled(&other))
        return true;
    if (!options.disableBetweenFixed)
        return false;
    std::vector<urdf::Element*> rigid;
    for (urdf::Link* partner : link.connectedLinks(urdf::JointType::Fixed))
        rigid.push_back(partner);
    const std::vector<urdf::Element*> relevant = urdf::collisionLinks(rigid, project);
    return std::find(relevant.begin(), relevant.end(), &other) != relevant.end();
}

// False for an empty list, so a positioner group without joints is reported as having no active
// ones.
bool hasActiveJoint(const std::vector<urdf::Joint*>& joints)
{
    return std::any_of(joints.begin(), joints.end(), isActive);
}

} // namespace editor::validation
