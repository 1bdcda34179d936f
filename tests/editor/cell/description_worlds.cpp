/*
 * Builds cells from URDF and SRDF descriptions and compares two of them piece by piece. The
 * loaders read the robot first, then the planning data that refers to it, and hand both over to a
 * new world. The comparison can't use pointers, because the two worlds consist of different
 * objects, so the helpers turn elements and references into names that can be matched across
 * worlds. Differences are reported as test failures rather than returned, and a failed
 * precondition ends only the function it is checked in.
 */
#include "description_worlds.h"

#include "cell/body.h"
#include "cell/calibration.h"
#include "cell/group.h"
#include "cell/group_state.h"
#include "cell/joint.h"
#include "cell/link.h"
#include "cell/mesh_resources.h"
#include "cell/mimic.h"
#include "cell/tree_queries.h"

#include "rm/geometry/mesh.h"
#include "rm/geometry/shape.h"
#include "rm/io/resource_locator.h"
#include "rm/planning/srdf_reader.h"
#include "rm/planning/planning_context.h"
#include "rm/model/world.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>

namespace editor::urdf::testing {

namespace {

// Maps names to elements that the world still owns, so the world must outlive the map. Of two
// elements with one name the later would replace the earlier, so names have to be unique within
// the type.
template <typename T>
std::map<std::string, const T*> byName(const World& world)
{
    std::map<std::string, const T*> result;
    for (const T* element : descendantsOfType<T>(&world))
        result[element->name()] = element;
    return result;
}

std::set<std::pair<std::string, std::string>> disabledPairs(const World& world)
{
    std::set<std::pair<std::string, std::string>> pairs;
    for (const Link* link : descendantsOfType<Link>(&world)) {
        // Puts the smaller name first, so a pair looks the same from either link: "b" listing "a"
        // and "a" listing "b" both give ("a", "b"), which the set keeps once.
        for (const Link* other : link->disabledCollisions())
            pairs.emplace(std::min(link->name(), other->name()), std::max(link->name(), other->name()));
    }
    return pairs;
}

// The tolerance applies to the translation, which depends on the length unit. The rotation has no
// unit and keeps its own tight limit.
void expectSamePose(const Eigen::Isometry3d& expected, const Eigen::Isometry3d& actual, double tolerance,
                    const std::string& what)
{
    EXPECT_LT((expected.translation() - actual.translation()).norm(), tolerance) << what;
    EXPECT_LT((expected.linear() - actual.linear()).norm(), 1e-9) << what;
}

void expectSameLimit(double expected, double actual, const std::string& what)
{
    // Relative for large limits and absolute below 1: a limit of 2000 may differ by 0.000002, a
    // limit of 0.5 by 0.000000001.
    EXPECT_NEAR(actual, expected, 1e-9 * std::max(1.0, std::abs(expected))) << what;
}

void expectSameBodies(const Link& expected, const Link& actual, double tolerance)
{
    const auto a = expected.childrenOfType<Body>();
    const auto b = actual.childrenOfType<Body>();
    ASSERT_EQ(a.size(), b.size()) << expected.name();
    // Bodies are matched by position, so their order under the link matters. The size check before
    // keeps the index valid in both lists.
    for (std::size_t i = 0; i < a.size(); ++i) {
        const std::string what = expected.name() + " body " + std::to_string(i);
        EXPECT_EQ(a[i]->kind(), b[i]->kind()) << what;
        expectSamePose(a[i]->origin(), b[i]->origin(), tolerance, what);
        EXPECT_EQ(a[i]->hasColor(), b[i]->hasColor()) << what;
        if (a[i]->hasColor() && b[i]->hasColor()) {
            EXPECT_TRUE(a[i]->color().isApprox(b[i]->color(), 1e-5)) << what;
        }
        // Either both bodies have a shape or neither has. After this, testing one side for null is
        // enough for both.
        ASSERT_EQ(a[i]->shape() == nullptr, b[i]->shape() == nullptr) << what;
        if (!a[i]->shape())
            continue;
        // Equal types are required and not just expected, because the cast to a mesh further down
        // relies on them.
        ASSERT_EQ(a[i]->shape()->type(), b[i]->shape()->type()) << what;
        const Eigen::AlignedBox3d boxA = a[i]->shape()->boundingBox();
        const Eigen::AlignedBox3d boxB = b[i]->shape()->boundingBox();
        // The corner tolerance grows with the shape: a box with a diagonal of 500 may be off by
        // 0.05, while anything smaller than 1 is treated as size 1.
        const double size = std::max(1.0, boxA.diagonal().norm());
        EXPECT_LT((boxA.min() - boxB.min()).norm(), 1e-4 * size) << what;
        EXPECT_LT((boxA.max() - boxB.max()).norm(), 1e-4 * size) << what;
        if (const auto* mesh = dynamic_cast<const rm::Mesh*>(a[i]->shape())) {
            // For meshes the box and the number of triangles are compared, not the single
            // vertices.
            EXPECT_EQ(mesh->triangleCount(), static_cast<const rm::Mesh*>(b[i]->shape())->triangleCount()) << what;
        }
    }
}

std::map<std::string, std::string> mimicVariables(const Mimic& mimic)
{
    std::map<std::string, std::string> result;
    // Turns the map round, from joint to variable into variable to joint name, so that joints of
    // different worlds can be compared.
    for (const auto& [joint, name] : mimic.variables())
        result[name] = joint->name();
    return result;
}

std::map<std::string, double> measuredValues(const Measurement& measurement)
{
    std::map<std::string, double> values;
    for (const auto& [reference, value] : measurement.jointValues) {
        // A reference that leads to no joint in the measurement's world is left out, so such
        // entries take no part in the comparison.
        if (const Joint* joint = ref::followJoint(&measurement, reference))
            values[joint->name()] = value;
    }
    return values;
}

// As a set the names have no order, so two groups that list the same members differently count as
// equal.
std::set<std::string> memberNames(const Group& group)
{
    std::set<std::string> names;
    for (const Element* member : group.elements())
        names.insert(member->name());
    return names;
}

std::map<std::string, double> stateValues(const GroupState& state)
{
    std::map<std::string, double> values;
    for (const auto& [joint, value] : state.values())
        values[joint->name()] = value;
    return values;
}

} // namespace

rm::UrdfOptions descriptionOptions(rm::UrdfConventions conventions, double lengthScale, bool loadVisuals)
{
    rm::UrdfOptions options;
    options.loadVisuals = loadVisuals;
    options.lengthScale = lengthScale;
    // As the editor's ROS import with "Scale meshes": mesh files in metres (STL) follow the
    // cell's unit, so collision meshes are as large as the visual ones.
    options.scaleMeshes = true;
    options.conventions = conventions;
    options.resourceLocator = rm::PackageResourceLocator({RIGWRIGHT_TESTDATA_DIR});
    return options;
}

// Takes the descriptions from files, while its neighbour below takes them as text.
std::unique_ptr<World> loadWorld(const std::string& urdf, const std::string& srdf, const rm::UrdfOptions& options)
{
    std::unique_ptr<rm::World> robot = rm::loadUrdf(urdf, options);
    // The context keeps working with the robot it was given here. Moving the owning pointer later
    // doesn't move the robot itself, so that address stays valid inside the world.
    auto context = std::make_unique<rm::PlanningContext>(robot.get());
    rm::loadSrdf(srdf, *robot, *context, false);
    return World::load(std::move(robot), std::move(context));
}

std::unique_ptr<World> worldFromTexts(const std::string& urdfText, const std::string& srdfText,
                                      const rm::UrdfOptions& options)
{
    // The readers take streams, so the texts are wrapped first. The length scale from the options
    // is passed to the SRDF reader as well.
    std::istringstream urdf(urdfText);
    std::unique_ptr<rm::World> robot = rm::loadUrdf(urdf, options);
    auto context = std::make_unique<rm::PlanningContext>(robot.get());
    std::istringstream srdf(srdfText);
    rm::loadSrdf(srdf, *robot, *context, false, nullptr, options.lengthScale);
    return World::load(std::move(robot), std::move(context));
}

std::unique_ptr<Project> pandaCell()
{
    auto project = std::make_unique<Project>("cell");
    // The scale of 1000 turns the metres of URDF into millimetres.
    project->setWorld(loadWorld(pandaUrdf, pandaSrdf, descriptionOptions(rm::UrdfConventions::Ros, 1000, true)));
    // Runs on the world after the project has taken it over, since the local pointer was given
    // away in the line before.
    assignMeshFilenames(*project->world());
    return project;
}

// Compares links, joints, groups, disabled collisions, calibrations and state validators in that
// order. Equal counts together with every expected name being found mean that both sides have the
// same names. A failed count or lookup returns at once, so later sections then go unchecked.
void expectSameWorld(const World& expected, const World& actual, double lengthTolerance)
{
    // The name of a world is the cell's, not the document's: the reader leaves it empty.
    const auto linksA = byName<Link>(expected);
    const auto linksB = byName<Link>(actual);
    ASSERT_EQ(linksA.size(), linksB.size());
    for (const auto& [name, link] : linksA) {
        ASSERT_TRUE(linksB.count(name)) << name;
        const Link* other = linksB.at(name);
        // The parent's type is settled first, because its name is compared only when it isn't the
        // world.
        ASSERT_EQ(link->parent()->type(), other->parent()->type()) << name;
        if (link->parent()->type() != ElementType::World) {
            EXPECT_EQ(link->parent()->name(), other->parent()->name()) << name;
        }
        // A hard failure inside this call leaves the helper alone, and the loop goes on with the
        // next link.
        expectSameBodies(*link, *other, lengthTolerance);
    }

    const auto jointsA = byName<Joint>(expected);
    const auto jointsB = byName<Joint>(actual);
    ASSERT_EQ(jointsA.size(), jointsB.size());
    for (const auto& [name, joint] : jointsA) {
        ASSERT_TRUE(jointsB.count(name)) << name;
        const Joint* other = jointsB.at(name);
        EXPECT_EQ(joint->jointType(), other->jointType()) << name;
        EXPECT_EQ(joint->parent()->name(), other->parent()->name()) << name;
        // Both joints must have a child link or both must lack one, which makes the name
        // comparison below valid for either side.
        ASSERT_EQ(joint->firstChildLink() == nullptr, other->firstChildLink() == nullptr) << name;
        if (joint->firstChildLink()) {
            EXPECT_EQ(joint->firstChildLink()->name(), other->firstChildLink()->name()) << name;
        }
        expectSamePose(joint->origin(), other->origin(), lengthTolerance, name);
        // A fixed joint doesn't move, so axis, limits and mimic are compared for the other types
        // only.
        if (joint->jointType() == JointType::Fixed)
            continue;
        EXPECT_TRUE(joint->axis().isApprox(other->axis(), 1e-9)) << name;
        const JointLimits a = joint->limits();
        const JointLimits b = other->limits();
        expectSameLimit(a.lower, b.lower, name + " lower");
        expectSameLimit(a.upper, b.upper, name + " upper");
        expectSameLimit(a.velocity, b.velocity, name + " velocity");
        ASSERT_EQ(joint->mimic() == nullptr, other->mimic() == nullptr) << name;
        if (joint->mimic()) {
            // Variables and expression belong together: the same formula means something else when
            // its variables stand for other joints.
            EXPECT_EQ(mimicVariables(*joint->mimic()), mimicVariables(*other->mimic())) << name;
            EXPECT_EQ(joint->mimic()->expression(), other->mimic()->expression()) << name;
        }
    }

    const auto groupsA = byName<Group>(expected);
    const auto groupsB = byName<Group>(actual);
    ASSERT_EQ(groupsA.size(), groupsB.size());
    for (const auto& [name, group] : groupsA) {
        ASSERT_TRUE(groupsB.count(name)) << name;
        const Group* other = groupsB.at(name);
        EXPECT_EQ(group->type(), other->type()) << name;
        EXPECT_EQ(memberNames(*group), memberNames(*other)) << name;
        const auto statesA = group->childrenOfType<GroupState>();
        const auto statesB = other->childrenOfType<GroupState>();
        ASSERT_EQ(statesA.size(), statesB.size()) << name;
        // States are matched by position within their group, so their order counts, unlike that of
        // the group's members.
        for (std::size_t i = 0; i < statesA.size(); ++i) {
            EXPECT_EQ(statesA[i]->name(), statesB[i]->name()) << name;
            // The joint values have to be exactly equal, without a tolerance, in contrast to the
            // poses.
            EXPECT_EQ(stateValues(*statesA[i]), stateValues(*statesB[i])) << statesA[i]->name();
        }
    }

    EXPECT_EQ(disabledPairs(expected), disabledPairs(actual));

    const auto calibrationsA = byName<Calibration>(expected);
    const auto calibrationsB = byName<Calibration>(actual);
    ASSERT_EQ(calibrationsA.size(), calibrationsB.size());
    for (const auto& [name, calibration] : calibrationsA) {
        ASSERT_TRUE(calibrationsB.count(name)) << name;
        const Calibration* other = calibrationsB.at(name);
        EXPECT_EQ(calibration->parent()->name(), other->parent()->name()) << name;
        // Measurements are matched by position under their calibration. Their poses use the length
        // tolerance, while their joint values must be exactly equal.
        const auto a = calibration->childrenOfType<Measurement>();
        const auto b = other->childrenOfType<Measurement>();
        ASSERT_EQ(a.size(), b.size()) << name;
        for (std::size_t i = 0; i < a.size(); ++i) {
            EXPECT_EQ(a[i]->name(), b[i]->name()) << name;
            expectSamePose(a[i]->pose, b[i]->pose, lengthTolerance, a[i]->name());
            EXPECT_EQ(measuredValues(*a[i]), measuredValues(*b[i])) << a[i]->name();
        }
    }

    ASSERT_EQ(expected.stateValidators.size(), actual.stateValidators.size());
    // Validators are compared in order by name and expression. Of their variables just the number
    // is compared.
    for (std::size_t i = 0; i < expected.stateValidators.size(); ++i) {
        EXPECT_EQ(expected.stateValidators[i].name, actual.stateValidators[i].name);
        EXPECT_EQ(expected.stateValidators[i].expression, actual.stateValidators[i].expression);
        EXPECT_EQ(expected.stateValidators[i].variables.size(), actual.stateValidators[i].variables.size());
    }
}

} // namespace editor::urdf::testing
