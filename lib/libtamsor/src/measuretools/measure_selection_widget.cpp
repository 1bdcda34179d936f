/*
 * Shows one picked sub-shape as a point, a line or a face, with a stack page for each kind.
 * setSelection keeps the pick and turns to its page, filling in the length at once for an edge. A
 * vertex needs a second step: setReferenceFrame turns the kept pick into coordinates, so it has to
 * run after a new pick as well as after a change of frame.
 */
#include "measuretools/measure_selection_widget.h"

#include "units/units.h"
#include "widgets/shrinking_stacked_widget.h"

#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <BRepGProp.hxx>
#include <BRep_Tool.hxx>
#include <GProp_GProps.hxx>
#include <TopoDS.hxx>

#include <limits>

namespace tamsor {

namespace {

QString measureSelectionText(const char* text)
{
    // The class has no Q_OBJECT macro, so tr() would look the texts up under the base class; the
    // context is passed by hand instead.
    return QCoreApplication::translate("tamsor::MeasureSelectionWidget", text);
}

QDoubleSpinBox* measureCoordinateBox(const char* name, const char* style, const char* prefix)
{
    auto* box = new QDoubleSpinBox;
    box->setObjectName(name);
    box->setReadOnly(true);
    box->setStyleSheet(style);
    box->setPrefix(measureSelectionText(prefix));
    return box;
}

QLabel* measureSelectionLabel(const char* name, const char* text)
{
    auto* label = new QLabel(measureSelectionText(text));
    label->setObjectName(name);
    return label;
}

} // namespace

MeasureSelectionWidget::MeasureSelectionWidget(QWidget* parent)
    : QWidget(parent), stack_(new ShrinkingStackedWidget(this)),
      pointX_(measureCoordinateBox("pointX", "background-color: rgb(255, 192, 192); color: #000;", "X")),
      pointY_(measureCoordinateBox("pointY", "background-color: rgb(192, 255, 192); color: #000;", "Y")),
      pointZ_(measureCoordinateBox("pointZ", "background-color: rgb(192, 192, 255); color: #000;", "Z")),
      lineLength_(new QDoubleSpinBox)
{
    setObjectName("tamsor__MeasureSelectionWidget");
    setWindowTitle(measureSelectionText("Form"));
    resize(400, 300);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    auto* layout = new QVBoxLayout(this);
    layout->setObjectName("verticalLayout");
    layout->setContentsMargins(0, 0, 0, 0);
    stack_->setObjectName("stack");
    layout->addWidget(stack_);

    auto* point = new QWidget;
    point->setObjectName("point");
    auto* pointForm = new QFormLayout(point);
    pointForm->setObjectName("formLayout");
    pointForm->addRow(measureSelectionLabel("label", "Type"), measureSelectionLabel("label_2", "Point"));
    auto* coordinates = new QHBoxLayout;
    coordinates->setObjectName("horizontalLayout");
    coordinates->addWidget(pointX_);
    coordinates->addWidget(pointY_);
    coordinates->addWidget(pointZ_);
    pointForm->addRow(measureSelectionLabel("label_3", "Position"), coordinates);
    // Pages go by the order they are added: 0 point, 1 line, 2 face. setSelection relies on these
    // numbers.
    stack_->addWidget(point);

    auto* line = new QWidget;
    line->setObjectName("line");
    auto* lineForm = new QFormLayout(line);
    lineForm->setObjectName("formLayout_2");
    lineForm->addRow(measureSelectionLabel("label_4", "Type"), measureSelectionLabel("label_5", "Line"));
    lineLength_->setObjectName("lineLength");
    lineLength_->setReadOnly(true);
    lineForm->addRow(measureSelectionLabel("label_6", "Length"), lineLength_);
    stack_->addWidget(line);

    auto* face = new QWidget;
    face->setObjectName("face");
    auto* faceForm = new QFormLayout(face);
    faceForm->setObjectName("formLayout_3");
    faceForm->addRow(measureSelectionLabel("label_7", "Type"), measureSelectionLabel("label_8", "Face"));
    stack_->addWidget(face);
    stack_->setCurrentIndex(2);

    // A spin box starts with the range 0 to 99.99 and setValue clamps to it: a coordinate of -5
    // would show as 0.
    const double largest = std::numeric_limits<double>::max();
    for (QDoubleSpinBox* box : {pointX_, pointY_, pointZ_, lineLength_})
        configureSpinBox(box, Quantity::Length, -largest, largest);
}

MeasureSelectionWidget::~MeasureSelectionWidget() = default;

void MeasureSelectionWidget::setSelection(const opencascade::handle<StdSelect_BRepOwner>& selection)
{
    // A null pick still replaces the old one: the page and its numbers stay on show, but
    // setReferenceFrame then has nothing to re-express.
    selection_ = selection;
    if (selection_.IsNull() || selection_->Shape().IsNull())
        return;
    const TopoDS_Shape& shape = selection_->Shape();
    switch (shape.ShapeType()) {
    case TopAbs_FACE:
        stack_->setCurrentIndex(2);
        break;
    case TopAbs_EDGE: {
        stack_->setCurrentIndex(1);
        GProp_GProps properties;
        // The linear mass of an edge is its length; the last argument asks for the curve itself
        // rather than its triangulation.
        BRepGProp::LinearProperties(shape, properties, false, false);
        lineLength_->setValue(toDisplay(Quantity::Length, properties.Mass()));
        break;
    }
    case TopAbs_VERTEX:
        // Only the page changes here, since the coordinates depend on the frame and wait for
        // setReferenceFrame.
        stack_->setCurrentIndex(0);
        break;
    default:
        break;
    }
}

void MeasureSelectionWidget::setReferenceFrame(const gp_Trsf& reference)
{
    if (selection_.IsNull() || selection_->Shape().IsNull() || selection_->Shape().ShapeType() != TopAbs_VERTEX)
        return;
    gp_Pnt point = BRep_Tool::Pnt(TopoDS::Vertex(selection_->Shape()));
    // The owner's location takes the point to the world first, then the inverted frame takes it
    // into the frame. A vertex at (1, 0, 0), a location shifted by (0, 2, 0) and a frame shifted
    // by (0, 0, 3) give (1, 2, -3).
    point.Transform(selection_->Location().Transformation());
    point.Transform(reference.Inverted());
    pointX_->setValue(toDisplay(Quantity::Length, point.X()));
    pointY_->setValue(toDisplay(Quantity::Length, point.Y()));
    pointZ_->setValue(toDisplay(Quantity::Length, point.Z()));
}

} // namespace tamsor
