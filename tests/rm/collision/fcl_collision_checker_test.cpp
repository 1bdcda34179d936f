/*
 * Runs the FCL checker on small worlds whose gaps can be worked out by hand. Two sliding links
 * cover collision, contacts, padding, octrees and empty meshes; three unit spheres on a line cover
 * distance queries, where group, threshold, matrix and disabled links decide which pair counts. A
 * random sweep compares the answers with the Bullet checker. The last fixture takes its wheel from
 * the state instead of from link bodies. Several tests reuse one checker for query after query, to
 * show that padding from one request does not leak into the next.
 */
#include "rm/collision/fcl_collision_checker.h"

#include "rm/collision/allowed_collision_matrix.h"
#include "rm/collision/bullet_collision_checker.h"
#include "rm/collision/tool_wheel_model.h"
#include "rm/geometry/octree.h"
#include "rm/model/joint_group.h"
#include "mesh_fixtures.h"
#include "test_robots.h"

#include <fcl/geometry/shape/cylinder.h>
#include <fcl/narrowphase/collision_object.h>

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>

namespace {

using rm::test::addBox;
using rm::test::addShape;
using rm::test::translation;

class FclCheckerTest : public ::testing::Test
{
protected:
    // No bodies are added here: each test attaches its own shapes before it constructs the
    // checker.
    rm::test::TwoSliders robot;

    rm::State at(double xa, double xb) const { return robot.at(xa, xb); }
};

TEST_F(FclCheckerTest, overlapCollidesUnlessAllowedOrDisabled)
{
    addBox(robot.a, Eigen::Vector3d(1, 1, 1));
    addBox(robot.b, Eigen::Vector3d(1, 1, 1));
    rm::FclCollisionChecker checker(robot.world);
    rm::AllowedCollisionMatrix acm(&robot.world);
    rm::State state = at(0, 0.5);
    EXPECT_TRUE(checker.collide(state, acm, {}).collision);
    EXPECT_FALSE(checker.collide(at(0, 1.5), acm, {}).collision);

    acm.setEnabled(robot.a, robot.b, false);
    EXPECT_FALSE(checker.collide(state, acm, {}).collision);
    // The pair is enabled again first, so that the next negative answer can come only from the
    // disabled link.
    acm.setEnabled(robot.a, robot.b, true);
    state.setLinkDisabled(robot.a, true);
    EXPECT_FALSE(checker.collide(state, acm, {}).collision);
}

TEST_F(FclCheckerTest, contactsAndVerboseLines)
{
    addBox(robot.a, Eigen::Vector3d(1, 1, 1));
    addBox(robot.b, Eigen::Vector3d(1, 1, 1));
    rm::FclCollisionChecker checker(robot.world);
    rm::AllowedCollisionMatrix acm(&robot.world);

    // A request without contacts still reports the collision but leaves the list empty.
    const auto quiet = checker.collide(at(0, 0.5), acm, {});
    EXPECT_TRUE(quiet.collision);
    EXPECT_TRUE(quiet.contacts.empty());

    rm::CollisionRequest request;
    request.contacts = true;
    request.verbose = true;
    // Verbose output goes to stdout, so the capture has to surround the query.
    testing::internal::CaptureStdout();
    const auto result = checker.collide(at(0, 0.5), acm, request);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_FALSE(result.contacts.empty());
    for (const rm::Contact& c : result.contacts) {
        // The order of the two links within a contact is left open, so both are accepted here and
        // in the printed line.
        EXPECT_TRUE((c.link1 == robot.a && c.link2 == robot.b) || (c.link1 == robot.b && c.link2 == robot.a));
        // Bodies are numbered per link from 0, and each link has a single box.
        EXPECT_EQ(c.body1, 0);
        EXPECT_EQ(c.body2, 0);
    }
    // One line per pair, without a distance.
    EXPECT_TRUE(out == "Contact between 'a' #0 and 'b' #0\n" || out == "Contact between 'b' #0 and 'a' #0\n") << out;
}

TEST_F(FclCheckerTest, paddingIsAbsolute)
{
    addShape(robot.a, std::make_unique<rm::Sphere>(1.0));
    addShape(robot.b, std::make_unique<rm::Sphere>(1.0));
    rm::FclCollisionChecker checker(robot.world);
    rm::AllowedCollisionMatrix acm(&robot.world);
    rm::CollisionRequest padded;
    // Unit spheres 2.01 apart leave a gap of 2.01 - 2 = 0.01, which a padding of 0.02 on one of
    // them closes. The unpadded query after it must miss again, so the padding may last for one
    // request only.
    padded.padding[robot.b] = 0.02;
    EXPECT_FALSE(checker.collide(at(0, 2.01), acm, {}).collision);
    EXPECT_TRUE(checker.collide(at(0, 2.01), acm, padded).collision);
    EXPECT_FALSE(checker.collide(at(0, 2.01), acm, {}).collision);
}

TEST_F(FclCheckerTest, robotWithoutBodiesHasNoCollisionAndInfiniteDistance)
{
    rm::FclCollisionChecker checker(robot.world);
    rm::AllowedCollisionMatrix acm(&robot.world);
    EXPECT_FALSE(checker.collide(at(0, 0), acm, {}).collision);
    const rm::DistanceResult d = checker.distance(at(0, 0), acm, {});
    // With no pair to measure, the distance stays infinite and both links stay null. Callers must
    // check the links before using them.
    EXPECT_TRUE(std::isinf(d.distance));
    EXPECT_EQ(d.link1, nullptr);
    EXPECT_EQ(d.link2, nullptr);
}

// Links a, b, c on sliders along x, unit spheres.
class FclDistanceTest : public ::testing::Test
{
protected:
    rm::World world{"three"};
    rm::Link* a = rm::test::addLink(world, "a");
    rm::Link* b = rm::test::addLink(world, "b");
    rm::Link* c = rm::test::addLink(world, "c");
    rm::PrismaticJoint* ja;

    FclDistanceTest()
    {
        // The joints are added in the order a, b, c, the same order in which at() fills the
        // position vector.
        ja = rm::test::addJoint<rm::PrismaticJoint>(world, "ja", world.rootLink, a);
        auto* jb = rm::test::addJoint<rm::PrismaticJoint>(world, "jb", world.rootLink, b);
        auto* jc = rm::test::addJoint<rm::PrismaticJoint>(world, "jc", world.rootLink, c);
        for (auto* j : {ja, jb, jc})
            j->axis = Eigen::Vector3d::UnitX();
        for (auto* l : {a, b, c})
            addShape(l, std::make_unique<rm::Sphere>(1.0));
    }

    rm::State at(double xa, double xb, double xc) const
    {
        rm::State state(&world);
        state.setPositions(Eigen::Vector3d(xa, xb, xc));
        return state;
    }
};

TEST_F(FclDistanceTest, negativeThresholdFindsTheGlobalMinimum)
{
    rm::FclCollisionChecker checker(world);
    rm::AllowedCollisionMatrix acm(&world);
    // With radius 1 the gaps are a-b 10 - 2 = 8, b-c 2.5 - 2 = 0.5 and a-c 12.5 - 2 = 10.5. The
    // default request sets no early stop, so the smallest one must be found, in either link order.
    const rm::DistanceResult d = checker.distance(at(0, 10, 12.5), acm, {});
    EXPECT_NEAR(d.distance, 0.5, 1e-6);
    EXPECT_TRUE((d.link1 == b && d.link2 == c) || (d.link1 == c && d.link2 == b));
}

TEST_F(FclDistanceTest, groupIsMeasuredAgainstTheRestOnly)
{
    rm::JointGroup group("only_a");
    group.addJoint(ja);
    // The group must hold just the link moved by ja. Otherwise the distance below would measure a
    // different set of pairs.
    ASSERT_EQ(group.links, std::vector<rm::Link*>{a});
    rm::FclCollisionChecker checker(world);
    rm::AllowedCollisionMatrix acm(&world);
    rm::DistanceRequest request;
    request.group = &group;
    // b and c are closest to each other, but that pair lies outside the group.
    const rm::DistanceResult d = checker.distance(at(0, 10, 12.5), acm, request);
    // The nearest link outside the group is b, at 10 - 2 = 8, although b and c are only 0.5 apart.
    EXPECT_NEAR(d.distance, 8.0, 1e-6);
    EXPECT_TRUE(d.link1 == a || d.link2 == a);
    EXPECT_TRUE(d.link1 == b || d.link2 == b);
}

TEST_F(FclDistanceTest, thresholdMayStopEarlyButNeverAboveIt)
{
    rm::FclCollisionChecker checker(world);
    rm::AllowedCollisionMatrix acm(&world);
    rm::DistanceRequest request;
    request.threshold = 0.5;
    const rm::DistanceResult d = checker.distance(at(0, 2.3, 4.4), acm, request); // gaps 0.3 and 0.1
    // Both neighbouring gaps satisfy the threshold, so the search may stop at 0.3 without ever
    // seeing 0.1. Only the a-c gap of 4.4 - 2 = 2.4 would be too large, so the test asks for a
    // bound and not for a value.
    EXPECT_LE(d.distance, 0.5);
}

TEST_F(FclDistanceTest, matrixAndDisabledLinksFilterPairs)
{
    rm::FclCollisionChecker checker(world);
    rm::AllowedCollisionMatrix acm(&world);
    // Dropping b-c leaves a-b as the nearest pair at 8. Disabling b as well leaves only a-c at
    // 12.5 - 2 = 10.5.
    acm.setEnabled(b, c, false);
    rm::State state = at(0, 10, 12.5);
    EXPECT_NEAR(checker.distance(state, acm, {}).distance, 8.0, 1e-6);
    state.setLinkDisabled(b, true);
    EXPECT_NEAR(checker.distance(state, acm, {}).distance, 10.5, 1e-6);
}

TEST_F(FclDistanceTest, distanceIgnoresPaddingLeftByACollisionQuery)
{
    rm::FclCollisionChecker checker(world);
    rm::AllowedCollisionMatrix acm(&world);
    rm::CollisionRequest padded;
    padded.padding[b] = 0.2;
    // This query pads b by 0.2. Were the padding still there in the distance query, the b-c gap
    // would come out as 0.3 instead of 0.5.
    checker.collide(at(0, 10, 12.5), acm, padded);
    EXPECT_NEAR(checker.distance(at(0, 10, 12.5), acm, {}).distance, 0.5, 1e-6);
}

TEST_F(FclCheckerTest, octreeBodiesCollideAndAreCheckedUnpadded)
{
    rm::PointCloud cloud;
    for (int i = 0; i < 10; ++i)
        cloud.push_back(rm::PointXYZRGBNormal(0.05f + 0.1f * static_cast<float>(i), 0.05f, 0.05f));
    addShape(robot.a, std::make_unique<rm::OcTree>(cloud, 0.1));
    addBox(robot.b, Eigen::Vector3d(0.2, 0.2, 0.2));
    rm::FclCollisionChecker checker(robot.world);
    rm::AllowedCollisionMatrix acm(&robot.world);
    EXPECT_TRUE(checker.collide(at(0, 0.5), acm, {}).collision);
    EXPECT_FALSE(checker.collide(at(0, 3.0), acm, {}).collision);

    // Padding of the octree's link is left out: the grid has no surface to move out.
    rm::CollisionRequest padded;
    padded.padding[robot.a] = 1.0;
    EXPECT_TRUE(checker.collide(at(0, 0.5), acm, padded).collision);
    EXPECT_FALSE(checker.collide(at(0, 3.0), acm, padded).collision);
    EXPECT_FALSE(checker.collide(at(0, 3.0), acm, {}).collision);
}

TEST_F(FclCheckerTest, emptyMeshIsSkippedSilently)
{
    addShape(robot.a, std::make_unique<rm::Mesh>());
    addBox(robot.b, Eigen::Vector3d(1, 1, 1));
    // Only the constructor runs inside the capture, since that is where the bodies are turned into
    // FCL objects.
    testing::internal::CaptureStderr();
    rm::FclCollisionChecker checker(robot.world);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // The empty mesh converts to a null geometry and gets no object, so only b's box is counted.
    EXPECT_EQ(checker.objectCount(), 1u);
}

TEST_F(FclCheckerTest, agreesWithBulletAwayFromTouching)
{
    // Each link mixes two shape kinds, so box, cylinder, sphere and mesh all take part. Box and
    // sphere alone touch at a distance of 0.5 + 0.6 = 1.1, well within the sampled range of -3 to
    // 3, so both outcomes can occur.
    addBox(robot.a, Eigen::Vector3d(1, 2, 1));
    addShape(robot.a, std::make_unique<rm::Cylinder>(1.0, 0.4), translation(0, 0, 1.2));
    addShape(robot.b, std::make_unique<rm::Sphere>(0.6));
    addShape(robot.b, std::make_unique<rm::Mesh>(rm::test::boxMesh(Eigen::Vector3d(0.5, 0.5, 3))));
    rm::FclCollisionChecker fcl(robot.world);
    rm::BulletCollisionChecker bullet(robot.world);
    rm::AllowedCollisionMatrix acm(&robot.world);
    // The fixed seed repeats the same positions on each run, so a disagreement can be reproduced.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-3, 3);
    int agreed = 0, compared = 0;
    for (int i = 0; i < 200; ++i) {
        const rm::State state = at(0, u(rng));
        const double gap = fcl.distance(state, acm, {}).distance;
        if (std::abs(gap) < 0.05)
            continue; // too close to touching for the libraries' margins
        ++compared;
        const bool f = fcl.collide(state, acm, {}).collision;
        const bool b = bullet.collide(state, acm, {}).collision;
        agreed += f == b;
        EXPECT_EQ(f, b) << "xb = " << state.positions[1];
    }
    // Skipped samples prove nothing, so more than half of the 200 must really have been compared.
    EXPECT_GT(compared, 100);
    EXPECT_EQ(agreed, compared);
}

// Same wheel rig as the Bullet checker's tests: wheel axis along world x from
// x = 10, obstacle box sliding along y at x = 20.
class FclToolWheelTest : public ::testing::Test
{
protected:
    rm::World world{"tool"};
    // This link gets no body: its cylinders come from the toolWheel of the state passed to each
    // query.
    rm::Link* wheelLink = rm::test::addLink(world, rm::toolWheelLinkName);
    rm::Link* obstacle = rm::test::addLink(world, "obstacle");

    FclToolWheelTest()
    {
        Eigen::Isometry3d turned = translation(10, 0, 0);
        // A quarter turn about y carries the link's z axis, which is the axis of an FCL cylinder,
        // onto world x.
        turned.linear() = Eigen::AngleAxisd(M_PI / 2, Eigen::Vector3d::UnitY()).toRotationMatrix();
        rm::test::addJoint<rm::FixedJoint>(world, "mount", world.rootLink, wheelLink, turned);
        auto* slide =
            rm::test::addJoint<rm::PrismaticJoint>(world, "slide", world.rootLink, obstacle, translation(20, 0, 0));
        slide->axis = Eigen::Vector3d::UnitY();
        addBox(obstacle, Eigen::Vector3d(2, 2, 2));
    }

    // The default of 1000 keeps the obstacle far from the wheel. One value is enough because the
    // fixed mount adds no position.
    rm::State stateWith(const rm::ToolWheel& wheel, double obstacleY = 1000) const
    {
        rm::State state(&world);
        state.setPositions(Eigen::VectorXd::Constant(1, obstacleY));
        state.toolWheel = wheel;
        return state;
    }
};

TEST_F(FclToolWheelTest, wheelMatchesTheBulletModelInPlaceAndPadding)
{
    rm::FclCollisionChecker checker(world);
    rm::AllowedCollisionMatrix acm(&world);
    // The wheel is known only once a state has been passed in, so a query has to run before
    // wheelObjects() is read. Its answer does not matter here.
    checker.collide(stateWith({100, 80, 20, 4}), acm, {});
    const auto objects = checker.wheelObjects();
    const auto expected = rm::toolWheelCylinders({100, 80, 20, 4});
    ASSERT_EQ(objects.size(), expected.size());
    for (std::size_t i = 0; i < objects.size(); ++i) {
        // The cast is unchecked and relies on the wheel being made of cylinders alone.
        const auto& cylinder = static_cast<const fcl::Cylinder<double>&>(*objects[i]->collisionGeometry());
        // The touching distance is the touching test's, not padding.
        EXPECT_DOUBLE_EQ(cylinder.radius, expected[i].diameter / 2);
        EXPECT_DOUBLE_EQ(cylinder.lz, expected[i].length);
        // The link's origin is at x = 10 and its axis runs along world x, so an offset along the
        // wheel simply adds to 10.
        EXPECT_TRUE(objects[i]->getTranslation().isApprox(Eigen::Vector3d(10 + expected[i].offset, 0, 0)));
        // Wheel cylinders are numbered -1, -2 and so on, which keeps them apart from link bodies,
        // whose numbers start at 0.
        EXPECT_EQ(static_cast<const rm::CollisionObjectData*>(objects[i]->getUserData())->body,
                  -1 - static_cast<std::int64_t>(i));
    }

    EXPECT_TRUE(checker.collide(stateWith({100, 80, 20, 4}, 40), acm, {}).collision);
    // A box of side 2 centred at y = 52 begins at 51. The largest unpadded radius is 100 / 2 = 50,
    // so it misses by 1.
    EXPECT_FALSE(checker.collide(stateWith({100, 80, 20, 4}, 52), acm, {}).collision);
    rm::CollisionRequest padded;
    padded.padding[wheelLink] = 3.0;
    EXPECT_TRUE(checker.collide(stateWith({100, 80, 20, 4}, 52), acm, padded).collision);
    // Read right after the padded query, while the padding still applies. The radius is now 50 + 3
    // = 53, past the box's near face at 51, and the next query without padding must miss again.
    const auto& cylinder = static_cast<const fcl::Cylinder<double>&>(*checker.wheelObjects()[0]->collisionGeometry());
    EXPECT_DOUBLE_EQ(cylinder.radius, 53.0);
    EXPECT_DOUBLE_EQ(cylinder.lz, 22.0);
    EXPECT_FALSE(checker.collide(stateWith({100, 80, 20, 4}, 52), acm, {}).collision);

    // With a first dimension of 0 there is no wheel, and the cylinders of the earlier queries must
    // be gone too.
    checker.collide(stateWith({0, 80, 20, 4}), acm, {});
    EXPECT_TRUE(checker.wheelObjects().empty());
}

} // namespace
