/*
 * Checks the jobs that turn selected bodies into bounding boxes, cylinders and hulls.
 * squashSelection gathers the selection into units of vertices and triangle indices, a job per
 * kind of bounds turns a unit into bounds or an error text, and boundsBodies makes collision
 * bodies from the bounds, grown by a margin. The job tests build their units straight from shapes,
 * while the selection tests use a Panda document. Tests that change the thread pool, the
 * decomposition limit or the unit probe put them back, since other tests use the same ones.
 */
#include "boundstools/bounds_jobs.h"
#include "boundstools/dialog_registration.h"

#include "actions/element_actions.h"

#include "editor/view/view_test_support.h"

#include "cell/body.h"
#include "cell/link.h"
#include "import/shape_to_sub_mesh.h"
#include "models/view_state.h"

#include "rm/geometry/shapes.h"
#include "rm/geometry/sub_mesh.h"
#include "rm/model/body.h"
#include "rm/model/state.h"

#include "support/wait.h"
#include "concurrent/computation_pool.h"

#include <QScopeGuard>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace editor::testing {
namespace {

using view_testing::findNamed;

// A unit of one tessellated shape in the frame of no link.
SquashedBodies jobsShapeUnit(const rm::Shape& shape)
{
    const rm::SubMesh mesh = shapeToSubMesh(shape);
    SquashedBodies unit;
    unit.vertices = mesh.vertices;
    // Flattens the triples into one list, so triangle t fills entries 3t to 3t + 2: {0, 1, 2} and
    // {2, 1, 3} become 0, 1, 2, 2, 1, 3.
    for (const rm::Triangle& t : mesh.triangles)
        for (std::uint64_t index : t)
            unit.indices.push_back(static_cast<int>(index));
    return unit;
}

// The shape's box moved by the body's origin. The result is again parallel to the axes, so under a
// slanted rotation it is larger than the shape's own box; the size checks below rely on rotations
// that map axes onto axes.
Eigen::AlignedBox3d jobsBoxOf(const urdf::Body& body)
{
    return body.shape()->boundingBox().transformed(body.origin());
}

TEST(BoundsJobUnits, boxesComeFromTheHullAndGrowByTheMarginPerFace)
{
    const SquashedBodies unit = jobsShapeUnit(rm::Box(Eigen::Vector3d(1, 2, 3)));
    for (const bool orient : {false, true}) {
        const BoxUnitBounds result = boxUnitBounds(unit, BoxJobOptions{orient, false, 3});
        ASSERT_TRUE(result.error.empty()) << result.error;
        ASSERT_EQ(result.bounds.size(), 1u);
        // The volume does not depend on the order in which an oriented box lists its axes: 1 * 2 *
        // 3 is 6 in any order.
        EXPECT_NEAR(result.bounds[0].extents.prod(), 6.0, 1e-5) << "orient " << orient;
        const auto bodies = boundsBodies(result.bounds, 1.0);
        ASSERT_EQ(bodies.size(), 1u);
        EXPECT_EQ(bodies[0]->kind(), urdf::Body::Collision);
        const auto* box = dynamic_cast<const rm::Box*>(bodies[0]->shape());
        ASSERT_NE(box, nullptr);
        // One millimetre on every face: each full size grows by two.
        EXPECT_NEAR(jobsBoxOf(*bodies[0]).sizes().prod(), 3.0 * 4.0 * 5.0, 1e-4) << "orient " << orient;
    }
}

TEST(BoundsJobUnits, cylindersGrowByTwiceTheMarginAndMeshesByTheMargin)
{
    const SquashedBodies unit = jobsShapeUnit(rm::Cylinder(5.0, 2.0));
    const CylinderUnitBounds cylinders = cylinderUnitBounds(unit, CylinderJobOptions{});
    ASSERT_TRUE(cylinders.error.empty()) << cylinders.error;
    ASSERT_EQ(cylinders.bounds.size(), 1u);
    EXPECT_NEAR(cylinders.bounds[0].radius, 2.0, 1e-3);
    EXPECT_NEAR(cylinders.bounds[0].length, 5.0, 1e-3);
    const auto grown = boundsBodies(cylinders.bounds, 1.0);
    const auto* cylinder = dynamic_cast<const rm::Cylinder*>(grown.at(0)->shape());
    ASSERT_NE(cylinder, nullptr);
    // The margin of 1 counts twice in the radius, 2 + 2 * 1 = 4, and twice at each end of the
    // length, 5 + 2 * 2 * 1 = 9.
    EXPECT_NEAR(cylinder->radius, 4.0, 1e-3);
    EXPECT_NEAR(cylinder->length, 9.0, 1e-3);

    const MeshUnitBounds hulls = meshUnitBounds(jobsShapeUnit(rm::Box(Eigen::Vector3d(2, 2, 2))), MeshJobOptions{});
    ASSERT_EQ(hulls.bounds.size(), 1u);
    const auto meshes = boundsBodies(hulls.bounds, 1.0);
    EXPECT_EQ(dynamic_cast<const rm::Mesh*>(meshes.at(0)->shape())->subMeshes.size(), 1u);
    // Corners move one millimetre along their averaged normals, so the box grows but by less than two per side.
    const Eigen::Vector3d sizes = jobsBoxOf(*meshes[0]).sizes();
    // If the three face normals at a corner weigh the same, the corner moves 1 / sqrt(3), about
    // 0.58, along each axis, and a side of 2 grows to about 3.15. A side of 4 would need a full
    // millimetre along each axis.
    EXPECT_GT(sizes.minCoeff(), 2.5);
    EXPECT_LT(sizes.maxCoeff(), 4.0 + 1e-9);
}

TEST(BoundsJobUnits, pointsOnlyAndEmptyRangesTakeTheSingleHull)
{
    SquashedBodies points = jobsShapeUnit(rm::Box(Eigen::Vector3d(1, 1, 1)));
    // Without indices there is no surface to split, so each of the three jobs must fall back to
    // one bound around all points although a set is asked for.
    points.indices.clear();
    EXPECT_EQ(boxUnitBounds(points, BoxJobOptions{true, true, 3}).bounds.size(), 1u);
    EXPECT_EQ(cylinderUnitBounds(points, CylinderJobOptions{true, false, 5, 1.0}).bounds.size(), 1u);
    MeshJobOptions decompose;
    decompose.decompose = true;
    EXPECT_EQ(meshUnitBounds(points, decompose).bounds.size(), 1u);

    const SquashedBodies cube = jobsShapeUnit(rm::Box(Eigen::Vector3d(10, 10, 10)));
    EXPECT_EQ(boxUnitBounds(cube, BoxJobOptions{false, true, 0}).bounds.size(), 1u) << "no boxes asked: one";
    // The options still ask for a decomposition and the cube has its triangles, so it is the zero
    // detail alone that leads to the single hull.
    decompose.parameters.detail = 0.0;
    EXPECT_EQ(meshUnitBounds(cube, decompose).bounds.size(), 1u) << "no detail: the single hull";
}

TEST(BoundsJobUnits, aCancelledDecompositionGivesNothingAndNoError)
{
    bounds::CancelToken token;
    // Cancelled before the job starts, so the result does not depend on timing. Empty bounds with
    // an empty error are how a caller tells a cancelled unit from a failed one.
    token.cancel();
    MeshJobOptions options;
    options.decompose = true;
    const MeshUnitBounds result = meshUnitBounds(jobsShapeUnit(rm::Box(Eigen::Vector3d(10, 20, 30))), options, &token);
    EXPECT_TRUE(result.bounds.empty());
    EXPECT_TRUE(result.error.empty());
}

// A unit waiting for a decomposition slot sleeps on a thread of the computation pool, which
// saves, imports and collision analysis share: it must leave the thread to their tasks. A pool of
// two threads, one holding the only slot and one waiting for it, still runs a third task.
TEST(BoundsJobUnits, aUnitWaitingForASlotLeavesItsPoolThreadToOtherTasks)
{
    QThreadPool* pool = tamsor::computationPool();
    const int threadsBefore = pool->maxThreadCount();
    const int limitBefore = decompositionLimit();
    struct Gate
    {
        std::atomic<bool> holding{false};
        std::atomic<bool> open{false};
        std::atomic<int> finished{0};
        std::atomic<bool> otherTaskRan{false};
    };
    // Shared ownership, copied into each task: if a wait below times out, a task still running
    // must not reach into a stack frame that is gone.
    const auto gate = std::make_shared<Gate>();
    int units = 0;
    // Runs on early exits too, and the order matters. The gate opens first, or the first unit
    // would keep the slot and the second would go on waiting. Then the units and the third task,
    // which the finished count leaves out, must end before the pool size and the limit go back.
    const auto restore = qScopeGuard([&] {
        gate->open = true;
        EXPECT_TRUE(rw::test::waitUntil([&] { return gate->finished.load() == units; }, 120000));
        pool->waitForDone(120000);
        pool->setMaxThreadCount(threadsBefore);
        setDecompositionLimit(limitBefore);
    });
    pool->setMaxThreadCount(2);
    setDecompositionLimit(1);
    const SquashedBodies unit = jobsShapeUnit(rm::Box(Eigen::Vector3d(10, 20, 30)));
    MeshJobOptions options;
    options.decompose = true;
    // The first unit holds the slot until the gate opens; the second waits for it.
    ++units;
    pool->start([gate, unit, options] {
        // The progress callback runs inside the decomposition, so blocking here keeps the slot
        // taken. The deadline ends the block even if the gate stays shut, and once the gate is
        // open further calls pass straight through.
        meshUnitBounds(unit, options, nullptr, [&gate](double) {
            gate->holding = true;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
            while (!gate->open && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        });
        ++gate->finished;
    });
    // The second unit may start only once the first has the slot; otherwise it could take the slot
    // itself and nothing would be waiting.
    ASSERT_TRUE(rw::test::waitUntil([&] { return gate->holding.load(); }, 60000));
    ++units;
    pool->start([gate, unit, options] {
        meshUnitBounds(unit, options);
        ++gate->finished;
    });
    pool->start([gate] { gate->otherTaskRan = true; });
    // Five seconds is far below the callback's 120-second deadline, so the task cannot pass merely
    // because the first unit gave up its slot.
    EXPECT_TRUE(rw::test::waitUntil([&] { return gate->otherTaskRan.load(); }, 5000))
        << "the task waited for the decompositions";
    // The gate is still shut: the first unit is running, and the waiting one must not be counted.
    EXPECT_EQ(runningDecompositions(), 1);
}

TEST(BoundsJobUnits, anExceptionBecomesTheUnitsError)
{
    // The probe stays in place for later jobs until it is replaced, so it is cleared right after
    // the one call that should throw.
    setUnitProbeForTesting([](const SquashedBodies&) { throw std::runtime_error("broken unit"); });
    const BoxUnitBounds result = boxUnitBounds(jobsShapeUnit(rm::Box(Eigen::Vector3d(1, 1, 1))), BoxJobOptions{});
    setUnitProbeForTesting({});
    EXPECT_EQ(result.error, "broken unit");
    EXPECT_TRUE(result.bounds.empty());
}

class BoundsJobSelection : public ::testing::Test
{
protected:
    std::unique_ptr<Document> document = view_testing::pandaDocument();

    // Returns the first visual body directly under the link, or null if there is none. The check
    // on the parent's name drops bodies that belong to other links further down the tree.
    urdf::Body* visualOf(const std::string& link)
    {
        for (urdf::Body* body :
             urdf::descendantsOfType<urdf::Body>(findNamed<urdf::Link>(document->project()->world(), link)))
            if (body->kind() == urdf::Body::Visual && body->parent()->name() == link)
                return body;
        return nullptr;
    }
    urdf::Link* link(const std::string& name) { return findNamed<urdf::Link>(document->project()->world(), name); }
};

TEST_F(BoundsJobSelection, separateUnitsFollowTheSelectionAndMergedOnesTheCommonLink)
{
    urdf::Body* second = visualOf("panda_link2");
    urdf::Body* first = visualOf("panda_link1");
    ASSERT_TRUE(first && second);
    // Link 2 comes before link 1 on purpose: the units must keep the order of the selection, not
    // that of the kinematic chain.
    document->viewState().setSelection({second, link("panda_link5"), first});

    const QList<SquashedBodies> separate = squashSelection(*document, false);
    ASSERT_EQ(separate.size(), 2) << "the selected link adds nothing";
    EXPECT_EQ(separate[0].link, link("panda_link2"));
    EXPECT_EQ(separate[1].link, link("panda_link1"));
    EXPECT_FALSE(separate[0].indices.empty());

    // Merged: one unit in the frame of the common link, gathered with the joints at zero.
    rm::State turned = document->state();
    turned.setToZero();
    document->setState(turned);
    const QList<SquashedBodies> atZero = squashSelection(*document, true);
    // Every joint is now turned away from zero. Had the merge used the document's current
    // positions, the vertices of link 2 would have moved relative to link 1 and differ from those
    // in atZero.
    turned.setPositions(Eigen::VectorXd::Constant(turned.positions.size(), 0.7));
    document->setState(turned);
    const QList<SquashedBodies> merged = squashSelection(*document, true);
    ASSERT_EQ(merged.size(), 1);
    EXPECT_EQ(merged[0].link, link("panda_link1"));
    EXPECT_EQ(merged[0].vertices.cols(), separate[0].vertices.cols() + separate[1].vertices.cols());
    EXPECT_TRUE(merged[0].vertices.isApprox(atZero[0].vertices));

    document->viewState().setSelection({link("panda_link3")});
    EXPECT_TRUE(squashSelection(*document, false).isEmpty());
}

TEST_F(BoundsJobSelection, aVertexSelectionIsOneUnitOfPointsWhateverTheMergeFlag)
{
    urdf::Body* first = visualOf("panda_link1");
    urdf::Body* third = visualOf("panda_link3");
    document->viewState().setSelection({first, third});
    MeshSelectionMap vertices;
    vertices[first].nodes = {{0, 0, 0}, {0.01, 0, 0}};
    vertices[third].nodes = {{0, 0.02, 0}};
    document->viewState().setMeshSelection(vertices);
    const QList<SquashedBodies> units = squashSelection(*document, false);
    // Both bodies are selected and merging is off, yet the picked points win: 2 from the first
    // body and 1 from the third make one unit of 3. Having no indices, such a unit takes the
    // single-hull path tested above.
    ASSERT_EQ(units.size(), 1);
    EXPECT_EQ(units[0].vertices.cols(), 3);
    EXPECT_TRUE(units[0].indices.empty());
    EXPECT_EQ(units[0].link, link("panda_link1"));
}

} // namespace
} // namespace editor::testing

namespace editor::testing {
namespace {

TEST(BoundsDialogRegistration, bothDialogsJoinTheElementMenu)
{
    // Both entries are overwritten with empty values first, so a dialog registered earlier in the
    // same process cannot satisfy the checks.
    registerElementDialog(ElementDialog::CreateBounds, {});
    registerElementDialog(ElementDialog::Slice, {});
    registerBoundsDialogs({});
    EXPECT_TRUE(hasElementDialog(ElementDialog::CreateBounds));
    EXPECT_TRUE(hasElementDialog(ElementDialog::Slice));
}

} // namespace
} // namespace editor::testing
