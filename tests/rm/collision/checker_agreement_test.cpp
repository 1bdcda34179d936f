// Both checkers against the true geometry: cases where one collision library
// or the other used to answer wrong, and a real robot on which they agree.

#include "rm/collision/allowed_collision_matrix.h"
#include "rm/collision/bullet_collision_checker.h"
#include "rm/collision/fcl_collision_checker.h"
#include "rm/io/resource_locator.h"
#include "rm/io/urdf_reader.h"
#include "rm/planning/planning_context.h"
#include "rm/planning/srdf_reader.h"
#include "mesh_fixtures.h"
#include "test_robots.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using rm::test::addBox;
using rm::test::addShape;
using rm::test::translation;
using V = Eigen::Vector3d;

struct Verdicts
{
    bool bullet = false;
    bool fcl = false;
};

Verdicts collideWithBoth(const rm::World& world, const rm::State& state, const rm::CollisionRequest& request = {})
{
    const rm::AllowedCollisionMatrix acm(&world);
    rm::BulletCollisionChecker bullet(world);
    rm::FclCollisionChecker fcl(world);
    return {bullet.collide(state, acm, request).collision, fcl.collide(state, acm, request).collision};
}

Eigen::Isometry3d turnedAboutX(double angle)
{
    Eigen::Isometry3d pose = Eigen::Isometry3d::Identity();
    pose.linear() = Eigen::AngleAxisd(angle, V::UnitX()).toRotationMatrix();
    return pose;
}

// A mesh given by its triangles in world coordinates, placed on the link
// through a turned body origin, so that the mesh's own frame is not the world's.
void addTurnedTriangles(rm::Link* link, const std::vector<std::array<V, 3>>& world, double angle)
{
    const Eigen::Isometry3d origin = turnedAboutX(angle);
    std::vector<std::array<V, 3>> local = world;
    for (auto& triangle : local)
        for (V& corner : triangle)
            corner = origin.inverse() * corner;
    addShape(link, std::make_unique<rm::Mesh>(rm::test::triangleMesh(local)), origin);
}

// Turned about z, then moved along x.
Eigen::Isometry3d turnedAboutZ(double angle, double x)
{
    Eigen::Isometry3d pose = Eigen::Isometry3d::Identity();
    pose.linear() = Eigen::AngleAxisd(angle, V::UnitZ()).toRotationMatrix();
    pose.translation().x() = x;
    return pose;
}

struct Case
{
    const char* name;
    std::function<void(rm::Link* a, rm::Link* b)> build;
    bool collides;
};

// Lengths in millimetres; both sliders at 0, so bodies sit where their origins say.
TEST(CheckerAgreementTest, bothCheckersGiveTheTrueAnswer)
{
    const Case cases[] = {
        {"disjoint triangles, each partly behind the other's plane (13.46 apart)",
         [](rm::Link* a, rm::Link* b) {
             addShape(a,
                      std::make_unique<rm::Mesh>(rm::test::triangleMesh({{V(0, 0, 0), V(100, 0, 0), V(0, 100, 0)}})));
             addShape(b, std::make_unique<rm::Mesh>(
                             rm::test::triangleMesh({{V(10, 10, -40), V(10, 200, 20), V(200, 10, 20)}})));
         },
         false},
        {"mesh triangles crossing",
         [](rm::Link* a, rm::Link* b) {
             addShape(a,
                      std::make_unique<rm::Mesh>(rm::test::triangleMesh({{V(0, 0, 0), V(100, 0, 0), V(0, 100, 0)}})));
             addShape(b, std::make_unique<rm::Mesh>(
                             rm::test::triangleMesh({{V(10, 10, -40), V(10, 20, 40), V(20, 10, 40)}})));
         },
         true},
        {"triangle 0.5 inside a cube behind a shallower one",
         [](rm::Link* a, rm::Link* b) {
             addBox(a, V(100, 100, 100));
             addTurnedTriangles(
                 b, {{V(0.5, 0.5, 50.2), V(10, 0, 60), V(0, 10, 60)}, {V(0, 0, 49.5), V(-10, 0, 60), V(0, -10, 60)}},
                 M_PI / 4);
         },
         true},
        {"triangle 0.012 into a box where a margin would round it",
         [](rm::Link* a, rm::Link* b) {
             addBox(a, V(13, 2, 12));
             addShape(b,
                      std::make_unique<rm::Mesh>(rm::test::triangleMesh(
                          {{V(0.1720, 4.0309, 11.4444), V(16.0232, -5.6692, -1.4451), V(3.7726, -3.6776, 6.9783)}})));
         },
         true},
        {"cylinder caps touching",
         [](rm::Link* a, rm::Link* b) {
             addShape(a, std::make_unique<rm::Cylinder>(140.0, 50.0));
             addShape(b, std::make_unique<rm::Cylinder>(80.0, 65.0), translation(0, 0, 110));
         },
         true},
        {"cylinder caps 0.01 apart",
         [](rm::Link* a, rm::Link* b) {
             addShape(a, std::make_unique<rm::Cylinder>(140.0, 50.0));
             addShape(b, std::make_unique<rm::Cylinder>(80.0, 65.0), translation(0, 0, 110.01));
         },
         false},
        {"boxes face to face",
         [](rm::Link* a, rm::Link* b) {
             addBox(a, V(10, 10, 10));
             addBox(b, V(10, 10, 10), translation(10, 3, 2));
         },
         true},
        {"boxes 0.001 apart",
         [](rm::Link* a, rm::Link* b) {
             addBox(a, V(10, 10, 10));
             addBox(b, V(10, 10, 10), translation(10.001, 3, 2));
         },
         false},
        {"boxes turned about z, corner on corner",
         [](rm::Link* a, rm::Link* b) {
             addBox(a, V(10, 10, 10), turnedAboutZ(M_PI / 4, 0));
             addBox(b, V(10, 10, 10), turnedAboutZ(M_PI / 4, 10 * std::sqrt(2.0)));
         },
         true},
        {"boxes turned about z, corners 0.001 apart",
         [](rm::Link* a, rm::Link* b) {
             addBox(a, V(10, 10, 10), turnedAboutZ(M_PI / 4, 0));
             addBox(b, V(10, 10, 10), turnedAboutZ(M_PI / 4, 10 * std::sqrt(2.0) + 0.001));
         },
         false},
        {"sphere touching a box",
         [](rm::Link* a, rm::Link* b) {
             addBox(a, V(10, 10, 10));
             addShape(b, std::make_unique<rm::Sphere>(5.0), translation(0, 0, 10));
         },
         true},
        {"mesh cube resting on a box",
         [](rm::Link* a, rm::Link* b) {
             addBox(a, V(100, 100, 10));
             addShape(b, std::make_unique<rm::Mesh>(rm::test::boxMesh(V(20, 20, 20))), translation(5, 5, 15));
         },
         true},
        {"mesh cube 0.01 above a box",
         [](rm::Link* a, rm::Link* b) {
             addBox(a, V(100, 100, 10));
             addShape(b, std::make_unique<rm::Mesh>(rm::test::boxMesh(V(20, 20, 20))), translation(5, 5, 15.01));
         },
         false},
    };
    for (const Case& c : cases) {
        rm::test::TwoSliders robot;
        c.build(robot.a, robot.b);
        const rm::State state = robot.at(0, 0);
        const Verdicts verdicts = collideWithBoth(robot.world, state);
        EXPECT_EQ(verdicts.bullet, c.collides) << "Bullet: " << c.name;
        EXPECT_EQ(verdicts.fcl, c.collides) << "FCL: " << c.name;

        rm::CollisionRequest withContacts;
        withContacts.contacts = true;
        const Verdicts listed = collideWithBoth(robot.world, state, withContacts);
        EXPECT_EQ(listed.bullet, c.collides) << "Bullet, listing contacts: " << c.name;
        EXPECT_EQ(listed.fcl, c.collides) << "FCL, listing contacts: " << c.name;
    }
}

// Checkers keep what they derive from a matrix between queries: every query
// must still follow its own matrix (edited in place, copied, or a new one at
// the same address) and its state's disabled links.
TEST(CheckerAgreementTest, reusedCheckersFollowEveryQuerysMatrixAndDisabledLinks)
{
    rm::test::TwoSliders robot;
    addBox(robot.a, V(10, 10, 10));
    addBox(robot.b, V(10, 10, 10), translation(5, 0, 0));
    const rm::State state = robot.at(0, 0);
    rm::BulletCollisionChecker bullet(robot.world);
    rm::FclCollisionChecker fcl(robot.world);
    auto expectBoth = [&](const rm::AllowedCollisionMatrix& matrix, const rm::State& s, bool collides,
                          const char* step) {
        EXPECT_EQ(bullet.collide(s, matrix, {}).collision, collides) << "Bullet: " << step;
        EXPECT_EQ(fcl.collide(s, matrix, {}).collision, collides) << "FCL: " << step;
    };

    rm::AllowedCollisionMatrix matrix(&robot.world);
    expectBoth(matrix, state, true, "checked pair");
    matrix.setEnabled(robot.a, robot.b, false);
    expectBoth(matrix, state, false, "pair allowed in place");
    const rm::AllowedCollisionMatrix allowed = matrix;
    matrix.setLinkEnabled(robot.b, true);
    expectBoth(matrix, state, true, "link checked again in place");
    expectBoth(allowed, state, false, "copy taken while allowed");
    expectBoth(matrix, state, true, "back to the edited matrix");

    rm::State disabled = state;
    disabled.setLinkDisabled(robot.a, true);
    expectBoth(matrix, disabled, false, "link disabled in the state");
    expectBoth(matrix, state, true, "state without disabled links");

    std::optional<rm::AllowedCollisionMatrix> slot;
    slot.emplace(&robot.world);
    expectBoth(*slot, state, true, "fresh matrix");
    slot.emplace(&robot.world);
    slot->disableAll();
    expectBoth(*slot, state, false, "new matrix at the same address");
}

// Asked which links touch, each checker names every touching pair of links
// once, however many bodies and triangles of the two touch, and goes on to
// the pairs after it.
TEST(CheckerAgreementTest, firstContactPerLinkPairNamesEachTouchingPairOnce)
{
    rm::test::TwoSliders robot;
    rm::Link* c = rm::test::addLink(robot.world, "c");
    rm::test::addJoint<rm::PrismaticJoint>(robot.world, "jc", robot.world.rootLink, c)->axis = V::UnitX();
    // a and b overlap with two bodies each, b and c with one, a and c not at all.
    addBox(robot.a, V(10, 10, 10));
    addShape(robot.a, std::make_unique<rm::Mesh>(rm::test::boxMesh(V(20, 20, 20))));
    addShape(robot.b, std::make_unique<rm::Mesh>(rm::test::boxMesh(V(20, 20, 20))), translation(5, 0, 0));
    addBox(robot.b, V(10, 10, 10), translation(5, 0, 0));
    addBox(c, V(10, 10, 10), translation(18, 0, 0));
    rm::State state(&robot.world);
    state.setPositions(Eigen::Vector3d::Zero());
    const rm::AllowedCollisionMatrix matrix(&robot.world);

    using Pair = std::pair<std::string, std::string>;
    const auto pairsOf = [](const rm::CollisionResult& result) {
        std::multiset<Pair> pairs;
        for (const rm::Contact& contact : result.contacts)
            pairs.insert(std::minmax(contact.link1->name, contact.link2->name));
        return pairs;
    };
    rm::CollisionRequest every;
    every.contacts = true;
    rm::CollisionRequest first = every;
    first.firstContactPerLinkPair = true;
    rm::BulletCollisionChecker bullet(robot.world);
    rm::FclCollisionChecker fcl(robot.world);
    const std::multiset<Pair> touching{{"a", "b"}, {"b", "c"}};
    for (const auto& [name, collide] :
         std::vector<std::pair<const char*, std::function<rm::CollisionResult(const rm::CollisionRequest&)>>>{
             {"Bullet", [&](const rm::CollisionRequest& r) { return bullet.collide(state, matrix, r); }},
             {"FCL", [&](const rm::CollisionRequest& r) { return fcl.collide(state, matrix, r); }}}) {
        SCOPED_TRACE(name);
        const rm::CollisionResult all = collide(every);
        const std::multiset<Pair> listed = pairsOf(all);
        EXPECT_GT(listed.count({"a", "b"}), 1u);
        EXPECT_EQ(std::set<Pair>(listed.begin(), listed.end()), std::set<Pair>(touching.begin(), touching.end()));
        const rm::CollisionResult once = collide(first);
        EXPECT_TRUE(once.collision);
        EXPECT_EQ(pairsOf(once), touching);
    }
}

TEST(CheckerAgreementTest, disjointTrianglesKeepTheirTrueDistance)
{
    rm::test::TwoSliders robot;
    addShape(robot.a, std::make_unique<rm::Mesh>(rm::test::triangleMesh({{V(0, 0, 0), V(100, 0, 0), V(0, 100, 0)}})));
    addShape(robot.b,
             std::make_unique<rm::Mesh>(rm::test::triangleMesh({{V(10, 10, -40), V(10, 200, 20), V(200, 10, 20)}})));
    rm::FclCollisionChecker fcl(robot.world);
    const rm::AllowedCollisionMatrix acm(&robot.world);
    EXPECT_NEAR(fcl.distance(robot.at(0, 0), acm, {}).distance, 13.4559, 1e-4);
}

// A mesh read with a mirroring scale must still face outwards: padding grows
// it instead of shrinking it.
TEST(CheckerAgreementTest, mirroredMeshGrowsWhenPadded)
{
    rm::test::TwoSliders robot;
    auto mirrored = std::make_unique<rm::Mesh>(rm::test::boxMesh(V(10, 10, 10)));
    mirrored->scale(V(1, -1, 1));
    addShape(robot.a, std::move(mirrored));
    addBox(robot.b, V(10, 10, 10));
    const rm::State state = robot.at(0, 11); // a gap of 1
    EXPECT_FALSE(collideWithBoth(robot.world, state).bullet);
    EXPECT_FALSE(collideWithBoth(robot.world, state).fcl);

    rm::CollisionRequest padded;
    padded.padding[robot.a] = 3.0;
    const Verdicts verdicts = collideWithBoth(robot.world, state, padded);
    EXPECT_TRUE(verdicts.bullet);
    EXPECT_TRUE(verdicts.fcl);
}

// ---------------------------------------------------------------------------
// One touching rule: a pair collides when its bodies come closer than
// rm::touchingDistance, whatever the pair's kinds, on both checkers. The
// largest gap still counted used to range from 0 to the allowance.

// A body whose extreme points along x lie at x = -extent and x = +extent, at
// y = 0 and z = 0, where they face the other body's.
struct Kind
{
    const char* name;
    std::function<std::unique_ptr<rm::Shape>()> make;
    double extent;
    // Where the shape's origin sits so that its extreme points are at z = 0.
    double height = 0.0;
};

const std::vector<Kind>& kinds()
{
    static const std::vector<Kind> list = {
        {"box", [] { return std::make_unique<rm::Box>(V(20, 30, 40)); }, 10.0},
        {"sphere", [] { return std::make_unique<rm::Sphere>(8.0); }, 8.0},
        {"cylinder", [] { return std::make_unique<rm::Cylinder>(30.0, 6.0); }, 6.0},
        {"capsule", [] { return std::make_unique<rm::Capsule>(20.0, 5.0); }, 5.0},
        // Its base's rim faces the other body.
        {"cone", [] { return std::make_unique<rm::Cone>(24.0, 7.0); }, 7.0, 12.0},
        {"mesh", [] { return std::make_unique<rm::Mesh>(rm::test::boxMesh(V(16, 25, 35))); }, 8.0},
        {"triangle",
         [] {
             return std::make_unique<rm::Mesh>(rm::test::triangleMesh({{V(0, -20, -20), V(0, 20, -20), V(0, 0, 25)}}));
         },
         0.0},
    };
    return list;
}

Verdicts collideAtGap(const Kind& left, const Kind& right, double gap, const Eigen::Isometry3d& placement)
{
    rm::test::TwoSliders robot;
    addShape(robot.a, left.make(), placement * translation(-left.extent, 0, left.height));
    addShape(robot.b, right.make(), placement * translation(gap + right.extent, 0, right.height));
    return collideWithBoth(robot.world, robot.at(0, 0));
}

TEST(CheckerAgreementTest, everyPairKindCollidesExactlyBelowTheTouchingDistance)
{
    Eigen::Isometry3d turned = Eigen::Isometry3d::Identity();
    turned.linear() = Eigen::AngleAxisd(0.7, V(1, 2, 3).normalized()).toRotationMatrix();
    turned.translation() = V(700, -300, 450);
    const double t = rm::touchingDistance;
    for (const Eigen::Isometry3d& placement : {Eigen::Isometry3d(Eigen::Isometry3d::Identity()), turned}) {
        for (std::size_t i = 0; i < kinds().size(); ++i) {
            for (std::size_t j = i; j < kinds().size(); ++j) {
                for (const double factor : {0.5, 0.99, 1.01, 2.0}) {
                    const Verdicts verdicts = collideAtGap(kinds()[i], kinds()[j], factor * t, placement);
                    const bool expected = factor < 1.0;
                    EXPECT_EQ(verdicts.bullet, expected)
                        << "Bullet: " << kinds()[i].name << " and " << kinds()[j].name << " " << factor << " x apart";
                    EXPECT_EQ(verdicts.fcl, expected)
                        << "FCL: " << kinds()[i].name << " and " << kinds()[j].name << " " << factor << " x apart";
                }
            }
        }
    }
}

Eigen::Isometry3d randomPose(std::mt19937& engine)
{
    std::normal_distribution<double> normal;
    std::uniform_real_distribution<double> coordinate(-1000.0, 1000.0);
    Eigen::Isometry3d pose = Eigen::Isometry3d::Identity();
    pose.linear() = Eigen::Quaterniond(normal(engine), normal(engine), normal(engine), normal(engine))
                        .normalized()
                        .toRotationMatrix();
    pose.translation() = V(coordinate(engine), coordinate(engine), coordinate(engine));
    return pose;
}

// Baxter's finger boxes (10 x 50 x 17) lie face on face, 2.9e-7 apart: FCL
// said contact, Bullet none (its box detector offers no point at a positive
// separation, so rounding decided).
TEST(CheckerAgreementTest, fingerBoxesFaceOnFaceTouchAtEveryPose)
{
    std::mt19937 engine(25);
    for (int i = 0; i < 25; ++i) {
        const Eigen::Isometry3d pose = randomPose(engine);
        for (const auto& [gap, touching] : {std::pair{2.9e-7, true}, std::pair{2e-4, false}}) {
            rm::test::TwoSliders robot;
            addBox(robot.a, V(10, 50, 17), pose);
            addBox(robot.b, V(10, 50, 17), pose * translation(10 + gap, 3, -2));
            const Verdicts verdicts = collideWithBoth(robot.world, robot.at(0, 0));
            EXPECT_EQ(verdicts.bullet, touching) << "Bullet, pose " << i << ", gap " << gap;
            EXPECT_EQ(verdicts.fcl, touching) << "FCL, pose " << i << ", gap " << gap;
        }
    }
}

// Finger meshes with coplanar facets a little apart in their plane: the
// Bullet checker reported contact between meshes 0.002 to 0.07 apart, when
// rounding noise made the facets look as if they crossed.
TEST(CheckerAgreementTest, coplanarFacetsApartInTheirPlaneDoNotTouch)
{
    std::mt19937 engine(300);
    for (int i = 0; i < 300; ++i) {
        const Eigen::Isometry3d pose = randomPose(engine);
        const double gap = i % 2 ? 0.05 : 0.002;
        rm::test::TwoSliders robot;
        // Facing edges parallel and slanted in the meshes' plane, so that the
        // triangles' boxes overlap; each mesh flat in its own frame, the pose
        // in the bodies' origins.
        const Eigen::Matrix3d slant = Eigen::AngleAxisd(0.5, V::UnitZ()).toRotationMatrix();
        addShape(robot.a,
                 std::make_unique<rm::Mesh>(
                     rm::test::triangleMesh({{slant * V(0, 0, 0), slant * V(20, 0, 0), slant * V(20, 15, 0)}})),
                 pose);
        addShape(robot.b,
                 std::make_unique<rm::Mesh>(rm::test::triangleMesh(
                     {{slant * V(20 + gap, 0, 0), slant * V(40, 0, 0), slant * V(20 + gap, 15, 0)}})),
                 pose);
        const Verdicts verdicts = collideWithBoth(robot.world, robot.at(0, 0));
        EXPECT_FALSE(verdicts.bullet) << "pose " << i;
        EXPECT_FALSE(verdicts.fcl) << "pose " << i;
    }
}

// The Panda as a user loads it (millimetres, meshes, the SRDF's disabled
// pairs): both checkers agree on every one of a set of random states.
TEST(CheckerAgreementTest, checkersAgreeOnThePandasRandomStates)
{
    const std::string dir = RIGWRIGHT_TESTDATA_DIR "/example-robot-data/robots/panda_description";
    rm::UrdfOptions options;
    options.loadVisuals = false;
    options.lengthScale = 1000.0;
    options.scaleMeshes = true;
    options.resourceLocator = rm::PackageResourceLocator({RIGWRIGHT_TESTDATA_DIR});
    const auto world = rm::loadUrdf(dir + "/urdf/panda.urdf", options);
    rm::PlanningContext context(world.get());
    rm::loadSrdf(dir + "/srdf/panda.srdf", *world, context, false);

    rm::BulletCollisionChecker bullet(*world);
    rm::FclCollisionChecker fcl(*world);
    std::mt19937 engine(2024);
    int colliding = 0;
    const int count = 300;
    for (int i = 0; i < count; ++i) {
        rm::State state(world.get());
        state.setToRandomPositions(engine);
        const bool b = bullet.collide(state, context.collisionMatrix, {}).collision;
        const bool f = fcl.collide(state, context.collisionMatrix, {}).collision;
        EXPECT_EQ(b, f) << "state " << i;
        colliding += f ? 1 : 0;
    }
    EXPECT_GT(colliding, 0);
    EXPECT_LT(colliding, count);
}

} // namespace
