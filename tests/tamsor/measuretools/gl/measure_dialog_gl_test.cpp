// The measurement dialog on a shown 3D view with a 200 x 100 x 6 plate and
// small boxes: picks go through the view's context at projected points.

#include "measuretools/measure_dialog.h"
#include "measuretools/measure_selection_widget.h"

#include "tamsor/simulation/simulation_test_support.h"
#include "tamsor/viewer/gl/view_fixture.h"
#include "tamsor/widgets/widget_test_support.h"

#include "units/units.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QPointer>
#include <QStackedWidget>
#include <QToolButton>

#include <AIS_Shape.hxx>
#include <BRep_Builder.hxx>
#include <BRep_Tool.hxx>
#include <TopoDS_Compound.hxx>
#include <SelectMgr_Filter.hxx>
#include <TopoDS.hxx>

#include <cmath>
#include <numbers>

namespace tamsor {
namespace {

// Accepts only what one object shows: the host's own selection filter.
class MeasureHostFilter : public SelectMgr_Filter
{
public:
    // Keeps the bare address of the object, so the filter adds no reference to it and the caller
    // must keep the object alive.
    explicit MeasureHostFilter(const opencascade::handle<AIS_InteractiveObject>& object) : object_(object.get()) {}
    Standard_Boolean IsOk(const opencascade::handle<SelectMgr_EntityOwner>& owner) const override
    {
        // Compares by identity: an owner passes when the object it selects for is the very one
        // given, whatever sub-shape was hit.
        return owner->Selectable() == object_;
    }

private:
    const SelectMgr_SelectableObject* object_;
};

// Fixture with three boxes, a simulation and an open dialog. Picks are made at model coordinates,
// so the expected values follow from the box corners and sizes given in SetUp.
class MeasureDialogGl : public test::ViewFixture
{
protected:
    void SetUp() override
    {
        test::ViewFixture::SetUp();
        // A skip in the base SetUp only returns from that function. Without this check the code
        // below would go on and use a view that may not be there.
        if (IsSkipped())
            return;
        view->resize(640, 480);
        plate = addBox(gp_Pnt(0, 0, 0), 200, 100, 6, Quantity_NOC_GRAY);
        // The block spans z 20 to 30 and so floats 14 above the plate's top at z 6, while the
        // sitting box starts exactly at z 6 and touches it.
        block = addBox(gp_Pnt(50, 25, 20), 10, 10, 10, Quantity_NOC_RED);
        sitting = addBox(gp_Pnt(150, 60, 6), 10, 10, 10, Quantity_NOC_GREEN);
        look(V3d_XposYnegZpos);
        simulation = std::make_unique<Simulation>(&job.project);
        // The dialog gets plain pointers to the view and the simulation, so both have to exist
        // before it and outlast it.
        dialog = new MeasureDialog(view.get(), simulation.get());
        dialog->show();
        pump();
    }

    void TearDown() override
    {
        // Goes first because the dialog was given pointers to the simulation and the view. If it
        // has already deleted itself, data() is null and the delete does nothing.
        delete dialog.data();
        simulation.reset();
        test::ViewFixture::TearDown();
    }

    void look(V3d_TypeOfOrientation orientation)
    {
        view->view()->SetProj(orientation);
        // Fitting changes the scale, so the same model point falls on another pixel afterwards.
        // pickAt projects its point anew on each call and needs no adjustment.
        view->fitAll();
        settle();
    }

    // Picks what the view shows at the point, as a click would.
    void pickAt(const gp_Pnt& point)
    {
        Standard_Integer x = 0;
        Standard_Integer y = 0;
        // Projects the model point to a pixel of the current view. What gets picked is whatever is
        // detected there, so the point must be one that the present orientation shows in front.
        view->view()->Convert(point.X(), point.Y(), point.Z(), x, y);
        view->context()->MoveTo(x, y, view->view(), false);
        // Replace drops the previous pick from the context, so when a second one comes it is the
        // dialog that has to remember the first.
        view->context()->SelectDetected(AIS_SelectionScheme_Replace);
        // The context is driven directly here, without a mouse event, so the signal that tells the
        // dialog about the pick has to be sent by hand.
        emit view->selectionChanged();
    }

    static TopAbs_ShapeEnum kind(const opencascade::handle<StdSelect_BRepOwner>& owner)
    {
        // A missing selection gives the general TopAbs_SHAPE, which equals none of the vertex,
        // edge and face kinds the tests ask for, so an assertion fails instead of dereferencing
        // null.
        return owner.IsNull() ? TopAbs_SHAPE : owner->Shape().ShapeType();
    }

    // Millimetres and degrees let the values in the boxes be compared directly with model
    // coordinates.
    test::DisplayUnits units{LengthUnit::Millimetre, AngleUnit::Degree};
    test::SimulationJob job;
    std::unique_ptr<Simulation> simulation;
    opencascade::handle<AIS_Shape> plate;
    opencascade::handle<AIS_Shape> block;
    opencascade::handle<AIS_Shape> sitting;
    // Turns null when the dialog deletes itself, which both TearDown and the closing test rely on.
    QPointer<MeasureDialog> dialog;
};

TEST_F(MeasureDialogGl, theSameVertexTwiceIsNoDistanceAndAThirdPickStartsAgain)
{
    EXPECT_TRUE(dialog->hintLabel()->isVisible());
    // From the +X -Y +Z side this top corner of the plate faces the viewer.
    pickAt(gp_Pnt(200, 0, 6));
    ASSERT_EQ(kind(dialog->firstSelection()), TopAbs_VERTEX);
    EXPECT_TRUE(dialog->firstGroup()->isVisible());
    EXPECT_FALSE(dialog->resultGroup()->isVisible());
    pickAt(gp_Pnt(200, 0, 6));
    ASSERT_EQ(kind(dialog->secondSelection()), TopAbs_VERTEX);
    EXPECT_TRUE(dialog->resultGroup()->isVisible());
    EXPECT_DOUBLE_EQ(dialog->distanceBox()->value(), 0);
    EXPECT_DOUBLE_EQ(dialog->resultX()->value(), 0);
    // The two points coincide, so there is no segment to draw and the markers are left out as
    // well.
    EXPECT_EQ(dialog->presentationCount(), 0u);

    // Held so that the third pick can be compared by identity: it lands on the same vertex and
    // yields the same owner, now as the first of a new pair.
    const opencascade::handle<StdSelect_BRepOwner> first = dialog->firstSelection();
    pickAt(gp_Pnt(200, 0, 6));
    EXPECT_EQ(dialog->firstSelection(), first) << "the same pick keeps the first selection";
    EXPECT_TRUE(dialog->secondSelection().IsNull());
    EXPECT_FALSE(dialog->secondGroup()->isVisible());
}

TEST_F(MeasureDialogGl, vertexToFaceAndFaceToFace)
{
    // A top corner of the block above the plate's top face.
    pickAt(gp_Pnt(60, 25, 30));
    ASSERT_EQ(kind(dialog->firstSelection()), TopAbs_VERTEX);
    const gp_Pnt corner = BRep_Tool::Pnt(TopoDS::Vertex(dialog->firstSelection()->Shape()));
    pickAt(gp_Pnt(120, 50, 6));
    ASSERT_EQ(kind(dialog->secondSelection()), TopAbs_FACE);
    // The distance has no sign, 30 - 6 = 24, but the component runs from the first pick to the
    // second, so Z is 6 - 30 = -24.
    EXPECT_NEAR(dialog->distanceBox()->value(), corner.Z() - 6, 1e-6);
    EXPECT_NEAR(dialog->resultZ()->value(), 6 - corner.Z(), 1e-6);
    EXPECT_EQ(dialog->presentationCount(), 3u) << "segment and two markers";

    // Top and bottom of the plate: its thickness.
    dialog->findChild<QToolButton*>("clear")->click();
    EXPECT_EQ(dialog->presentationCount(), 0u);
    // The top and the bottom are never visible together, so the view turns between the picks, and
    // the first selection has to survive that. At x 120, y 50 neither box covers the plate.
    look(V3d_Zpos);
    pickAt(gp_Pnt(120, 50, 6));
    look(V3d_Zneg);
    pickAt(gp_Pnt(120, 50, 0));
    ASSERT_EQ(kind(dialog->firstSelection()), TopAbs_FACE);
    ASSERT_EQ(kind(dialog->secondSelection()), TopAbs_FACE);
    // Page 0 of the result stack shows the distance and page 1 the angle.
    EXPECT_EQ(dialog->resultStack()->currentIndex(), 0);
    EXPECT_NEAR(dialog->distanceBox()->value(), 6, 1e-6);

    // Top and a side: the angle.
    dialog->findChild<QToolButton*>("clear")->click();
    look(V3d_XposYnegZpos);
    pickAt(gp_Pnt(120, 50, 6));
    pickAt(gp_Pnt(200, 50, 3));
    ASSERT_EQ(kind(dialog->secondSelection()), TopAbs_FACE);
    EXPECT_EQ(dialog->resultStack()->currentIndex(), 1);
    // The top faces +Z and the side at x 200 faces +X, hence 90 degrees. An angle puts no
    // presentation into the view.
    EXPECT_NEAR(dialog->angleBox()->value(), 90, 1e-9);
    EXPECT_EQ(dialog->presentationCount(), 0u);
}

TEST_F(MeasureDialogGl, nearlyParallelFacesAndEdgesGiveDistances)
{
    gp_Trsf tilt;
    // The tilt is about 8.7e-6 radians. At y 30 it lifts the block's top by roughly 0.00026, far
    // inside the 0.01 allowed for the distance of 30 - 6 = 24 below.
    tilt.SetRotation(gp_Ax1(gp_Pnt(0, 0, 0), gp_Dir(1, 0, 0)), 0.0005 * std::numbers::pi / 180);
    view->context()->SetLocation(block, tilt);
    settle();
    pickAt(gp_Pnt(120, 50, 6));
    pickAt(gp_Pnt(55, 30, 30));
    ASSERT_EQ(kind(dialog->secondSelection()), TopAbs_FACE);
    EXPECT_EQ(dialog->resultStack()->currentIndex(), 0) << "0.0005 degrees apart counts as parallel";
    EXPECT_NEAR(dialog->distanceBox()->value(), 24, 0.01);

    dialog->findChild<QToolButton*>("clear")->click();
    // The middles of two top edges of the plate, one along X and one along Y. They are
    // perpendicular but meet at the corner (200, 0, 6), so the distance is 0.
    pickAt(gp_Pnt(100, 0, 6));
    pickAt(gp_Pnt(200, 50, 6));
    ASSERT_EQ(kind(dialog->firstSelection()), TopAbs_EDGE);
    ASSERT_EQ(kind(dialog->secondSelection()), TopAbs_EDGE);
    EXPECT_EQ(dialog->resultStack()->currentIndex(), 0) << "two edges give no angle";
    EXPECT_NEAR(dialog->distanceBox()->value(), 0, 1e-6);

    // The sitting box's front vertical edge touches the plate: nothing drawn.
    dialog->findChild<QToolButton*>("clear")->click();
    // Half way up the edge at x 160, y 60, which runs from z 6 to 16, so that the pick hits the
    // edge and not one of its end vertices.
    pickAt(gp_Pnt(160, 60, 11));
    pickAt(gp_Pnt(120, 40, 6));
    ASSERT_EQ(kind(dialog->firstSelection()), TopAbs_EDGE);
    ASSERT_EQ(kind(dialog->secondSelection()), TopAbs_FACE);
    EXPECT_NEAR(dialog->distanceBox()->value(), 0, 1e-6);
    EXPECT_EQ(dialog->presentationCount(), 0u);
}

TEST_F(MeasureDialogGl, aFailedDistanceShowsADashAndDrawsNothing)
{
    pickAt(gp_Pnt(200, 0, 6));
    ASSERT_EQ(kind(dialog->firstSelection()), TopAbs_VERTEX);
    // An owner of an empty compound: a shape, but nothing to measure to.
    TopoDS_Compound empty;
    BRep_Builder().MakeCompound(empty);
    opencascade::handle<StdSelect_BRepOwner> nothing = new StdSelect_BRepOwner(empty, plate);
    // The dialog's own filter would refuse a compound.
    view->context()->RemoveFilters();
    // Puts the owner into the selection directly, since an empty compound has no geometry that a
    // pick at a pixel could detect.
    view->context()->AddOrRemoveSelected(nothing, false);
    emit view->selectionChanged();
    // Makes sure the dialog took the owner as its second selection, so the checks below are about
    // the failed measurement and not about a refused pick.
    ASSERT_EQ(dialog->secondSelection(), nothing);
    EXPECT_TRUE(dialog->distanceFailed());
    EXPECT_EQ(dialog->distanceBox()->text(), QString::fromUtf8("\u2014"));
    EXPECT_EQ(dialog->presentationCount(), 0u);
}

TEST_F(MeasureDialogGl, framesChangeTheComponentsNotTheDistance)
{
    const rm::Link* torch = job.torch;
    // The two added frames become entries 1 and 2 of the box, in this order. Until one is chosen,
    // the values read below are in world coordinates.
    dialog->addFrame("torch", torch->name);
    dialog->addFrame("gone", std::string("no_such_link"));
    pickAt(gp_Pnt(60, 25, 30));
    pickAt(gp_Pnt(120, 50, 6));
    const double distance = dialog->distanceBox()->value();
    const double worldZ = dialog->resultZ()->value();
    const double vertexX = dialog->firstSelectionWidget()->pointX()->value();

    dialog->relativeBox()->setCurrentIndex(1);
    EXPECT_DOUBLE_EQ(dialog->distanceBox()->value(), distance);
    const Eigen::Isometry3d pose = simulation->state().linkTransform(torch);
    // The offset is a direction, so only the rotation matters, and its transpose is its inverse.
    // In the world it points straight down, which leaves just the Z component to turn.
    const Eigen::Vector3d inTorch = pose.linear().transpose() * Eigen::Vector3d(0, 0, worldZ);
    // The boxes show two decimals of a millimetre.
    EXPECT_NEAR(dialog->resultX()->value(), inTorch.x(), 0.006);
    EXPECT_NEAR(dialog->resultZ()->value(), inTorch.z(), 0.006);
    // A vertex is a position, so unlike the offset it also depends on where the torch's origin
    // lies.
    EXPECT_NE(dialog->firstSelectionWidget()->pointX()->value(), vertexX);
    EXPECT_FALSE(dialog->frameNote()->isVisible());

    dialog->relativeBox()->setCurrentIndex(2);
    EXPECT_DOUBLE_EQ(dialog->resultZ()->value(), worldZ) << "a missing link measures in the world";
    EXPECT_EQ(dialog->frameNote()->text(), "world (link not found)");
    EXPECT_TRUE(dialog->frameNote()->isVisible());
}

TEST_F(MeasureDialogGl, closingGivesBackThePickingItTook)
{
    // A fresh dialog over a host that has its own filter and a non-selectable object.
    delete dialog.data();
    const opencascade::handle<AIS_InteractiveContext>& context = view->context();
    // Switched off while no dialog exists, so the new one finds this box without active selection
    // modes and has to leave it like that.
    context->Deactivate(sitting);
    opencascade::handle<MeasureHostFilter> hostFilter = new MeasureHostFilter(plate);
    context->AddFilter(hostFilter);
    dialog = new MeasureDialog(view.get(), simulation.get());
    dialog->show();
    TColStd_ListOfInteger modes;
    context->ActivatedModes(plate, modes);
    // While open, the dialog has modes of its own active on the plate. After closing, only mode 0,
    // the whole shape, may remain.
    EXPECT_EQ(modes.Size(), 3);
    pickAt(gp_Pnt(100, 0, 6));
    EXPECT_EQ(kind(dialog->firstSelection()), TopAbs_EDGE);

    dialog->close();
    // Deletion on close is deferred to the event loop, which does not run here, so the pending
    // delete events are delivered by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(dialog.isNull()) << "deleted on close";
    modes.Clear();
    context->ActivatedModes(plate, modes);
    ASSERT_EQ(modes.Size(), 1);
    EXPECT_EQ(modes.First(), 0);
    modes.Clear();
    context->ActivatedModes(sitting, modes);
    // The box was not selectable before the dialog opened, so giving back must not activate it.
    EXPECT_TRUE(modes.IsEmpty());
    ASSERT_EQ(context->Filters().Size(), 1);
    EXPECT_EQ(context->Filters().First().get(), hostFilter.get());

    // The host's filter still decides what is picked.
    Standard_Integer x = 0;
    Standard_Integer y = 0;
    // The centre of the block's top. In a parallel view the line of sight goes on down to the
    // plate near (31, 54, 6), so there is something behind the block to detect.
    view->view()->Convert(55, 30, 30, x, y);
    context->MoveTo(x, y, view->view(), false);
    ASSERT_TRUE(context->HasDetected());
    EXPECT_EQ(context->DetectedInteractive(), plate) << "the block on top is filtered out";
    context->RemoveFilter(hostFilter);
}

} // namespace
} // namespace tamsor
