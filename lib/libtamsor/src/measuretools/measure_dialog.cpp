/*
 * Measures the distance or angle between two shapes picked in the 3D viewer, relative to the world
 * or to a robot link. The constructor makes the displayed objects pickable by vertex, edge and
 * face, and the destructor restores their earlier modes, so the view must outlive the dialog. A
 * pick goes through select, which fills first_ and second_; picks, a new reference frame and
 * clearing all end in remeasure. That shows an angle for two planes that are not parallel, nothing
 * for two faces when one is curved, and otherwise leaves the result to measureDistance.
 */
#include "measuretools/measure_dialog.h"

#include "measuretools/measure_selection_widget.h"

#include "icons/icons.h"
#include "occ/geometry_conversion.h"
#include "simulation/simulation.h"
#include "units/units.h"
#include "viewer/view/open_cascade_view.h"

#include "rm/model/link.h"
#include "rm/model/state.h"
#include "rm/model/world.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpacerItem>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <AIS_Line.hxx>
#include <AIS_ListOfInteractive.hxx>
#include <AIS_Point.hxx>
#include <BRepAdaptor_Surface.hxx>
#include <BRepExtrema_DistShapeShape.hxx>
#include <Geom_CartesianPoint.hxx>
#include <Prs3d_PointAspect.hxx>
#include <SelectMgr_OrFilter.hxx>
#include <StdSelect_ShapeTypeFilter.hxx>
#include <TopoDS.hxx>
#include <gp_Pln.hxx>

#include <cmath>
#include <limits>
#include <numbers>

namespace tamsor {

namespace {

QString measureText(const char* text)
{
    // The context is the class name, so these free functions find the same translations as the
    // dialog itself.
    return QCoreApplication::translate("tamsor::MeasureDialog", text);
}

// The box has no parent yet: the caller must put it into a layout, whose widget then owns it.
// Style and prefix may be null.
QDoubleSpinBox* measureResultBox(const char* name, const char* style = nullptr, const char* prefix = nullptr)
{
    auto* box = new QDoubleSpinBox;
    box->setObjectName(name);
    box->setReadOnly(true);
    if (style)
        box->setStyleSheet(style);
    if (prefix)
        box->setPrefix(measureText(prefix));
    return box;
}

// The face's plane normal as the view shows it: reversed with the face, turned
// by the displaying object's transformation.
gp_Dir measurePlaneNormal(const opencascade::handle<StdSelect_BRepOwner>& owner)
{
    const TopoDS_Face face = TopoDS::Face(owner->Shape());
    BRepAdaptor_Surface surface(face, true);
    // Plane() throws for any other kind of surface, so remeasure asks measureIsPlane first.
    gp_Dir normal = surface.Plane().Axis().Direction();
    // The surface knows nothing of the face's orientation. Without this, opposite sides of a solid
    // could report the same normal.
    if (face.Orientation() == TopAbs_REVERSED)
        normal.Reverse();
    gp_Trsf rotation;
    const opencascade::handle<SelectMgr_SelectableObject> object = owner->Selectable();
    if (!object.IsNull() && object->HasTransformation()) {
        rotation = object->Transformation();
        rotation.SetTranslationPart(gp_Vec(0, 0, 0));
    }
    return normal.Transformed(rotation);
}

// The shape must be a face, which remeasure checks before calling.
bool measureIsPlane(const opencascade::handle<StdSelect_BRepOwner>& owner)
{
    BRepAdaptor_Surface surface(TopoDS::Face(owner->Shape()), true);
    return surface.GetType() == GeomAbs_Plane;
}

// Applies the location of the displaying object, so that shapes picked from two objects lie in the
// same space and can be measured against each other.
TopoDS_Shape measurePlaced(const opencascade::handle<StdSelect_BRepOwner>& owner)
{
    return owner->Shape().Moved(owner->Location());
}

} // namespace

MeasureDialog::MeasureDialog(OpenCascadeView* view, Simulation* simulation, QWidget* parent)
    : QDialog(parent), view_(view), simulation_(simulation), firstWidget_(new MeasureSelectionWidget),
      secondWidget_(new MeasureSelectionWidget)
{
    // Must come first, as it creates the widgets that the lines below use.
    buildForm();
    clear_->setIcon(icon(Icon::Blocked));
    for (auto [group, widget] : {std::pair{selection1_, firstWidget_}, std::pair{selection2_, secondWidget_}}) {
        auto* layout = new QVBoxLayout(group);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(widget);
    }
    // The default range of a spin box ends at 99.99 and starts at 0, which would clamp long
    // distances and negative translations.
    const double largest = std::numeric_limits<double>::max();
    configureSpinBox(resultDistance_, Quantity::Length, -largest, largest);
    configureSpinBox(resultAngle_, Quantity::Angle, -largest, largest);
    for (QDoubleSpinBox* box : {resultX_, resultY_, resultZ_})
        configureSpinBox(box, Quantity::Length, -largest, largest);
    // A failed computation parks the box at its minimum, shown as a dash.
    resultDistance_->setSpecialValueText(QStringLiteral("\u2014"));
    // Closing deletes the dialog, and its destructor gives the viewer back its selection modes.
    // The dialog must therefore be created with new.
    setAttribute(Qt::WA_DeleteOnClose);
    connect(view_, &OpenCascadeView::selectionChanged, this, &MeasureDialog::select);
    selection1_->hide();
    selection2_->hide();
    result_->hide();
    resize(400, 200);
    // The first item of an empty combo box becomes the current one, so this already runs remeasure
    // through the slot connected in buildForm. All widgets that remeasure touches must exist by
    // now.
    addFrame(measureText("world"));

    const opencascade::handle<AIS_InteractiveContext>& context = view_->context();
    AIS_ListOfInteractive displayed;
    context->DisplayedObjects(displayed);
    for (const opencascade::handle<AIS_InteractiveObject>& object : displayed) {
        NCollection_List<int> modes;
        // Read before Deactivate, which clears the active modes.
        context->ActivatedModes(object, modes);
        context->Deactivate(object);
        // Mode 0 picks an object as a whole. Only objects that could be picked so get the modes
        // for faces (4), edges (2) and vertices (1); the others cannot be picked while the dialog
        // is open.
        if (modes.Contains(0)) {
            context->Activate(object, 4, true);
            context->Activate(object, 2, true);
            context->Activate(object, 1, true);
        }
        savedModes_.emplace_back(object, modes);
    }
    // A pick passes when it matches one of the three types. The filter is kept in filter_ because
    // the destructor must remove this very object.
    opencascade::handle<SelectMgr_OrFilter> filter = new SelectMgr_OrFilter;
    filter->Add(new StdSelect_ShapeTypeFilter(TopAbs_FACE));
    filter->Add(new StdSelect_ShapeTypeFilter(TopAbs_EDGE));
    filter->Add(new StdSelect_ShapeTypeFilter(TopAbs_VERTEX));
    context->AddFilter(filter);
    filter_ = filter;
}

MeasureDialog::~MeasureDialog()
{
    const opencascade::handle<AIS_InteractiveContext>& context = view_->context();
    for (const auto& [object, modes] : savedModes_) {
        // Clears the dialog's modes before the saved ones return. An object that had none stays
        // inactive, and one displayed after the dialog opened is not in the list and is left
        // alone.
        context->Deactivate(object);
        for (const int mode : modes)
            context->Activate(object, mode);
    }
    // Only the dialog's own filter goes; the host's stay.
    context->RemoveFilter(filter_);
    savedModes_.clear();
    presentations_.clear();
    first_.Nullify();
    second_.Nullify();
}

void MeasureDialog::buildForm()
{
    setObjectName("tamsor__MeasureDialog");
    resize(400, 260);
    setWindowTitle(measureText("Measure"));
    auto* top = new QVBoxLayout(this);
    top->setObjectName("verticalLayout");
    auto* bar = new QHBoxLayout;
    bar->setObjectName("horizontalLayout");
    auto* relativeLabel = new QLabel(measureText("Relative to"));
    relativeLabel->setObjectName("label_3");
    bar->addWidget(relativeLabel);
    relative_ = new QComboBox;
    relative_->setObjectName("relative");
    bar->addWidget(relative_);
    frameNote_ = new QLabel;
    frameNote_->setObjectName("frameNote");
    frameNote_->hide();
    bar->addWidget(frameNote_);
    // Takes the spare width, which keeps the clear button at the right edge.
    bar->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    clear_ = new QToolButton;
    clear_->setObjectName("clear");
    clear_->setText(measureText("..."));
    bar->addWidget(clear_);
    top->addLayout(bar);

    hint_ = new QLabel(measureText("Select a point, edge or face in the viewer to begin measuring."));
    hint_->setObjectName("hint");
    hint_->setWordWrap(true);
    top->addWidget(hint_);
    selection1_ = new QGroupBox(measureText("Selection 1"));
    selection1_->setObjectName("selection1");
    top->addWidget(selection1_);
    selection2_ = new QGroupBox(measureText("Selection 2"));
    selection2_->setObjectName("selection2");
    top->addWidget(selection2_);
    result_ = new QGroupBox(measureText("Result"));
    result_->setObjectName("result");
    auto* resultLayout = new QVBoxLayout(result_);
    resultLayout->setObjectName("verticalLayout_2");
    // remeasure selects the pages by number: 0 is the distance, 1 the angle, in the order in which
    // they are added below.
    resultStack_ = new QStackedWidget;
    resultStack_->setObjectName("resultStack");
    resultLayout->addWidget(resultStack_);

    auto* distancePage = new QWidget;
    distancePage->setObjectName("distancePage");
    auto* distanceForm = new QFormLayout(distancePage);
    distanceForm->setObjectName("formLayout");
    distanceForm->setContentsMargins(0, 0, 0, 0);
    resultDistance_ = measureResultBox("resultDistance");
    auto* distanceLabel = new QLabel(measureText("Distance"));
    distanceLabel->setObjectName("resultLabel");
    distanceForm->addRow(distanceLabel, resultDistance_);
    auto* translation = new QHBoxLayout;
    translation->setObjectName("horizontalLayout_3");
    // The text colour is fixed along with the background, so that a dark theme does not put light
    // text on these light fields.
    resultX_ = measureResultBox("resultX", "background-color: rgb(255, 192, 192); color: #000;", "X");
    resultY_ = measureResultBox("resultY", "background-color: rgb(192, 255, 192); color: #000;", "Y");
    resultZ_ = measureResultBox("resultZ", "background-color: rgb(192, 192, 255); color: #000;", "Z");
    translation->addWidget(resultX_);
    translation->addWidget(resultY_);
    translation->addWidget(resultZ_);
    auto* translationLabel = new QLabel(measureText("Translation"));
    translationLabel->setObjectName("label");
    distanceForm->addRow(translationLabel, translation);
    resultStack_->addWidget(distancePage);

    auto* anglePage = new QWidget;
    anglePage->setObjectName("anglePage");
    auto* angleForm = new QFormLayout(anglePage);
    angleForm->setObjectName("formLayout_2");
    angleForm->setContentsMargins(0, 0, 0, 0);
    resultAngle_ = measureResultBox("resultAngle");
    auto* angleLabel = new QLabel(measureText("Angle"));
    angleLabel->setObjectName("label_2");
    angleForm->addRow(angleLabel, resultAngle_);
    resultStack_->addWidget(anglePage);
    resultStack_->setCurrentIndex(0);
    top->addWidget(result_);
    top->addItem(new QSpacerItem(20, 203, QSizePolicy::Minimum, QSizePolicy::Expanding));
    // Connects on_relative_currentIndexChanged and on_clear_clicked to the children named
    // "relative" and "clear". It must follow the building of the layouts, which make them children
    // of the dialog, and renaming either side silently loses the connection at compile time.
    QMetaObject::connectSlotsByName(this);
}

// The item stores the link's name, not a pointer, so remeasure looks it up afresh and a replaced
// world does no harm. Without a name the data stays invalid, which stands for the world frame.
void MeasureDialog::addFrame(const QString& text, const std::optional<std::string>& linkName)
{
    relative_->addItem(QIcon(), text, linkName ? QVariant(QString::fromStdString(*linkName)) : QVariant());
}

void MeasureDialog::on_relative_currentIndexChanged(int index)
{
    // remeasure reads the current item itself.
    Q_UNUSED(index);
    remeasure();
}

void MeasureDialog::on_clear_clicked()
{
    // With both picks gone, remeasure hides the result and shows the hint again.
    first_.Nullify();
    second_.Nullify();
    selection1_->hide();
    selection2_->hide();
    firstWidget_->setSelection(nullptr);
    secondWidget_->setSelection(nullptr);
    remeasure();
}

void MeasureDialog::select()
{
    const opencascade::handle<AIS_InteractiveContext>& context = view_->context();
    opencascade::handle<StdSelect_BRepOwner> pick;
    context->InitSelected();
    // Only the first selected owner counts. The cast gives null for an owner that does not stand
    // for a shape.
    if (context->MoreSelected())
        pick = opencascade::handle<StdSelect_BRepOwner>::DownCast(context->SelectedOwner());
    // The pick is held by its own handle, so the viewer's selection can be emptied for the next
    // click.
    context->ClearSelected(true);
    // A click on nothing keeps the earlier picks.
    if (pick.IsNull() || pick->Shape().IsNull())
        return;
    // Picks A, B, C, D in turn give A alone, then A and B, then C alone, then C and D: a third
    // pick starts a new measurement.
    if (first_.IsNull()) {
        first_ = pick;
    } else if (second_.IsNull()) {
        second_ = pick;
    } else {
        if (pick != first_)
            first_ = pick;
        second_.Nullify();
    }
    selection1_->setVisible(!first_.IsNull());
    selection2_->setVisible(!second_.IsNull());
    firstWidget_->setSelection(first_);
    secondWidget_->setSelection(second_);
    remeasure();
}

void MeasureDialog::remeasure()
{
    // Drops the line and markers of the last distance first, since the early returns below draw
    // none.
    presentations_.clear();
    // Starts as the identity, which is the world frame and also the fallback for a missing link.
    gp_Trsf reference;
    const QVariant data = relative_->currentData(Qt::UserRole);
    bool linkMissing = false;
    // A missing simulation or world counts as a missing link too: the figures are then in world
    // axes and the note says so.
    if (data.isValid() && !data.isNull()) {
        const rm::Link* link = nullptr;
        if (simulation_ && simulation_->world())
            link = simulation_->world()->linkByName(data.toString().toStdString());
        if (link)
            reference = toTrsf(simulation_->state().linkTransform(link));
        else
            linkMissing = true;
    }
    frameNote_->setText(linkMissing ? measureText("world (link not found)") : QString());
    frameNote_->setVisible(linkMissing);
    firstWidget_->setReferenceFrame(reference);
    secondWidget_->setReferenceFrame(reference);
    hint_->setVisible(first_.IsNull() && second_.IsNull());
    if (first_.IsNull() || second_.IsNull()) {
        result_->hide();
        view_->invalidate();
        return;
    }
    if (first_->Shape().ShapeType() == TopAbs_FACE && second_->Shape().ShapeType() == TopAbs_FACE) {
        // Two faces give no result at all unless both are flat.
        if (!measureIsPlane(first_) || !measureIsPlane(second_)) {
            result_->hide();
            view_->invalidate();
            return;
        }
        const double tolerance = 0.001 * std::numbers::pi / 180.0;
        const double angle = measurePlaneNormal(first_).Angle(measurePlaneNormal(second_));
        // Angle() lies between 0 and pi, so both ends mean parallel planes. Opposite sides of a
        // box have normals 180 degrees apart, pi - angle is 0, and the distance is shown; adjacent
        // sides give 90 degrees and the angle page.
        if (angle > tolerance && std::numbers::pi - angle > tolerance) {
            resultStack_->setCurrentIndex(1);
            resultAngle_->setValue(toDisplay(Quantity::Angle, angle));
            result_->show();
            view_->invalidate();
            return;
        }
    }
    measureDistance(reference);
    resultStack_->setCurrentIndex(0);
    result_->show();
    view_->invalidate();
}

void MeasureDialog::measureDistance(const gp_Trsf& reference)
{
    // Measures between the bounded shapes, not their endless planes: parallel faces 3 apart in
    // height and 4 apart sideways give 5.
    BRepExtrema_DistShapeShape distance(measurePlaced(first_), measurePlaced(second_), Extrema_ExtFlag_MINMAX,
                                        Extrema_ExtAlgo_Grad);
    // Checked before any point is read, because asking for solution 1 when there is none throws.
    distanceFailed_ = !distance.IsDone() || distance.NbSolution() < 1;
    if (distanceFailed_) {
        // A dash, not NaN, and the translation as it was.
        resultDistance_->setValue(resultDistance_->minimum());
        return;
    }
    // Several pairs of points can be equally close, as between parallel faces; the first pair
    // decides the line and the translation, while the distance is the same for all.
    const gp_Pnt p1 = distance.PointOnShape1(1);
    const gp_Pnt p2 = distance.PointOnShape2(1);
    // Touching shapes get no line or rings, but their figures are still set below.
    if (distance.Value() > 0.001) {
        const opencascade::handle<AIS_InteractiveContext>& context = view_->context();
        opencascade::handle<AIS_Line> segment = new AIS_Line(new Geom_CartesianPoint(p1), new Geom_CartesianPoint(p2));
        segment->SetColor(Quantity_NOC_BLACK);
        segment->SetWidth(2.0);
        // The topmost layer keeps the line visible where shapes would cover it.
        segment->SetZLayer(Graphic3d_ZLayerId_Topmost);
        presentations_.emplace_back(context, segment, 0, -1, true);
        for (const gp_Pnt& end : {p1, p2}) {
            opencascade::handle<AIS_Point> marker = new AIS_Point(new Geom_CartesianPoint(end));
            marker->SetColor(Quantity_NOC_BLACK);
            marker->SetMarker(Aspect_TOM_RING1);
            marker->SetZLayer(Graphic3d_ZLayerId_Topmost);
            presentations_.emplace_back(context, marker, 0, -1, true);
        }
    }
    gp_Vec d(p1, p2);
    // A vector takes only the rotation of a frame, not its origin. For a link turned 90 degrees
    // about Z, (1, 0, 0) in the world becomes (0, -1, 0). The vector runs from the first pick to
    // the second, so swapping them flips the signs.
    d.Transform(reference.Inverted());
    resultX_->setValue(toDisplay(Quantity::Length, d.X()));
    resultY_->setValue(toDisplay(Quantity::Length, d.Y()));
    resultZ_->setValue(toDisplay(Quantity::Length, d.Z()));
    // A rotation keeps the length, so the distance is the same in every reference frame.
    resultDistance_->setValue(toDisplay(Quantity::Length, d.Magnitude()));
}

} // namespace tamsor

#include "moc_measure_dialog.cpp"
