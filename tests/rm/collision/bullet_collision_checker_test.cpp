/*
 * Checks the Bullet checker, which is built once from a world and then asked about many states. A
 * query takes a state, a matrix of checked pairs and a request with padding and output options,
 * and returns a verdict with optional contacts. Bullet objects, padded shapes and tool wheel parts
 * live on in the checker between queries, so many tests run several queries on one checker to show
 * that nothing carries over. Bodies are added before the checker is made, because unusable meshes
 * and octrees are dealt with during construction.
 */
#include "rm/collision/bullet_collision_checker.h"

#include "rm/collision/allowed_collision_matrix.h"
#include "rm/collision/tool_wheel_model.h"
#include "rm/geometry/octree.h"
#include "mesh_fixtures.h"
#include "test_robots.h"

#include <BulletCollision/CollisionDispatch/btCollisionObject.h>
#include <BulletCollision/CollisionDispatch/btCollisionWorld.h>
#include <BulletCollision/CollisionShapes/btCylinderShape.h>

#include <gtest/gtest.h>

#include <sstream>

namespace {

using rm::test::addBox;
using rm::test::addShape;
using rm::test::translation;

// Two sliders along x, each carrying one body; positions move them apart.
class BulletCheckerTest : public ::testing::Test
{
protected:
    rm::test::TwoSliders robot;

    rm::State at(double xa, double xb) const { return robot.at(xa, xb); }

    // The fresh matrix checks every pair of different links, so the answer rests on geometry,
    // padding and the state. Tests that need exceptions call the checker directly with their own
    // matrix.
    rm::CollisionResult collide(rm::BulletCollisionChecker& checker, const rm::State& state,
                                const rm::CollisionRequest& request = {})
    {
        const rm::AllowedCollisionMatrix acm(&robot.world);
        return checker.collide(state, acm, request);
    }

    // The pointer is borrowed from the checker. A query with different padding can replace the
    // shape, so fetch it again after each one.
    const btCollisionShape* shapeOfObject(const rm::BulletCollisionChecker& checker, int i)
    {
        return checker.world()->getCollisionObjectArray()[i]->getCollisionShape();
    }
};

TEST_F(BulletCheckerTest, robotWithoutBodiesNeverCollides)
{
    rm::BulletCollisionChecker checker(robot.world);
    rm::CollisionRequest request;
    // Asked for here so that the empty list below means no contacts were found, not that none were
    // requested.
    request.contacts = true;
    const auto result = collide(checker, at(0, 0), request);
    EXPECT_FALSE(result.collision);
    EXPECT_TRUE(result.contacts.empty());
}

TEST_F(BulletCheckerTest, overlapCollidesUnlessAllowedOrDisabled)
{
    addBox(robot.a, Eigen::Vector3d(1, 1, 1));
    addBox(robot.b, Eigen::Vector3d(1, 1, 1));
    rm::BulletCollisionChecker checker(robot.world);
    rm::AllowedCollisionMatrix acm(&robot.world);
    // Each box reaches 0.5 from its centre, so they overlap by 0.5 here, while centres 1.5 apart
    // leave a gap of 0.5.
    rm::State state = at(0, 0.5);

    EXPECT_TRUE(checker.collide(state, acm, {}).collision);
    EXPECT_FALSE(checker.collide(at(0, 1.5), acm, {}).collision);

    acm.setEnabled(robot.a, robot.b, false);
    EXPECT_FALSE(checker.collide(state, acm, {}).collision);
    // Undone before the next filter is tried, so that the false below can only come from the
    // disabled link.
    acm.setEnabled(robot.a, robot.b, true);

    state.setLinkDisabled(robot.b, true);
    EXPECT_FALSE(checker.collide(state, acm, {}).collision);
    state.setLinkDisabled(robot.b, false);
    // Neither the matrix entry nor the disabled link of the earlier queries may linger in the
    // checker.
    EXPECT_TRUE(checker.collide(state, acm, {}).collision);
}

TEST_F(BulletCheckerTest, contactsOfAnEarlierStateDoNotLeakIntoTheNext)
{
    addBox(robot.a, Eigen::Vector3d(1, 2, 1));
    addShape(robot.b, std::make_unique<rm::Sphere>(0.6));
    rm::BulletCollisionChecker checker(robot.world);
    // Penetrating from the left, then jumping to 0.06 beyond the right face:
    // the bounding boxes still overlap, so Bullet keeps the pair and its cache.
    EXPECT_TRUE(collide(checker, at(0, -0.9)).collision);
    // The sphere's near side is at 1.16 - 0.6 = 0.56 and the box face at 0.5. At 1.0 the sphere is
    // 0.1 deep again, and at -1.16 it is 0.06 clear of the opposite face. A contact cached from
    // the step before would turn either miss into a hit.
    EXPECT_FALSE(collide(checker, at(0, 1.16)).collision);
    EXPECT_TRUE(collide(checker, at(0, 1.0)).collision);
    EXPECT_FALSE(collide(checker, at(0, -1.16)).collision);
}

TEST_F(BulletCheckerTest, bodiesOfOneLinkNeverCollideWithEachOther)
{
    addBox(robot.a, Eigen::Vector3d(1, 1, 1));
    // Shifted by 0.2, the two boxes overlap by 0.8. Link b has no body, so a collision could only
    // come from within a.
    addBox(robot.a, Eigen::Vector3d(1, 1, 1), translation(0.2, 0, 0));
    rm::BulletCollisionChecker checker(robot.world);
    EXPECT_FALSE(collide(checker, at(0, 10)).collision);
}

TEST_F(BulletCheckerTest, contactsAreListedOnlyWhenAskedFor)
{
    addBox(robot.a, Eigen::Vector3d(1, 1, 1));
    addBox(robot.b, Eigen::Vector3d(5, 5, 5), translation(0, 20, 0)); // far away: body 0 of b
    addBox(robot.b, Eigen::Vector3d(1, 1, 1));                        // body 1 of b
    rm::BulletCollisionChecker checker(robot.world);

    const auto quiet = collide(checker, at(0, 0.5));
    EXPECT_TRUE(quiet.collision);
    EXPECT_TRUE(quiet.contacts.empty());

    rm::CollisionRequest request;
    request.contacts = true;
    const auto result = collide(checker, at(0, 0.5), request);
    EXPECT_TRUE(result.collision);
    ASSERT_FALSE(result.contacts.empty());
    for (const rm::Contact& c : result.contacts) {
        // The two links may be reported in either order, so each contact is first turned to a's
        // side. The body index counts within its link, which makes the near box of b number 1.
        const bool aFirst = c.link1 == robot.a;
        EXPECT_EQ(aFirst ? c.link2 : c.link1, robot.b);
        EXPECT_EQ(aFirst ? c.body1 : c.body2, 0);
        EXPECT_EQ(aFirst ? c.body2 : c.body1, 1);
    }
}

TEST_F(BulletCheckerTest, paddingIsAbsoluteAndNotCumulative)
{
    addShape(robot.a, std::make_unique<rm::Sphere>(1.0));
    addShape(robot.b, std::make_unique<rm::Sphere>(1.0));
    rm::BulletCollisionChecker checker(robot.world);
    const rm::State state = at(0, 2.01); // 0.01 apart

    EXPECT_FALSE(collide(checker, state).collision);
    rm::CollisionRequest padded;
    // The sphere grows to 1.02, and 1.02 + 1.0 = 2.02 exceeds the distance of 2.01.
    padded.padding[robot.a] = 0.02;
    EXPECT_TRUE(collide(checker, state, padded).collision);
    EXPECT_TRUE(collide(checker, state, padded).collision);
    // A request that does not name the link brings its shape back to the original radius, so
    // padding is measured from the bare shape and not from the last query.
    EXPECT_FALSE(collide(checker, state).collision);

    // Padding keyed by a link of another robot changes nothing.
    rm::test::TwoSliders other;
    rm::CollisionRequest foreign;
    // Padding is looked up by link pointer. This link belongs to another world, and 1.0 would
    // close the gap if it were applied to a.
    foreign.padding[other.a] = 1.0;
    EXPECT_FALSE(collide(checker, state, foreign).collision);
}

TEST_F(BulletCheckerTest, paddingRebuildsShapesOnlyBeyondTheTolerance)
{
    addShape(robot.a, std::make_unique<rm::Cylinder>(1.0, 0.1));
    rm::BulletCollisionChecker checker(robot.world);
    const rm::State state = at(0, 0);
    const btCollisionShape* original = shapeOfObject(checker, 0);

    rm::CollisionRequest tiny;
    tiny.padding[robot.a] = 5e-7;
    collide(checker, state, tiny);
    // Comparing addresses shows whether the shape was rebuilt. A change as small as 5e-7 keeps the
    // old one.
    EXPECT_EQ(shapeOfObject(checker, 0), original);

    rm::CollisionRequest padded;
    padded.padding[robot.a] = 0.05;
    collide(checker, state, padded);
    const auto* cylinder = dynamic_cast<const btCylinderShapeZ*>(shapeOfObject(checker, 0));
    ASSERT_NE(cylinder, nullptr);
    // Padding widens the radius from 0.1 to 0.15 and is added at both ends, so the half length
    // goes from 0.5 to 0.55.
    EXPECT_NEAR(cylinder->getHalfExtentsWithMargin().x(), 0.15, 1e-6);
    EXPECT_NEAR(cylinder->getHalfExtentsWithMargin().z(), 0.55, 1e-6);

    collide(checker, state);
    // Read again from the object, because the query above may have replaced the shape that the old
    // pointer refers to.
    cylinder = dynamic_cast<const btCylinderShapeZ*>(shapeOfObject(checker, 0));
    EXPECT_NEAR(cylinder->getHalfExtentsWithMargin().x(), 0.1, 1e-6);
    EXPECT_NEAR(cylinder->getHalfExtentsWithMargin().z(), 0.5, 1e-6);
}

TEST_F(BulletCheckerTest, meshesCollideAsSurfacesKeepingTheirConcavities)
{
    addShape(robot.a, std::make_unique<rm::Mesh>(rm::test::lShapedMesh()));
    // A small box sitting in the notch of the L when b is at 0.
    addBox(robot.b, Eigen::Vector3d(0.3, 0.3, 0.3), translation(1.5, 1.5, 0.5));
    rm::BulletCollisionChecker checker(robot.world);
    // The checker has to use the triangles themselves here. The convex hull that toBulletShape
    // makes of a mesh would close over part of the notch.
    EXPECT_FALSE(collide(checker, at(0, 0)).collision);
    EXPECT_TRUE(collide(checker, at(0, -0.5)).collision); // box at x = 1.0 inside the upright arm
    EXPECT_FALSE(collide(checker, at(0, 10)).collision);
}

TEST_F(BulletCheckerTest, meshAgainstMeshCollides)
{
    addShape(robot.a, std::make_unique<rm::Mesh>(rm::test::boxMesh(Eigen::Vector3d(1, 1, 1))));
    addShape(robot.b, std::make_unique<rm::Mesh>(rm::test::boxMesh(Eigen::Vector3d(1, 1, 1))));
    rm::BulletCollisionChecker checker(robot.world);
    // Cubes of side 1 overlap by 0.4 when 0.6 apart, and at 1.2 a gap of 0.2 is left.
    EXPECT_TRUE(collide(checker, at(0, 0.6)).collision);
    EXPECT_FALSE(collide(checker, at(0, 1.2)).collision);
}

TEST_F(BulletCheckerTest, meshWithoutTrianglesIsSkippedWithAWarning)
{
    rm::Mesh empty;
    rm::SubMesh points;
    points.vertices = Eigen::Matrix3Xd::Zero(3, 3);
    empty.addSubMesh(points);
    addShape(robot.a, std::make_unique<rm::Mesh>(std::move(empty)));
    addBox(robot.b, Eigen::Vector3d(1, 1, 1));

    // Capturing starts before the checker is made, since its constructor prints the warning.
    testing::internal::CaptureStderr();
    rm::BulletCollisionChecker checker(robot.world);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "Collision mesh with no triangles in 'a' link 0, skipping adding to world\n");
    // Only the box of b became an object, so the next query finds nothing on a to collide with,
    // even with both links at 0.
    EXPECT_EQ(checker.objectCount(), 1u);
    EXPECT_FALSE(collide(checker, at(0, 0)).collision);
}

TEST_F(BulletCheckerTest, octreeBodyMakesConstructionThrow)
{
    rm::PointCloud cloud;
    cloud.push_back(rm::PointXYZRGBNormal(0, 0, 0));
    addShape(robot.a, std::make_unique<rm::OcTree>(cloud, 0.1));
    addBox(robot.b, Eigen::Vector3d(1, 1, 1));
    // Unlike a mesh without triangles, which is left out with a warning, an octree stops the
    // construction.
    EXPECT_THROW(rm::BulletCollisionChecker checker(robot.world), std::runtime_error);
}

TEST_F(BulletCheckerTest, verboseQueryPrintsOneLinePerContact)
{
    addBox(robot.a, Eigen::Vector3d(1, 1, 1));
    addBox(robot.b, Eigen::Vector3d(1, 1, 1));
    rm::BulletCollisionChecker checker(robot.world);
    rm::CollisionRequest request;
    request.verbose = true;
    request.contacts = true;
    testing::internal::CaptureStdout();
    const auto result = collide(checker, at(0, 0.9), request);
    const std::string out = testing::internal::GetCapturedStdout();

    std::istringstream lines(out);
    std::string line;
    std::size_t count = 0;
    while (std::getline(lines, line)) {
        ++count;
        // Searching backwards from position 0 can match only at the start, so this tests the
        // prefix.
        EXPECT_EQ(line.rfind("Contact between '", 0), 0u) << line;
        const auto pos = line.find("(distance: ");
        // Has to stop the test here: adding 11 to npos would wrap round to a position unrelated to
        // the number.
        ASSERT_NE(pos, std::string::npos) << line;
        // The text "(distance: " has 11 characters, so the number starts right after it, and stod
        // ignores what follows. The boxes overlap by 0.1, hence no positive distance.
        EXPECT_LE(std::stod(line.substr(pos + 11)), 0.0) << line;
    }
    // Without this, no output and an empty contact list would agree at 0 and pass.
    EXPECT_GT(count, 0u);
    EXPECT_EQ(count, result.contacts.size());
}

TEST_F(BulletCheckerTest, repeatedQueriesAgreeAndMovedCheckerKeepsWorking)
{
    addBox(robot.a, Eigen::Vector3d(1, 1, 1));
    addBox(robot.b, Eigen::Vector3d(1, 1, 1));
    rm::BulletCollisionChecker original(robot.world);
    EXPECT_TRUE(collide(original, at(0, 0.5)).collision);
    EXPECT_TRUE(collide(original, at(0, 0.5)).collision);
    // The Bullet objects built by the first checker must go on working from their new owner; the
    // source is not used again.
    rm::BulletCollisionChecker moved(std::move(original));
    EXPECT_FALSE(collide(moved, at(0, 3)).collision);
    EXPECT_TRUE(collide(moved, at(0, 0.5)).collision);
}

// A tool wheel link hanging from the root, turned so that its z axis is world x.
class ToolWheelTest : public ::testing::Test
{
protected:
    rm::World world{"tool"};
    // This link has the library's wheel name and no bodies of its own, so whatever the checker
    // places on it comes from the state's toolWheel.
    rm::Link* wheelLink = rm::test::addLink(world, rm::toolWheelLinkName);
    rm::Link* obstacle = rm::test::addLink(world, "obstacle");

    ToolWheelTest()
    {
        Eigen::Isometry3d turned = translation(10, 0, 0);
        // A quarter turn about y carries the link's z axis onto world x, so a wheel 20 long runs
        // from x = 10 to 30. The obstacle slides along y at x = 20, beside its middle.
        turned.linear() = Eigen::AngleAxisd(M_PI / 2, Eigen::Vector3d::UnitY()).toRotationMatrix();
        rm::test::addJoint<rm::FixedJoint>(world, "mount", world.rootLink, wheelLink, turned);
        auto* slide =
            rm::test::addJoint<rm::PrismaticJoint>(world, "slide", world.rootLink, obstacle, translation(20, 0, 0));
        slide->axis = Eigen::Vector3d::UnitY();
        addBox(obstacle, Eigen::Vector3d(2, 2, 2));
    }

    // The default of 1000 keeps the obstacle out of reach, for tests that look only at the parts.
    // One position is enough, since the slide is the only movable joint.
    rm::State stateWith(const rm::ToolWheel& wheel, double obstacleY = 1000)
    {
        rm::State state(&world);
        state.setPositions(Eigen::VectorXd::Constant(1, obstacleY));
        state.toolWheel = wheel;
        return state;
    }

    // Plain copies of a wheel part's values, which stay usable after a later query has rebuilt the
    // wheel.
    struct Part
    {
        double length, diameter, offset;
        std::int64_t body;
    };

    static std::vector<Part> parts(const rm::BulletCollisionChecker& checker)
    {
        std::vector<Part> out;
        // The user pointer leads to the data that the checker attached to the object. Wheel parts
        // count down from -1 there, so they cannot be mistaken for a link's own bodies, which
        // count up from 0.
        for (const auto& p : checker.wheelParts())
            out.push_back({p.length, p.diameter, p.offset,
                           static_cast<const rm::CollisionObjectData*>(p.object->getUserPointer())->body});
        return out;
    }
};

TEST_F(ToolWheelTest, taperedEdgeIsSlicedInEqualSteps)
{
    rm::BulletCollisionChecker checker(world);
    rm::AllowedCollisionMatrix acm(&world);
    checker.collide(stateWith({100, 80, 20, 4}), acm, {});
    const auto p = parts(checker);
    ASSERT_EQ(p.size(), 3u);
    // Of the length 20, the edge takes 4, which leaves 16 at the full diameter 100, centred at 8.
    // The edge is cut into two slices of 2, and the diameter falls by (100 - 80) / 2 = 10 at each:
    // 90 centred at 16 + 1 = 17, then 80 centred at 19. The bodies are numbered from the thick
    // end.
    const Part expected[] = {{16, 100, 8, -1}, {2, 90, 17, -2}, {2, 80, 19, -3}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_DOUBLE_EQ(p[i].length, expected[i].length) << i;
        EXPECT_DOUBLE_EQ(p[i].diameter, expected[i].diameter) << i;
        EXPECT_DOUBLE_EQ(p[i].offset, expected[i].offset) << i;
        EXPECT_EQ(p[i].body, expected[i].body) << i;
    }
}

TEST_F(ToolWheelTest, plainWheelIsOneCylinderAndZeroDiameterIsNone)
{
    rm::BulletCollisionChecker checker(world);
    rm::AllowedCollisionMatrix acm(&world);
    checker.collide(stateWith({100, 100, 20, 0}), acm, {});
    auto p = parts(checker);
    ASSERT_EQ(p.size(), 1u);
    EXPECT_DOUBLE_EQ(p[0].length, 20);
    EXPECT_DOUBLE_EQ(p[0].offset, 10);
    EXPECT_EQ(p[0].body, -1);

    checker.collide(stateWith({0, 100, 20, 0}), acm, {});
    EXPECT_TRUE(checker.wheelParts().empty());
    // Only the obstacle is left: the old cylinder is removed from the Bullet world, not merely
    // from the list of parts.
    EXPECT_EQ(checker.objectCount(), 1u);
    // Going back to the first wheel has to build its part anew.
    checker.collide(stateWith({100, 100, 20, 0}), acm, {});
    EXPECT_EQ(checker.wheelParts().size(), 1u);
}

TEST_F(ToolWheelTest, absurdDimensionsAreCappedInSliceCount)
{
    rm::BulletCollisionChecker checker(world);
    rm::AllowedCollisionMatrix acm(&world);
    checker.collide(stateWith({1e12, 0, 1e10, 1e9}), acm, {});
    // One cylinder for the full diameter plus the capped number of edge slices, however large the
    // dimensions are.
    EXPECT_LE(checker.wheelParts().size(), static_cast<std::size_t>(1 + rm::maxToolWheelEdgeSlices));
    // NaN compares false with every number, so it needs care in range tests; such a wheel must end
    // up with no parts.
    checker.collide(stateWith({std::nan(""), 0, 20, 4}), acm, {});
    EXPECT_TRUE(checker.wheelParts().empty());
}

TEST_F(ToolWheelTest, wheelFollowsTheLinkAxisAndCollides)
{
    rm::BulletCollisionChecker checker(world);
    rm::AllowedCollisionMatrix acm(&world);
    // Wheel axis along world x from x = 10 to 30, radius 50.
    EXPECT_TRUE(checker.collide(stateWith({100, 100, 20, 0}, 40), acm, {}).collision);
    // The cylinder's centre lies half its length along the axis: 10 for the link plus 10 for the
    // offset gives x = 20.
    const btVector3 origin = checker.wheelParts()[0].object->getWorldTransform().getOrigin();
    EXPECT_NEAR(origin.x(), 20.0, 1e-4);
    EXPECT_NEAR(origin.y(), 0.0, 1e-4);
    // The box reaches down to y = 59, which is 9 beyond the wheel's radius. At 40 it spans 39 to
    // 41, inside the radius.
    EXPECT_FALSE(checker.collide(stateWith({100, 100, 20, 0}, 60), acm, {}).collision);

    rm::CollisionRequest contacts;
    contacts.contacts = true;
    const auto result = checker.collide(stateWith({100, 100, 20, 0}, 40), acm, contacts);
    ASSERT_FALSE(result.contacts.empty());
    const auto& c = result.contacts.front();
    // The wheel may be either side of the contact, so its body number is taken from the side that
    // names its link.
    EXPECT_EQ(c.link1 == wheelLink ? c.body1 : c.body2, -1);
}

TEST_F(ToolWheelTest, wheelTakesTheLinkPaddingAndDropsItAgain)
{
    rm::BulletCollisionChecker checker(world);
    rm::AllowedCollisionMatrix acm(&world);
    const rm::State state = stateWith({100, 80, 20, 4});
    checker.collide(state, acm, {});
    rm::CollisionRequest padded;
    padded.padding[wheelLink] = 3.0;
    checker.collide(state, acm, padded);
    for (const auto& part : checker.wheelParts()) {
        const auto* cylinder = dynamic_cast<const btCylinderShapeZ*>(part.object->getCollisionShape());
        ASSERT_NE(cylinder, nullptr);
        // Each slice is padded by itself: 3 more on the radius and 3 at either end, so 6 on the
        // length. Neighbouring slices then overlap, which does not count because bodies of one
        // link are not tested against each other.
        EXPECT_NEAR(cylinder->getHalfExtentsWithMargin().x(), part.diameter / 2 + 3.0, 1e-4);
        EXPECT_NEAR(cylinder->getHalfExtentsWithMargin().z(), (part.length + 6.0) / 2, 1e-4);
    }
    // Padding reaches the obstacle that the bare wheel misses.
    EXPECT_FALSE(checker.collide(stateWith({100, 80, 20, 4}, 52), acm, {}).collision);
    // The box's lower face is at 52 - 1 = 51. The bare radius of 50 misses it by 1, and the padded
    // 53 goes 2 deep.
    EXPECT_TRUE(checker.collide(stateWith({100, 80, 20, 4}, 52), acm, padded).collision);

    // The same wheel without padding must return to its bare radius, although its dimensions have
    // not changed.
    checker.collide(state, acm, {});
    for (const auto& part : checker.wheelParts()) {
        const auto* cylinder = static_cast<const btCylinderShapeZ*>(part.object->getCollisionShape());
        EXPECT_NEAR(cylinder->getHalfExtentsWithMargin().x(), part.diameter / 2, 1e-4);
    }
}

} // namespace
