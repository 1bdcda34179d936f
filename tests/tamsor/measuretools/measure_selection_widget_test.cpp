// The selection widget of the measurement dialog: its pages, a vertex's
// position in the reference frame and an edge's length.

#include "measuretools/measure_selection_widget.h"

#include "tamsor/widgets/widget_test_support.h"

#include <QDoubleSpinBox>
#include <QLabel>
#include <QStackedWidget>

#include <AIS_Shape.hxx>
#include <BRepBuilderAPI_MakeEdge.hxx>
#include <BRepBuilderAPI_MakeVertex.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <gp_Circ.hxx>

#include <gtest/gtest.h>

#include <numbers>

namespace tamsor {
namespace {

// Wraps a bare shape as a pick of it. With an origin, the owner also refers to the shown object,
// whose transformation then counts for a vertex's position.
opencascade::handle<StdSelect_BRepOwner> selectionOwnerOf(const TopoDS_Shape& shape,
                                                          const opencascade::handle<AIS_Shape>& origin = nullptr)
{
    if (origin.IsNull())
        return new StdSelect_BRepOwner(shape);
    return new StdSelect_BRepOwner(shape, origin);
}

class MeasureSelectionWidgetTest : public ::testing::Test
{
protected:
    // Members are built in this order: the application must exist before any widget, and the units
    // are set before the widget is made.
    QApplication& app = test::qtApplicationInCLocale();
    test::DisplayUnits units{LengthUnit::Millimetre};
    MeasureSelectionWidget widget;
};

TEST_F(MeasureSelectionWidgetTest, pagesFollowThePick)
{
    EXPECT_EQ(widget.objectName(), "tamsor__MeasureSelectionWidget");
    EXPECT_EQ(widget.stack()->currentWidget()->objectName(), "face");
    EXPECT_EQ(widget.findChild<QLabel*>("label_8")->text(), "Face");

    const TopoDS_Shape edge = BRepBuilderAPI_MakeEdge(gp_Pnt(0, 0, 0), gp_Pnt(30, 40, 0)).Edge();
    widget.setSelection(selectionOwnerOf(edge));
    EXPECT_EQ(widget.stack()->currentWidget()->objectName(), "line");
    // A 3-4-5 triangle: sides of 30 and 40 give a length of 50.
    EXPECT_NEAR(widget.lineLength()->value(), 50.0, 1e-9);

    const gp_Circ circle(gp_Ax2(gp_Pnt(0, 0, 0), gp_Dir(0, 0, 1)), 10);
    widget.setSelection(selectionOwnerOf(BRepBuilderAPI_MakeEdge(circle, 0, std::numbers::pi).Edge()));
    // Half a circle of radius 10 is about 31.42 long, while the straight line between its ends
    // would be 20. The tolerance covers rounding to two decimals.
    EXPECT_NEAR(widget.lineLength()->value(), 10 * std::numbers::pi, 0.005) << "an arc reports its curve length";

    widget.setSelection(selectionOwnerOf(BRepBuilderAPI_MakeVertex(gp_Pnt(1, 2, 3)).Vertex()));
    widget.setReferenceFrame(gp_Trsf());
    EXPECT_EQ(widget.stack()->currentWidget()->objectName(), "point");
    EXPECT_DOUBLE_EQ(widget.pointX()->value(), 1);
    EXPECT_DOUBLE_EQ(widget.pointZ()->value(), 3);

    widget.setSelection(nullptr);
    EXPECT_EQ(widget.stack()->currentWidget()->objectName(), "point") << "a null pick keeps the page";
    EXPECT_DOUBLE_EQ(widget.pointX()->value(), 1);
}

TEST_F(MeasureSelectionWidgetTest, aVertexDependsOnTheFrameAnEdgeDoesNot)
{
    gp_Trsf moved;
    moved.SetTranslation(gp_Vec(100, 0, 0));
    opencascade::handle<AIS_Shape> shown = new AIS_Shape(BRepPrimAPI_MakeBox(10, 10, 10).Shape());
    // The shape's own coordinates stay as they are and only the shown object moves, so the vertex
    // at x 1 appears at 101.
    shown->SetLocalTransformation(moved);
    widget.setSelection(selectionOwnerOf(BRepBuilderAPI_MakeVertex(gp_Pnt(1, 2, 3)).Vertex(), shown));
    widget.setReferenceFrame(gp_Trsf());
    EXPECT_DOUBLE_EQ(widget.pointX()->value(), 101) << "where the view shows it";

    gp_Trsf frame;
    frame.SetRotation(gp_Ax1(gp_Pnt(0, 0, 0), gp_Dir(0, 0, 1)), std::numbers::pi / 2);
    // Sets the translation and keeps the rotation. The shown point (101, 2, 3) less (0, 0, 3) is
    // (101, 2, 0), and turning it back by 90 degrees gives (2, -101, 0).
    frame.SetTranslationPart(gp_Vec(0, 0, 3));
    widget.setReferenceFrame(frame);
    EXPECT_NEAR(widget.pointX()->value(), 2, 1e-9);
    EXPECT_NEAR(widget.pointY()->value(), -101, 1e-9);
    EXPECT_NEAR(widget.pointZ()->value(), 0, 1e-9);

    widget.setSelection(selectionOwnerOf(BRepBuilderAPI_MakeEdge(gp_Pnt(0, 0, 0), gp_Pnt(0, 0, 7)).Edge()));
    widget.setReferenceFrame(gp_Trsf());
    EXPECT_NEAR(widget.lineLength()->value(), 7, 1e-9);
    // The frame was just reset, so a recomputed vertex would show y 2. The old -101 proves that
    // the page was not touched.
    EXPECT_NEAR(widget.pointY()->value(), -101, 1e-9) << "an edge leaves the point page alone";

    test::DisplayUnits metres(LengthUnit::Metre);
    // Made after the switch to metres, so it shows the 1500 mm edge as 1.5.
    MeasureSelectionWidget inMetres;
    inMetres.setSelection(selectionOwnerOf(BRepBuilderAPI_MakeEdge(gp_Pnt(0, 0, 0), gp_Pnt(0, 0, 1500)).Edge()));
    EXPECT_NEAR(inMetres.lineLength()->value(), 1.5, 1e-9);
}

} // namespace
} // namespace tamsor
