/*
 * Runs analyseCollisions on a small hand-built cell and on two robot descriptions, and checks
 * which link pairs it proposes, with which reasons and which fraction of colliding samples. The
 * hand-built cell has a geometry whose outcome is known without sampling, so its tests can state
 * exact fractions. The robot tests switch rm's deterministic mode on before sampling and off again
 * before they compare, once between thread counts and once against recorded counts. In the
 * hand-built cell a pair is looked up in either order, while the thread comparison also demands
 * the same order of results.
 */
#include "validation/collision_analysis.h"

#include "editor/cell/description_worlds.h"
#include "editor/cell/tree_builders.h"

#include "cell/link.h"
#include "cell/tree_queries.h"

#include "rm/geometry/shapes.h"
#include "rm/util/random.h"
#include "rm/util/termination_condition.h"
#include "concurrent/computation_pool.h"

#include <gtest/gtest.h>

#include <QThreadPool>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace editor {
namespace {

namespace at = urdf::testing;

using AnalysisReasons = std::vector<DisableCollisionResult::Reason>;

// Boxes at the origin: base, plate fixed under base and tip fixed under plate
// (one rigid group of three), a slider on a prismatic joint under base whose
// box always overlaps the post's (fixed under base, beside the group).
struct AnalysisCell
{
    AnalysisCell()
    {
        base = at::add<urdf::Link>(&world, "base");
        plate = at::add<urdf::Link>(at::addJoint(base, "plate_joint"), "plate");
        tip = at::add<urdf::Link>(at::addJoint(plate, "tip_joint"), "tip");
        post = at::add<urdf::Link>(at::addJoint(base, "post_joint"), "post");
        // The one joint here that is given a type. The others take addJoint's default, which the
        // expected FixedTogether reasons need to be a fixed joint.
        slider = at::add<urdf::Link>(at::addJoint(base, "slider_joint", urdf::JointType::Prismatic), "slider");
        // These three boxes coincide completely, yet the tests expect NeverCollided for their
        // pairs: overlap inside a rigid group must not count as a collision.
        for (urdf::Link* link : {base, plate, tip})
            box(link, Eigen::Vector3d::Zero());
        // The slider moves along its axis by at most 2 pi: its box never leaves the post's.
        box(post, Eigen::Vector3d(100.0, 0.0, 0.0));
        // With 10 as the edge length, a shift of 2 pi, about 6.28, still leaves an overlap of
        // about 3.72. The distance of 100 keeps both boxes clear of the group at the origin, so
        // slider and post are the one pair that can collide.
        box(slider, Eigen::Vector3d(100.0, 0.0, 0.0));
    }

    static void box(urdf::Link* link, const Eigen::Vector3d& where)
    {
        at::addBody(link, urdf::Body::Collision, std::make_unique<rm::Box>(Eigen::Vector3d(10.0, 10.0, 10.0)),
                    Eigen::Isometry3d(Eigen::Translation3d(where)));
    }

    // The result for the pair in either order, or null.
    static const DisableCollisionResult* find(const std::vector<DisableCollisionResult>& results, const urdf::Link* a,
                                              const urdf::Link* b)
    {
        // The returned pointer points into the caller's vector, so it may be dereferenced only
        // while that vector lives.
        for (const DisableCollisionResult& result : results) {
            if ((result.link == a && result.collidedWith == b) || (result.link == b && result.collidedWith == a))
                return &result;
        }
        return nullptr;
    }

    // Holds the tree by value. The pointers below refer to links added under it and are valid only
    // as long as this cell.
    urdf::World world{"cell"};
    urdf::Link* base = nullptr;
    urdf::Link* plate = nullptr;
    urdf::Link* tip = nullptr;
    urdf::Link* post = nullptr;
    urdf::Link* slider = nullptr;
};

// Each case gets its own cell. Reasons are compared as vectors, so their order counts as well as
// their content.
TEST(CollisionAnalysis, reasonsAndFractionsFollowTheOptions)
{
    using R = DisableCollisionResult;
    struct AnalysisCase
    {
        const char* name;
        std::uint64_t samples;
        // The threshold has to be exceeded, not just reached: a fraction of 1.0 is proposed at a
        // threshold of 0.0 but not at 1.0.
        double collideFraction;
        // Expected reasons of plate-tip, base-tip and slider-post; empty: not proposed.
        AnalysisReasons plateTip, baseTip, sliderPost;
        // Read only when the pair is proposed, so the value in the last case is not compared.
        double sliderPostFraction;
    };
    // Without samples the overlapping slider and post count as never collided, and their fraction
    // is 0.0 instead of the result of 0 / 0. The fixed pairs keep the same reasons in all cases,
    // as these come from the tree and not from sampling.
    const AnalysisCase cases[] = {
        {"no samples",
         0,
         0.0,
         {R::NeverCollided, R::FixedTogether, R::Adjacent},
         {R::NeverCollided, R::FixedTogether},
         {R::NeverCollided},
         0.0},
        {"every collision over a zero threshold",
         30,
         0.0,
         {R::NeverCollided, R::FixedTogether, R::Adjacent},
         {R::NeverCollided, R::FixedTogether},
         {R::OverThreshold},
         1.0},
        {"nothing over a threshold of one",
         30,
         1.0,
         {R::NeverCollided, R::FixedTogether, R::Adjacent},
         {R::NeverCollided, R::FixedTogether},
         {},
         1.0},
    };
    for (const AnalysisCase& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        AnalysisCell cell;
        CollisionAnalysisOptions options;
        options.samples = testCase.samples;
        options.collideFraction = testCase.collideFraction;
        const std::vector<DisableCollisionResult> results = analyseCollisions(cell.world, options);
        // A pair that is not proposed yields an empty list, matching {} in the table. This is
        // unambiguous because the loop below requires every proposed pair to have a reason.
        const auto reasonsOf = [&](const urdf::Link* a, const urdf::Link* b) {
            const DisableCollisionResult* result = AnalysisCell::find(results, a, b);
            return result ? result->reasons : AnalysisReasons{};
        };
        EXPECT_EQ(reasonsOf(cell.plate, cell.tip), testCase.plateTip);
        EXPECT_EQ(reasonsOf(cell.base, cell.tip), testCase.baseTip);
        // Base and plate are joined directly by a fixed joint, just like plate and tip, so the
        // same expectation serves both.
        EXPECT_EQ(reasonsOf(cell.base, cell.plate), testCase.plateTip);
        EXPECT_EQ(reasonsOf(cell.slider, cell.post), testCase.sliderPost);
        // Exact comparison is fine here: the fraction is 30 / 30 or 0.
        if (const DisableCollisionResult* result = AnalysisCell::find(results, cell.slider, cell.post)) {
            EXPECT_EQ(result->fraction, testCase.sliderPostFraction);
            EXPECT_EQ(result->link->uuid(), result->linkId);
        }
        for (const DisableCollisionResult& result : results) {
            EXPECT_NE(result.link, result.collidedWith);
            EXPECT_FALSE(result.reasons.empty());
        }
    }
}

TEST(CollisionAnalysis, pairsTheCellDisablesComeBackOnlyFromScratch)
{
    AnalysisCell cell;
    cell.slider->disableCollision(cell.post);
    CollisionAnalysisOptions options;
    options.samples = 20;
    options.collideFraction = 0.0;
    // The vector is a temporary, so the pointer from find dangles after this statement; it is only
    // compared with null. With a zero threshold the pair would be proposed if the cell did not
    // already disable it.
    EXPECT_EQ(AnalysisCell::find(analyseCollisions(cell.world, options), cell.slider, cell.post), nullptr);
    options.startFromScratch = true;
    const std::vector<DisableCollisionResult> results = analyseCollisions(cell.world, options);
    const DisableCollisionResult* pair = AnalysisCell::find(results, cell.slider, cell.post);
    ASSERT_NE(pair, nullptr);
    // All 20 samples collide, although the pair is disabled in the cell: from scratch, it is
    // sampled like any other.
    EXPECT_EQ(pair->fraction, 1.0);

    // Applied straight into the links, from scratch, the proposals replace the cell's pairs.
    analyseAndApplyCollisions(cell.world, options);
    // This pair was disabled beforehand and has to be among the proposals to stay so. Base and tip
    // below were not, which shows that the proposals really reach the links.
    EXPECT_TRUE(cell.slider->isCollisionDisabled(cell.post));
    EXPECT_TRUE(cell.base->isCollisionDisabled(cell.tip));
}

TEST(CollisionAnalysis, aFiredTerminationGivesNothing)
{
    AnalysisCell cell;
    CollisionAnalysisOptions options;
    options.samples = 5;
    rm::TerminationCondition stop;
    // Fired before the analysis starts. Even the fixed pairs, which need no samples, must then be
    // left out.
    stop.terminate();
    EXPECT_TRUE(analyseCollisions(cell.world, options, &stop).empty());
    EXPECT_EQ(reasonText(DisableCollisionResult::Adjacent), "Links are adjacent");
    EXPECT_EQ(reasonText(static_cast<DisableCollisionResult::Reason>(7)), "Invalid Reason");
}

TEST(CollisionAnalysis, deterministicRunsAgreeForAnyNumberOfThreads)
{
    const auto panda =
        at::loadWorld(at::pandaUrdf, at::pandaSrdf, at::descriptionOptions(rm::UrdfConventions::Ros, 1000));
    CollisionAnalysisOptions options;
    options.samples = 2500;
    options.collideFraction = 0.0;
    options.startFromScratch = true;
    rm::setDeterministic(true);
    QThreadPool* pool = tamsor::computationPool();
    // The pool is shared, so its thread count is saved here and put back. This happens before the
    // first ASSERT, which would leave the test and skip the restoring.
    const int threads = pool->maxThreadCount();
    pool->setMaxThreadCount(1);
    const std::vector<DisableCollisionResult> single = analyseCollisions(*panda, options);
    pool->setMaxThreadCount(4);
    const std::vector<DisableCollisionResult> several = analyseCollisions(*panda, options);
    pool->setMaxThreadCount(threads);
    rm::setDeterministic(false);

    // An ASSERT, because the loop indexes both vectors with the same i.
    ASSERT_EQ(single.size(), several.size());
    bool anyCollision = false;
    for (std::size_t i = 0; i < single.size(); ++i) {
        EXPECT_EQ(single[i].link, several[i].link);
        EXPECT_EQ(single[i].collidedWith, several[i].collidedWith);
        // Compared bit for bit: the same samples must be counted whatever the number of threads.
        EXPECT_EQ(single[i].fraction, several[i].fraction);
        EXPECT_EQ(single[i].reasons, several[i].reasons);
        anyCollision = anyCollision || single[i].fraction > 0.0;
    }
    // Without a single collision all fractions would be 0 and the agreement above would prove
    // little.
    EXPECT_TRUE(anyCollision);
}

// Pairs of one run as they were counted when every query listed every
// contact: the names (after the robot's prefix), the number of samples with a
// collision and the reasons, N never collided, F fixed together, A adjacent,
// O over the threshold. Every other pair never collided.
struct RecordedPair
{
    const char* a;
    const char* b;
    std::uint32_t count;
    // Letters in the order in which the analysis lists its reasons, since they are compared as one
    // string.
    const char* reasons;
};

struct RecordedRun
{
    const char* robot;
    // The unique_ptr makes this type move-only, so the runs are kept in a plain array and visited
    // by reference.
    std::unique_ptr<urdf::World> world;
    const char* prefix;
    // Number of all proposed pairs, recorded or not. At a zero threshold each pair either never
    // collided or is over it, so all are proposed: 13 Panda links give 13 * 12 / 2 = 78, 10 UR5
    // links give 45.
    std::size_t pairs;
    std::vector<RecordedPair> recorded;
};

TEST(CollisionAnalysis, theClassificationOfThePandaAndTheUr5IsTheOneRecorded)
{
    const rm::UrdfOptions ros = at::descriptionOptions(rm::UrdfConventions::Ros, 1000);
    RecordedRun runs[] = {
        {"Panda",
         at::loadWorld(at::pandaUrdf, at::pandaSrdf, ros),
         "panda_",
         78,
         {{"link4", "link3", 0, "NA"},       {"link4", "link5", 0, "NA"},
          {"link0", "hand", 30, "O"},        {"link0", "link6", 22, "O"},
          {"link0", "link7", 21, "O"},       {"link0", "rightfinger", 5, "O"},
          {"link0", "link1", 0, "NA"},       {"link0", "leftfinger", 9, "O"},
          {"link0", "link5", 18, "O"},       {"hand", "link2", 16, "O"},
          {"hand", "link7", 0, "NF"},        {"hand", "rightfinger", 0, "NA"},
          {"hand", "link8", 0, "NFA"},       {"hand", "link1", 30, "O"},
          {"hand", "hand_tcp", 0, "NFA"},    {"hand", "leftfinger", 0, "NA"},
          {"hand", "link5", 171, "O"},       {"link6", "link7", 0, "NA"},
          {"link6", "link1", 18, "O"},       {"link6", "link5", 0, "NA"},
          {"link2", "link3", 0, "NA"},       {"link2", "link7", 3, "O"},
          {"link2", "rightfinger", 9, "O"},  {"link2", "link1", 0, "NA"},
          {"link2", "leftfinger", 10, "O"},  {"link2", "link5", 10, "O"},
          {"link7", "link8", 0, "NFA"},      {"link7", "link1", 12, "O"},
          {"link7", "hand_tcp", 0, "NF"},    {"link7", "link5", 164, "O"},
          {"rightfinger", "link1", 12, "O"}, {"rightfinger", "leftfinger", 1, "O"},
          {"rightfinger", "link5", 20, "O"}, {"link8", "hand_tcp", 0, "NF"},
          {"link1", "leftfinger", 7, "O"},   {"link1", "link5", 20, "O"},
          {"leftfinger", "link5", 11, "O"}}},
        // The description's own "world" link is the cell's root, which no pair includes.
        {"UR5",
         at::loadWorld(at::ur5Urdf, at::ur5Srdf, ros),
         "",
         45,
         {{"wrist_3_link", "wrist_2_link", 0, "NA"},
          {"wrist_3_link", "base_link", 26, "O"},
          {"wrist_3_link", "upper_arm_link", 139, "O"},
          {"wrist_3_link", "ee_link", 0, "NFA"},
          {"wrist_3_link", "tool0", 0, "NFA"},
          {"wrist_3_link", "shoulder_link", 55, "O"},
          {"wrist_3_link", "forearm_link", 204, "O"},
          {"wrist_2_link", "base_link", 39, "O"},
          {"wrist_2_link", "upper_arm_link", 207, "O"},
          {"wrist_2_link", "wrist_1_link", 0, "NA"},
          {"wrist_2_link", "shoulder_link", 96, "O"},
          {"wrist_2_link", "forearm_link", 126, "O"},
          {"base_link", "upper_arm_link", 104, "O"},
          {"base_link", "ee_link", 4, "O"},
          {"base_link", "base", 0, "NFA"},
          {"base_link", "wrist_1_link", 47, "O"},
          {"base_link", "shoulder_link", 0, "NA"},
          {"base_link", "forearm_link", 108, "O"},
          {"upper_arm_link", "ee_link", 28, "O"},
          {"upper_arm_link", "wrist_1_link", 231, "O"},
          {"upper_arm_link", "shoulder_link", 0, "NA"},
          {"upper_arm_link", "forearm_link", 0, "NA"},
          {"ee_link", "tool0", 0, "NF"},
          {"ee_link", "shoulder_link", 16, "O"},
          {"ee_link", "forearm_link", 47, "O"},
          {"wrist_1_link", "shoulder_link", 181, "O"},
          {"wrist_1_link", "forearm_link", 0, "NA"},
          {"shoulder_link", "forearm_link", 210, "O"}}},
    };
    // 2,600 samples: blocks of the run's engines and the pool's tasks, the last ones short.
    constexpr std::uint64_t samples = 2600;
    for (RecordedRun& run : runs) {
        SCOPED_TRACE(run.robot);
        CollisionAnalysisOptions options;
        options.samples = samples;
        options.collideFraction = 0.0;
        options.startFromScratch = true;
        rm::setDeterministic(true);
        const std::vector<DisableCollisionResult> results = analyseCollisions(*run.world, options);
        rm::setDeterministic(false);

        using Names = std::pair<std::string, std::string>;
        // Sorts the two names, so link4-link3 in the table and link3-link4 in a result give the
        // same key.
        const auto names = [](std::string a, std::string b) { return a < b ? Names{a, b} : Names{b, a}; };
        std::map<Names, std::pair<std::uint32_t, std::string>> expected;
        for (const RecordedPair& pair : run.recorded)
            expected[names(run.prefix + std::string(pair.a), run.prefix + std::string(pair.b))] = {pair.count,
                                                                                                   pair.reasons};
        EXPECT_EQ(results.size(), run.pairs);
        for (const DisableCollisionResult& result : results) {
            const Names pair = names(result.link->name(), result.collidedWith->name());
            std::string reasons;
            // The enum value is used as an index into the letters: 0 is N, 1 is F, 2 is A and 3 is
            // O. Renumbering the reasons breaks this.
            for (DisableCollisionResult::Reason reason : result.reasons)
                reasons += "NFAO"[reason];
            const auto found = expected.find(pair);
            // A pair missing from the table must have never collided, for that reason alone. For
            // the Panda these are 78 - 37 = 41 pairs.
            const std::pair<std::uint32_t, std::string> want =
                found == expected.end() ? std::pair<std::uint32_t, std::string>{0, "N"} : found->second;
            EXPECT_EQ(reasons, want.second) << pair.first << " - " << pair.second;
            // Both sides have to be the same division for exact equality; hand and link5 of the
            // Panda give 171 / 2600, about 0.0658.
            EXPECT_EQ(result.fraction, static_cast<double>(want.first) / static_cast<double>(samples))
                << pair.first << " - " << pair.second;
            // Each match is used up, so what remains after the loop was not proposed. A colliding
            // pair proposed twice fails too, as its second result is held against 0 and N.
            if (found != expected.end())
                expected.erase(found);
        }
        for (const auto& [pair, missing] : expected)
            ADD_FAILURE() << "not proposed: " << pair.first << " - " << pair.second;
    }
}

} // namespace
} // namespace editor
