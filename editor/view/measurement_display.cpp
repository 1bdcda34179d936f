/*
 * Shows one measurement as an icon marker and an unlit sphere that share a pose. The constructor
 * displays both at once, but they stay at the origin until the first updateSphere(). The
 * measurement is held by plain pointer and its radius read on every update, so it must outlive
 * this object. No call here redraws the viewer; that is left to the caller.
 */
#include "view/measurement_display.h"

#include "cell/calibration.h"

#include "icons/icons.h"
#include "occ/geometry_conversion.h"
#include "viewer/presentation/icon_presentation.h"

#include <BRepPrimAPI_MakeSphere.hxx>
#include <Graphic3d_AspectFillArea3d.hxx>
#include <Prs3d_Drawer.hxx>
#include <Prs3d_ShadingAspect.hxx>
#include <PrsMgr_PresentationManager.hxx>
#include <TopLoc_Location.hxx>

namespace editor {

namespace {

// Quantity_NameOfColor 407, the sphere's colour.
constexpr int kMeasurementSphereColour = 407;

// A radius of zero or less gives a sphere of 10, so there is always a solid to show.
TopoDS_Shape measurementSphere(double radius)
{
    return BRepPrimAPI_MakeSphere(radius > 0.0 ? radius : 10.0).Shape();
}

} // namespace

MeasurementDisplay::MeasurementDisplay(const opencascade::handle<AIS_InteractiveContext>& context,
                                       const urdf::Measurement* measurement)
    : context_(context), measurement_(measurement)
{
    marker_ = tamsor::iconMarker(tamsor::icon(tamsor::Icon::Target), 64);
    sphere_ = new AIS_Shape(measurementSphere(measurement->radius));
    // Keeps the raw radius, not the substituted one: for a radius of 0 it stores 0, and
    // updateSphere() sees no change.
    sphereRadius_ = measurement->radius;
    sphere_->SetMutable(true);
    sphere_->SetColor(Quantity_Color(Quantity_NameOfColor(kMeasurementSphereColour)));
    // Gives the sphere its own aspect, so the unlit model does not reach other objects through
    // shared defaults.
    sphere_->Attributes()->SetupOwnShadingAspect();
    sphere_->Attributes()->ShadingAspect()->Aspect()->SetShadingModel(Graphic3d_TypeOfShadingModel_Unlit);
    sphere_->SetHilightMode(1);
    context_->Display(marker_, false);
    context_->Display(sphere_, 1, -1, false, PrsMgr_DisplayStatus_None);
}

MeasurementDisplay::~MeasurementDisplay()
{
    context_->Remove(marker_, false);
    context_->Remove(sphere_, false);
}

void MeasurementDisplay::updateSphere(const Eigen::Isometry3d& pose)
{
    // Every state change comes here: the sphere is remade only for a new radius, and moved only
    // when the measurement's pose changed.
    if (measurement_->radius != sphereRadius_) {
        sphere_->SetShape(measurementSphere(measurement_->radius));
        context_->Redisplay(sphere_, false);
        sphereRadius_ = measurement_->radius;
    }
    if (placed_ && placed_->matrix() == pose.matrix())
        return;
    const TopLoc_Location location(tamsor::toTrsf(pose));
    context_->SetLocation(marker_, location);
    context_->SetLocation(sphere_, location);
    placed_ = pose;
}

// Hiding a presentation alone would leave the marker pickable, so its selection mode is switched
// too. The modes 0 and 1 must match those the objects are displayed with.
void MeasurementDisplay::setVisible(bool visible)
{
    context_->SetSelectionModeActive(marker_, 0, visible, AIS_SelectionModesConcurrency_Single, true);
    context_->MainPrsMgr()->SetVisibility(marker_, 0, visible);
    context_->MainPrsMgr()->SetVisibility(sphere_, 1, visible);
}

} // namespace editor
