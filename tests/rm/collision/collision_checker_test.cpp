/*
 * Checks the front collision checker on two unit boxes, a and b, placed by the two arguments of
 * at(). The first tests cover the answers and the timing entry; the later ones cover the cache
 * behind the front. That cache gains an entry on a thread's first query, is emptied by
 * clearCache(), is rebuilt when links are added, and stays empty when a build throws. The last
 * test runs queries on four threads while another thread clears the cache over and over.
 */
#include "rm/collision/collision_checker.h"

#include "rm/collision/allowed_collision_matrix.h"
#include "rm/geometry/octree.h"
#include "rm/model/state.h"
#include "rm/util/profiler.h"
#include "test_robots.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using rm::test::addBox;
using rm::test::addShape;

// gtest constructs a new fixture for each test, so a test may add bodies or links to its robot
// without affecting the others.
class CollisionCheckerTest : public ::testing::Test
{
protected:
    rm::test::TwoSliders robot;

    CollisionCheckerTest()
    {
        // Each box reaches 0.5 from its centre, so a and b overlap while their positions differ by
        // less than 0.5 + 0.5 = 1.
        addBox(robot.a, Eigen::Vector3d(1, 1, 1));
        addBox(robot.b, Eigen::Vector3d(1, 1, 1));
    }

    rm::State at(double xa, double xb) const { return robot.at(xa, xb); }
};

TEST_F(CollisionCheckerTest, twoArgumentFormAnswersLikeADefaultRequest)
{
    rm::CollisionChecker checker(robot.world);
    const rm::AllowedCollisionMatrix acm(&robot.world);
    // The first two positions overlap and the last two are apart, with 0.99 just inside the limit
    // of 1.
    for (double xb : {0.5, 0.99, 1.5, 3.0})
        EXPECT_EQ(checker.collide(at(0, xb), acm), checker.collide(at(0, xb), acm, rm::CollisionRequest()).collision)
            << xb;
    // Equality alone would also hold if both forms gave the same wrong answer, so these two lines
    // pin the answer itself.
    EXPECT_TRUE(checker.collide(at(0, 0.5), acm));
    EXPECT_FALSE(checker.collide(at(0, 1.5), acm));
}

TEST_F(CollisionCheckerTest, queriesAreTimedUnderTheFrontName)
{
    rm::CollisionChecker checker(robot.world);
    const rm::AllowedCollisionMatrix acm(&robot.world);
    // The profiler is one instance for the whole process and other tests add to the same count, so
    // only the difference is compared.
    const auto before = rm::Profiler::instance().timing("rm::CollisionChecker::collide").count;
    checker.collide(at(0, 0.5), acm);
    EXPECT_EQ(rm::Profiler::instance().timing("rm::CollisionChecker::collide").count, before + 1);
}

TEST_F(CollisionCheckerTest, eachThreadGetsItsOwnCheckerUntilTheCacheIsCleared)
{
    rm::CollisionChecker checker(robot.world);
    const rm::AllowedCollisionMatrix acm(&robot.world);
    EXPECT_EQ(checker.cacheSize(), 0u);
    checker.collide(at(0, 0.5), acm);
    EXPECT_EQ(checker.cacheSize(), 1u);
    checker.collide(at(0, 0.5), acm);
    EXPECT_EQ(checker.cacheSize(), 1u);
    // Joining first makes the size check wait for the query. The entry made by this thread is
    // still counted after the thread has ended.
    std::thread([&] { EXPECT_TRUE(checker.collide(at(0, 0.5), acm)); }).join();
    EXPECT_EQ(checker.cacheSize(), 2u);
    checker.clearCache();
    EXPECT_EQ(checker.cacheSize(), 0u);
    EXPECT_TRUE(checker.collide(at(0, 0.5), acm));
    EXPECT_EQ(checker.cacheSize(), 1u);
}

TEST_F(CollisionCheckerTest, bodiesAddedLaterAreSeenOnlyAfterClearingTheCache)
{
    rm::CollisionChecker checker(robot.world);
    const rm::AllowedCollisionMatrix acm(&robot.world);
    EXPECT_FALSE(checker.collide(at(0, 3), acm));
    // The new box sits 3 behind b's origin, so with b at 3 it lands at 3 - 3 = 0, right on a's
    // box.
    addBox(robot.b, Eigen::Vector3d(1, 1, 1), rm::test::translation(-3, 0, 0));
    // The checker cached by the first query still holds b with one box. A new body on an existing
    // link does not trigger a rebuild, unlike a new link.
    EXPECT_FALSE(checker.collide(at(0, 3), acm));
    checker.clearCache();
    EXPECT_TRUE(checker.collide(at(0, 3), acm));
}

// Links added to the robot change its structure: the next query rebuilds the
// cached checkers by itself rather than mirror the robot as it was.
TEST_F(CollisionCheckerTest, linksAddedLaterAreSeenWithoutClearingTheCache)
{
    rm::CollisionChecker checker(robot.world);
    const rm::AllowedCollisionMatrix acm(&robot.world);
    EXPECT_FALSE(checker.collide(at(5, 0), acm));
    rm::Link* post = rm::test::addLink(robot.world, "post");
    rm::test::addJoint<rm::FixedJoint>(robot.world, "post_joint", robot.world.rootLink, post,
                                       rm::test::translation(5, 0, 0));
    addBox(post, Eigen::Vector3d(1, 1, 1));
    // The first matrix was built before the post existed, so queries on the grown robot get one
    // built from the world as it is now.
    const rm::AllowedCollisionMatrix grown(&robot.world);
    // The post stands at x = 5, exactly where a is placed. The fixed joint adds no position, so
    // at() still takes two values.
    EXPECT_TRUE(checker.collide(at(5, 0), grown));
    EXPECT_TRUE(checker.collide(at(0, 0.5), grown));
}

TEST_F(CollisionCheckerTest, failedBuildCachesNothingAndIsRetried)
{
    rm::PointCloud cloud;
    cloud.push_back(rm::PointXYZRGBNormal(0, 0, 0));
    // This shape makes the build fail. The throw is expected from the query, not from the
    // constructor, because the checker is built on first use.
    addShape(robot.a, std::make_unique<rm::OcTree>(cloud, 0.1));
    rm::CollisionChecker checker(robot.world);
    const rm::AllowedCollisionMatrix acm(&robot.world);
    EXPECT_THROW(checker.collide(at(0, 0.5), acm), std::runtime_error);
    EXPECT_EQ(checker.cacheSize(), 0u);
    // The octree was added last, so this removes it and leaves the fixture's box. The same front
    // must then build and answer normally.
    robot.a->collisions.pop_back();
    EXPECT_TRUE(checker.collide(at(0, 0.5), acm));
}

TEST_F(CollisionCheckerTest, robotWithoutBodiesNeverCollides)
{
    rm::test::TwoSliders bare;
    rm::CollisionChecker checker(bare.world);
    const rm::AllowedCollisionMatrix acm(&bare.world);
    rm::CollisionRequest request;
    // Contacts are requested so that the empty list below is an answer, not just the result of not
    // asking.
    request.contacts = true;
    rm::State state(&bare.world);
    const auto result = checker.collide(state, acm, request);
    EXPECT_FALSE(result.collision);
    EXPECT_TRUE(result.contacts.empty());
}

// Many threads query while another keeps clearing the cache: no query may use a
// freed Bullet world, and every answer stays right. Meant to be run under the
// address and thread sanitizers too.
TEST_F(CollisionCheckerTest, concurrentQueriesSurviveClearCache)
{
    rm::CollisionChecker checker(robot.world);
    const rm::AllowedCollisionMatrix acm(&robot.world);
    constexpr int threads = 4;
    constexpr int queriesPerThread = 300;
    std::atomic<int> running{threads};
    // Workers only count their misses here; the main thread asserts once, after all of them have
    // been joined.
    std::atomic<int> wrong{0};
    std::atomic<int> clears{0};

    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            rm::CollisionRequest request;
            request.contacts = (t % 2) == 1;
            if (t == 3)
                request.padding[robot.a] = 0.3;
            // Every worker starts after a clear and sees another one half way,
            // so clears always fall between queries, however threads are scheduled.
            while (clears.load() == 0)
                std::this_thread::yield();
            for (int i = 0; i < queriesPerThread; ++i) {
                if (i == queriesPerThread / 2) {
                    const int seen = clears.load();
                    while (clears.load() == seen)
                        std::this_thread::yield();
                }
                const double xb = (i % 4) * 0.75; // 0, 0.75, 1.5, 2.25
                // Both limits lie between 0.75 and 1.5, so for each worker the first two positions
                // must collide and the last two must not.
                const bool expected = xb < (t == 3 ? 1.15 : 1.0);
                if (checker.collide(at(0, xb), acm, request).collision != expected)
                    ++wrong;
            }
            // The clearer runs until this count reaches zero. It must not stop earlier, since a
            // worker waiting for another clear would then spin forever.
            --running;
        });
    }
    std::thread clearer([&] {
        while (running.load() > 0) {
            checker.clearCache();
            // Counted after clearCache() returns, so a worker that sees the number move knows that
            // a whole clear has finished.
            ++clears;
            std::this_thread::yield();
        }
    });
    for (auto& w : workers)
        w.join();
    clearer.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_GT(clears.load(), 0);
}

} // namespace
