/*
 * Drives the slice dialog against a real simulation widget with the Panda robot loaded. A test
 * selects bodies, opens the dialog on that selection, places the cutting plane through the
 * dialog's plane selector, and presses the OK button. The dialog's disappearance is the sign that
 * slicing has ended, and the tests then compare the bodies under the link and the undo stack with
 * what they noted beforehand. The selection has to be set before the dialog is opened, and one
 * dialog has to be gone before the next is opened.
 */
#include "boundstools/bounding_box_dialog.h"
#include "boundstools/slice_mesh_dialog.h"

#include "editor/view/gl/simulation_widget_fixture.h"

#include "cell/body.h"
#include "cell/link.h"
#include "models/view_state.h"

#include "viewer/manipulator/plane_selector.h"
#include "viewtools/manipulator_toolbar.h"

#include "rm/geometry/mesh.h"
#include "rm/geometry/sub_mesh.h"
#include "rm/model/state.h"
#include "support/wait.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QUndoStack>

namespace editor::view_testing {
namespace {

class SliceDialogGl : public SimulationWidgetGl
{
protected:
    void SetUp() override
    {
        // The base set-up may skip the test, but a skip there returns from the base function
        // alone. Without the check that follows, the widget would still be shown and the robot
        // bound.
        SimulationWidgetGl::SetUp();
        if (IsSkipped())
            return;
        showWidget();
        bindPanda();
    }

    void TearDown() override
    {
        // The dialog was built on the widget and the document, so it goes before the base class
        // tears down. After a finished slice the pointer is already null, and deleting null does
        // nothing.
        delete dialog.data();
        SimulationWidgetGl::TearDown();
    }

    // Returns the first child body of the kind in child order, or null when the link has none. The
    // link itself must exist, since the lookup result is dereferenced at once.
    urdf::Body* bodyOf(const std::string& linkName, std::int32_t kind)
    {
        for (urdf::Element* child : named<urdf::Link>(linkName)->children())
            if (auto* body = dynamic_cast<urdf::Body*>(child); body && body->kind() == kind)
                return body;
        return nullptr;
    }

    // Overwrites the stored pointer without deleting an earlier dialog, so a test that opens twice
    // deletes the first one itself.
    SliceMeshDialog* open(const QList<tamsor::ProjectItem*>& selection)
    {
        document->viewState().setSelection(selection);
        dialog = new SliceMeshDialog(widget.get(), document.get());
        dialog->show();
        settle();
        return dialog;
    }

    // The plane through the body's box centre across the link's z axis.
    void cutThroughCentre(const urdf::Body* body)
    {
        const auto* link = static_cast<const urdf::Link*>(body->parent());
        // The third column of the link's rotation is its z axis in world coordinates, at the
        // document's current joint positions.
        const Eigen::Vector3d n = link->transform(document->state()).linear().col(2);
        // A plane holds the points where n·x + d = 0, so d = -n·c puts the centre c on it. With n
        // = (0, 0, 1) and a centre at z = 300, d is -300 and the centre's signed distance is 300 -
        // 300 = 0.
        dialog->planeSelector()->setPlane(tamsor::PlaneSelector::Plane(n, -n.dot(bodyCentre(body))));
    }

    // Gives the bodies in child order. Tests call it again after a slice or an undo, because the
    // earlier list doesn't follow the tree.
    std::vector<urdf::Body*> bodiesUnder(const std::string& linkName, std::int32_t kind)
    {
        std::vector<urdf::Body*> found;
        for (urdf::Element* child : named<urdf::Link>(linkName)->children())
            if (auto* body = dynamic_cast<urdf::Body*>(child); body && body->kind() == kind)
                found.push_back(body);
        return found;
    }

    // The click doesn't promise a finished slice: callers wait until the dialog pointer is null
    // before they look at the result.
    void slice() { dialog->buttonBox()->button(QDialogButtonBox::Ok)->click(); }

    // Becomes null by itself when the dialog is destroyed, which lets the tests wait on it and
    // lets the tear-down delete it without a double delete.
    QPointer<SliceMeshDialog> dialog;
};

TEST_F(SliceDialogGl, twoHalvesReplaceTheBodyInOneUndoStep)
{
    urdf::Body* original = bodyOf("panda_link3", urdf::Body::Visual);
    ASSERT_NE(original, nullptr);
    // The body and its mesh are read again after the slice, so both must outlive the body's
    // removal from the link. The undo at the end expects this very object back, not an equal one.
    const auto* mesh = dynamic_cast<const rm::Mesh*>(original->shape());
    ASSERT_NE(mesh, nullptr);
    open({original});
    EXPECT_EQ(dialog->buttonBox()->button(QDialogButtonBox::Ok)->text(), "Slice");

    // The first plane: the z axis of the common link through its origin.
    const Eigen::Isometry3d pose = named<urdf::Link>("panda_link3")->transform(document->state());
    const tamsor::PlaneSelector::Plane initial = dialog->planeSelector()->plane();
    EXPECT_TRUE(initial.normal().isApprox(pose.linear().col(2), 1e-6));
    EXPECT_NEAR(initial.signedDistance(pose.translation()), 0.0, 1e-6);
    EXPECT_FALSE(dialog->planeSelector()->bounds().isEmpty());

    cutThroughCentre(original);
    // The old count is also the index of the next command: with 4 steps before, the slice is
    // text(4) and the count becomes 5.
    const int steps = document->undoStack()->count();
    slice();
    ASSERT_TRUE(rw::test::waitUntil([&] { return dialog.isNull(); }));

    ASSERT_EQ(document->undoStack()->count(), steps + 1);
    EXPECT_EQ(document->undoStack()->text(steps), "Slice meshes by plane");
    const std::vector<urdf::Body*> halves = bodiesUnder("panda_link3", urdf::Body::Visual);
    ASSERT_EQ(halves.size(), 2u);
    std::size_t triangles = 0;
    for (urdf::Body* half : halves) {
        const auto* cut = dynamic_cast<const rm::Mesh*>(half->shape());
        ASSERT_NE(cut, nullptr);
        ASSERT_EQ(cut->subMeshes.size(), 1u);
        const rm::SubMesh& part = *cut->subMeshes[0];
        triangles += part.triangles.size();
        EXPECT_EQ(part.vertexColors.size(), part.vertexCount()) << "colours travel with their corners";
        EXPECT_TRUE(half->origin().isApprox(original->origin()));
    }
    // A triangle crossed by the plane leaves a triangle on one side and a quadrilateral, two
    // triangles, on the other. Of 10 triangles with 4 crossed, 6 stay and 4 become 12, so the
    // halves hold 18 together.
    std::size_t before = 0;
    for (const auto& subMesh : mesh->subMeshes)
        before += subMesh->triangles.size();
    EXPECT_GT(triangles, before) << "cut triangles split in three";

    document->undoStack()->undo();
    pump();
    const std::vector<urdf::Body*> restored = bodiesUnder("panda_link3", urdf::Body::Visual);
    ASSERT_EQ(restored.size(), 1u);
    EXPECT_EQ(restored[0], original);
}

TEST_F(SliceDialogGl, bodiesOfOneLinkGiveFourHalvesAndTwoUndoStepsRestoreTheCell)
{
    // The walk-through: bounds for seven links, then two bodies of one link sliced, then undone.
    const std::vector<urdf::Body*> loaded = urdf::descendantsOfType<urdf::Body>(document->project()->world());
    QList<tamsor::ProjectItem*> visuals;
    for (int i = 1; i <= 7; ++i)
        visuals.append(bodyOf("panda_link" + std::to_string(i), urdf::Body::Visual));
    document->viewState().setSelection(visuals);
    auto* bounds = new BoundingBoxDialog(widget.get(), document.get(), widget.get());
    bounds->show();
    bounds->previewButton()->click();
    // Ten minutes, as the bounds dialog's own tests wait: the sanitizer builds compute for minutes.
    ASSERT_TRUE(rw::test::waitUntil([&] { return !bounds->isComputing() && bounds->pending().size() == 7; }, 600000));
    bounds->addToDocument();
    delete bounds;

    urdf::Body* visual = bodyOf("panda_link3", urdf::Body::Visual);
    urdf::Body* collision = nullptr;
    // The link can carry collision bodies of other shapes, so the one with a mesh is looked for;
    // with several, the last wins.
    for (urdf::Body* body : bodiesUnder("panda_link3", urdf::Body::Collision))
        if (dynamic_cast<const rm::Mesh*>(body->shape()))
            collision = body;
    ASSERT_TRUE(visual && collision);
    open({visual, collision});
    cutThroughCentre(visual);
    const int steps = document->undoStack()->count();
    slice();
    ASSERT_TRUE(rw::test::waitUntil([&] { return dialog.isNull(); }));
    ASSERT_EQ(document->undoStack()->count(), steps + 1);
    EXPECT_EQ(bodiesUnder("panda_link3", urdf::Body::Visual).size(), 2u);
    std::size_t collisionHalves = 0;
    for (urdf::Body* body : bodiesUnder("panda_link3", urdf::Body::Collision)) {
        EXPECT_NE(body, collision);
        // Adds 1 for a mesh and 0 for another shape, so a collision body that isn't a mesh doesn't
        // disturb the count of two.
        collisionHalves += dynamic_cast<const rm::Mesh*>(body->shape()) != nullptr;
    }
    EXPECT_EQ(collisionHalves, 2u) << "the plane through the visual's centre cuts the collision mesh too";

    // The first undo takes back the slice and the second the added bounds, so adding seven bounds
    // must have been a single step.
    document->undoStack()->undo();
    document->undoStack()->undo();
    pump();
    // Compares pointers in tree order: the same body objects must be back in their old places.
    EXPECT_EQ(urdf::descendantsOfType<urdf::Body>(document->project()->world()), loaded);
}

TEST_F(SliceDialogGl, aMissedBodyBecomesOneBodyOfItsKind)
{
    urdf::Body* collision = bodyOf("panda_link5", urdf::Body::Collision);
    ASSERT_NE(collision, nullptr);
    open({collision});
    // A plane 100000 units above the centre leaves the whole body on one side. The body is still
    // replaced, by one new body instead of two halves.
    const Eigen::Vector3d far = bodyCentre(collision) + Eigen::Vector3d(0, 0, 1e5);
    dialog->planeSelector()->setPlane(tamsor::PlaneSelector::Plane(Eigen::Vector3d::UnitZ(), -far.z()));
    slice();
    ASSERT_TRUE(rw::test::waitUntil([&] { return dialog.isNull(); }));
    const std::vector<urdf::Body*> left = bodiesUnder("panda_link5", urdf::Body::Collision);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_NE(left[0], collision);
    EXPECT_EQ(left[0]->kind(), urdf::Body::Collision);
}

TEST_F(SliceDialogGl, bodiesRemovedMeanwhileAreSkippedAndWithNoneLeftSliceIsOff)
{
    urdf::Body* first = bodyOf("panda_link2", urdf::Body::Visual);
    urdf::Body* second = bodyOf("panda_link6", urdf::Body::Visual);
    open({first, second});
    ASSERT_EQ(dialog->bodies().size(), 2);
    document->removeElement(first);
    pump();
    ASSERT_EQ(dialog->bodies().size(), 1);
    EXPECT_TRUE(dialog->buttonBox()->button(QDialogButtonBox::Ok)->isEnabled());
    // Brings the first body back into the document, so that both removals below act on elements
    // that are in the tree.
    document->undoStack()->undo();
    document->removeElement(second);
    document->removeElement(first);
    pump();
    EXPECT_TRUE(dialog->bodies().isEmpty());
    EXPECT_FALSE(dialog->buttonBox()->button(QDialogButtonBox::Ok)->isEnabled());
    const int steps = document->undoStack()->count();
    // A click on a disabled button does nothing, so the slice is called directly to show that an
    // empty body list adds no undo step.
    dialog->apply();
    EXPECT_EQ(document->undoStack()->count(), steps);
}

TEST_F(SliceDialogGl, thePlaneSnapsLikeTheWindowsManipulatorsOrNotAtAll)
{
    urdf::Body* body = bodyOf("panda_link3", urdf::Body::Visual);
    open({body});
    EXPECT_FALSE(dialog->planeSelector()->manipulator()->snapEnabled()) << "no toolbar, no snapping";
    delete dialog.data();

    // The toolbar has to exist under the widget before the dialog opens, as the dialog takes its
    // snapping from there. Switching the action later reaches the open dialog too, which the last
    // check shows.
    auto* toolbar = new tamsor::ManipulatorToolbar(widget.get());
    toolbar->snapAction()->setChecked(true);
    open({body});
    EXPECT_TRUE(dialog->planeSelector()->manipulator()->snapEnabled());
    EXPECT_DOUBLE_EQ(dialog->planeSelector()->manipulator()->snapDistance(), toolbar->snapSettings().distance);
    toolbar->snapAction()->setChecked(false);
    EXPECT_FALSE(dialog->planeSelector()->manipulator()->snapEnabled());
}

} // namespace
} // namespace editor::view_testing
