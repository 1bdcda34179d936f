#include "validation/collision_analysis.h"

#include "editor/cell/description_worlds.h"
#include "editor/cell/tree_builders.h"

#include "cell/link.h"
#include "cell/tree_queries.h"

#include "rm/geometry/shapes.h"
#include "rm/util/random.h"
#include "rm/util/termination_condition.h"

#include <gtest/gtest.h>

#include <QThreadPool>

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
        slider = at::add<urdf::Link>(at::addJoint(base, "slider_joint", urdf::JointType::Prismatic), "slider");
        for (urdf::Link* link : {base, plate, tip})
            box(link, Eigen::Vector3d::Zero());
        // The slider moves along its axis by at most 2 pi: its box never leaves the post's.
        box(post, Eigen::Vector3d(100.0, 0.0, 0.0));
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
        for (const DisableCollisionResult& result : results) {
            if ((result.link == a && result.collidedWith == b) || (result.link == b && result.collidedWith == a))
                return &result;
        }
        return nullptr;
    }

    urdf::World world{"cell"};
    urdf::Link* base = nullptr;
    urdf::Link* plate = nullptr;
    urdf::Link* tip = nullptr;
    urdf::Link* post = nullptr;
    urdf::Link* slider = nullptr;
};

TEST(CollisionAnalysis, reasonsAndFractionsFollowTheOptions)
{
    using R = DisableCollisionResult;
    struct AnalysisCase
    {
        const char* name;
        std::uint64_t samples;
        double collideFraction;
        // Expected reasons of plate-tip, base-tip and slider-post; empty: not proposed.
        AnalysisReasons plateTip, baseTip, sliderPost;
        double sliderPostFraction;
    };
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
        const auto reasonsOf = [&](const urdf::Link* a, const urdf::Link* b) {
            const DisableCollisionResult* result = AnalysisCell::find(results, a, b);
            return result ? result->reasons : AnalysisReasons{};
        };
        EXPECT_EQ(reasonsOf(cell.plate, cell.tip), testCase.plateTip);
        EXPECT_EQ(reasonsOf(cell.base, cell.tip), testCase.baseTip);
        EXPECT_EQ(reasonsOf(cell.base, cell.plate), testCase.plateTip);
        EXPECT_EQ(reasonsOf(cell.slider, cell.post), testCase.sliderPost);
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
    EXPECT_EQ(AnalysisCell::find(analyseCollisions(cell.world, options), cell.slider, cell.post), nullptr);
    options.startFromScratch = true;
    const std::vector<DisableCollisionResult> results = analyseCollisions(cell.world, options);
    const DisableCollisionResult* pair = AnalysisCell::find(results, cell.slider, cell.post);
    ASSERT_NE(pair, nullptr);
    EXPECT_EQ(pair->fraction, 1.0);

    // Applied straight into the links, from scratch, the proposals replace the cell's pairs.
    analyseAndApplyCollisions(cell.world, options);
    EXPECT_TRUE(cell.slider->isCollisionDisabled(cell.post));
    EXPECT_TRUE(cell.base->isCollisionDisabled(cell.tip));
}

TEST(CollisionAnalysis, aFiredTerminationGivesNothing)
{
    AnalysisCell cell;
    CollisionAnalysisOptions options;
    options.samples = 5;
    rm::TerminationCondition stop;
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
    QThreadPool* pool = QThreadPool::globalInstance();
    const int threads = pool->maxThreadCount();
    pool->setMaxThreadCount(1);
    const std::vector<DisableCollisionResult> single = analyseCollisions(*panda, options);
    pool->setMaxThreadCount(4);
    const std::vector<DisableCollisionResult> several = analyseCollisions(*panda, options);
    pool->setMaxThreadCount(threads);
    rm::setDeterministic(false);

    ASSERT_EQ(single.size(), several.size());
    bool anyCollision = false;
    for (std::size_t i = 0; i < single.size(); ++i) {
        EXPECT_EQ(single[i].link, several[i].link);
        EXPECT_EQ(single[i].collidedWith, several[i].collidedWith);
        EXPECT_EQ(single[i].fraction, several[i].fraction);
        EXPECT_EQ(single[i].reasons, several[i].reasons);
        anyCollision = anyCollision || single[i].fraction > 0.0;
    }
    EXPECT_TRUE(anyCollision);
}

} // namespace
} // namespace editor
