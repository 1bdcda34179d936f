/*
 * Drives a PlaneSelector in a shown view and checks it from outside: through the position of its
 * manipulator, the size and transformation of its patch, the planeChanged signal and the selection
 * modes the context reports for displayed objects. Planes are Eigen hyperplanes, with points
 * satisfying normal · x + offset = 0, so the offset has the opposite sign to the height along the
 * normal. The selector takes over selection modes while it lives and gives them back when
 * destroyed, which is why the last test puts it in an inner scope.
 */
#include "manipulation_fixture.h"

#include "viewer/manipulator/plane_selector.h"

#include <BRepBuilderAPI_MakeFace.hxx>
#include <TColStd_ListOfInteger.hxx>

namespace tamsor::test {
namespace {

using PlaneSelectorGl = LargeViewFixture;

// Copies the context's list of active selection modes into a vector, so that a test can compare it
// in one expectation. The order is the context's own; sort before comparing more than one mode.
std::vector<int> modesOf(const OpenCascadeView& view, const opencascade::handle<AIS_InteractiveObject>& object)
{
    TColStd_ListOfInteger modes;
    view.context()->ActivatedModes(object, modes);
    return {modes.begin(), modes.end()};
}

TEST_F(PlaneSelectorGl, boundsPlaceTheManipulatorAndSizeThePatch)
{
    PlaneSelector selector(view.get());
    QSignalSpy changed(&selector, &PlaneSelector::planeChanged);
    selector.setBounds(Eigen::AlignedBox3d(Eigen::Vector3d(0, 0, 0), Eigen::Vector3d(10, 20, 30)));
    // Unit Z with offset -5 is the plane z = 5. The box centre (5, 10, 15) dropped onto it gives
    // the expected position (5, 10, 5). Setting bounds and plane together may signal only once.
    selector.setPlane(PlaneSelector::Plane(Eigen::Vector3d::UnitZ(), -5));
    EXPECT_EQ(changed.count(), 1);

    const gp_Ax2& position = selector.manipulator()->Position();
    EXPECT_NEAR(position.Location().Distance(gp_Pnt(5, 10, 5)), 0.0, 1e-9);
    const gp_Trsf patch = selector.patch()->LocalTransformation();
    // Matrix columns count from 1, so this is the image of the X axis. Keeping it on X makes the
    // patch's width the box's 10 along X and its height the 20 along Y.
    const gp_XYZ xAxis = patch.VectorialPart().Column(1);
    EXPECT_NEAR((xAxis - gp_XYZ(1, 0, 0)).Modulus(), 0.0, 1e-9);
    double width = 0, height = 0;
    selector.patch()->Size(width, height);
    EXPECT_NEAR(width, 10, 1e-9);
    EXPECT_NEAR(height, 20, 1e-9);

    const PlaneSelector::Plane plane = selector.plane();
    EXPECT_TRUE(plane.normal().isApprox(Eigen::Vector3d::UnitZ()));
    EXPECT_NEAR(plane.offset(), -5, 1e-9);
}

TEST_F(PlaneSelectorGl, withoutBoundsThePatchIsAMetreSquareAtThePlanesPointNearestTheOrigin)
{
    PlaneSelector selector(view.get());
    ASSERT_TRUE(selector.bounds().isEmpty());
    // This is the plane y = 250, whose point nearest the origin is (0, 250, 0).
    selector.setPlane(PlaneSelector::Plane(Eigen::Vector3d(0, 1, 0), -250));
    EXPECT_NEAR(selector.manipulator()->Position().Location().Distance(gp_Pnt(0, 250, 0)), 0.0, 1e-9);
    double width = 0, height = 0;
    selector.patch()->Size(width, height);
    EXPECT_NEAR(width, 1000, 1e-9);
    EXPECT_NEAR(height, 1000, 1e-9);
}

TEST_F(PlaneSelectorGl, pickingAFaceTakesItsSurfacesPlane)
{
    // A face whose surface normal points down, at z = 40.
    const TopoDS_Face face = BRepBuilderAPI_MakeFace(gp_Pln(gp_Pnt(0, 0, 40), -gp::DZ()), -100, 100, -100, 100).Face();
    opencascade::handle<AIS_Shape> shape = new AIS_Shape(face);
    view->context()->Display(shape, AIS_Shaded, 0, false);
    view->fitAll();
    settle();

    PlaneSelector selector(view.get());
    // The shape was displayed with mode 0, the whole shape. Creating the selector replaces that
    // with mode 4, faces, so that a click yields a face.
    EXPECT_EQ(modesOf(*view, shape), std::vector<int>{4});
    QSignalSpy changed(&selector, &PlaneSelector::planeChanged);
    // Hiding the selector must not stop it from taking picks. The spy is already listening, so
    // hiding and clicking together have to produce exactly one signal.
    selector.setVisible(false);
    settle();
    click(QPoint(kLargeWidth / 2 + 150, kLargeHeight / 2 + 100));
    ASSERT_EQ(changed.count(), 1);
    EXPECT_TRUE(selector.plane().normal().isApprox(Eigen::Vector3d(0, 0, -1)));
    // With the normal pointing down, -40 + offset = 0 at z = 40, so the offset is positive here.
    EXPECT_NEAR(selector.plane().offset(), 40, 1e-9);

    // A click on nothing leaves the plane.
    click(QPoint(3, 3));
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(PlaneSelectorGl, dragsChangeThePlaneOnceAtTheirEnd)
{
    PlaneSelector selector(view.get());
    selector.setBounds(Eigen::AlignedBox3d(Eigen::Vector3d(-100, -100, -100), Eigen::Vector3d(100, 100, 100)));
    selector.setPlane(PlaneSelector::Plane(Eigen::Vector3d::UnitZ(), 0));
    // Looking along X, so that the Z arrow runs up the screen.
    view->view()->SetProj(V3d_Xpos);
    view->fitAll();
    settle();
    // Created after the plane is set, so that only the drag is counted.
    QSignalSpy changed(&selector, &PlaneSelector::planeChanged);
    const QPointF centre = project(Eigen::Vector3d::Zero());
    const QPointF up = project(Eigen::Vector3d(0, 0, 50)) - centre;
    // Starts 60 pixels from the centre along the arrow's direction on screen. The drag then moves
    // by the projection of 50 model units, taking the plane from z = 0 to about z = 50, hence the
    // offset of -50 within 3 units.
    const QPointF grab = centre + up / std::hypot(up.x(), up.y()) * 60.0;
    drag(grab, grab + up);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(selector.plane().normal().isApprox(Eigen::Vector3d::UnitZ(), 1e-9));
    EXPECT_NEAR(selector.plane().offset(), -50, 3);
}

TEST_F(PlaneSelectorGl, theOverrideRestoresExactlyTheModesItChanged)
{
    opencascade::handle<AIS_Shape> onlyZero = addLowBox();
    view->context()->Activate(onlyZero, 0);
    opencascade::handle<AIS_Shape> edgesAndFaces = addBox(gp_Pnt(300, 0, 0), 10, 10, 10, Quantity_NOC_GREEN);
    // Deactivate without a mode clears all of them, so the object ends up with exactly modes 2 and
    // 4, edges and faces.
    view->context()->Deactivate(edgesAndFaces);
    view->context()->Activate(edgesAndFaces, 2);
    view->context()->Activate(edgesAndFaces, 4);
    opencascade::handle<AIS_Shape> none = addBox(gp_Pnt(-300, 0, 0), 10, 10, 10, Quantity_NOC_BLUE);
    view->context()->Deactivate(none);
    view->setShowViewCube(true);
    settle();
    // Recorded before the selector exists, so the test need not know which modes the cube uses.
    const std::vector<int> cubeModes = modesOf(*view, view->viewCube());
    opencascade::handle<AIS_Shape> later;
    {
        PlaneSelector selector(view.get());
        EXPECT_EQ(modesOf(*view, onlyZero), std::vector<int>{4});
        EXPECT_EQ(modesOf(*view, edgesAndFaces), std::vector<int>{4});
        // An object that could not be selected before must not become selectable through the
        // override.
        EXPECT_TRUE(modesOf(*view, none).empty());
        EXPECT_EQ(modesOf(*view, view->viewCube()), cubeModes);

        // Shown after the selector: left alone at its end.
        later = addBox(gp_Pnt(0, 300, 0), 10, 10, 10, Quantity_NOC_WHITE);
        view->context()->Activate(later, 1);
        // The selector is visible when its scope ends, so the loop below would find a plane or
        // manipulator left in the context.
        selector.setVisible(true);
    }
    EXPECT_EQ(modesOf(*view, onlyZero), std::vector<int>{0});
    std::vector<int> restored = modesOf(*view, edgesAndFaces);
    std::sort(restored.begin(), restored.end());
    EXPECT_EQ(restored, (std::vector<int>{2, 4}));
    EXPECT_TRUE(modesOf(*view, none).empty());
    EXPECT_EQ(modesOf(*view, later), std::vector<int>{1});
    AIS_ListOfInteractive shown;
    view->context()->DisplayedObjects(shown);
    for (const opencascade::handle<AIS_InteractiveObject>& object : shown) {
        // DownCast gives a null handle for an object of another type.
        EXPECT_TRUE(opencascade::handle<AIS_Plane>::DownCast(object).IsNull());
        EXPECT_TRUE(opencascade::handle<AIS_Manipulator>::DownCast(object).IsNull());
    }
}

} // namespace
} // namespace tamsor::test
