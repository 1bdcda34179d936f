/*
 * Tracks a drag through an event filter on the host widget. The constructor gathers the candidates
 * and builds the markers; each move then runs updatePlacement(), which picks a destination,
 * intersects the pick ray with that destination's XY plane and stores the result in destination_,
 * offset_ and dropPoint_. A drop computes nothing itself: it emits what the last move stored. The
 * object ends itself with deleteLater().
 */
#include "view/preset_drag_context.h"

#include "view/simulation_widget.h"

#include "cell/joint.h"
#include "cell/link.h"
#include "cell/project.h"
#include "cell/tree_queries.h"
#include "cell/world.h"
#include "constants/mime_types.h"
#include "document/document.h"

#include "domain/snap_transform.h"
#include "occ/displayed_object.h"
#include "occ/geometry_conversion.h"
#include "viewer/manipulator/manipulator_helper.h"
#include "viewer/view/open_cascade_view.h"

#include "rm/model/state.h"

#include <AIS_Circle.hxx>
#include <AIS_Shape.hxx>
#include <BRepPrimAPI_MakeSphere.hxx>
#include <Geom_Circle.hxx>
#include <Graphic3d_TransformPers.hxx>
#include <Graphic3d_ZLayerId.hxx>
#include <Prs3d_Drawer.hxx>
#include <Quantity_Color.hxx>

#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>

#include <cmath>

namespace editor {

namespace {

constexpr Quantity_NameOfColor currentCandidateColour = Quantity_NOC_BLUE1;
constexpr Quantity_NameOfColor otherCandidateColour = Quantity_NOC_GRAY98;

// Any drag that carries URLs counts, whatever they point to.
bool isPresetDrag(const QMimeData* data)
{
    return data && (data->hasFormat(presetMimeType) || data->hasUrls());
}

// Keeps an object's size constant on screen, with its coordinates taken relative to the anchor.
// Shapes using it are therefore built around the origin and measured in pixels, and they move by
// their anchor.
opencascade::handle<Graphic3d_TransformPers> zoomPersistence(const Eigen::Vector3d& anchor)
{
    return new Graphic3d_TransformPers(Graphic3d_TMF_ZoomPers, tamsor::toPnt(anchor));
}

} // namespace

PresetDragContext::PresetDragContext(Document* document, SimulationWidget* host)
    : QObject(host), document_(document), host_(host)
{
    host_->installEventFilter(this);

    urdf::World* world = document_->project()->world();
    const rm::State& state = document_->state();
    candidatePoints_.emplace(world, Eigen::Vector3d::Zero());
    // With the identity offset_, this makes a drop before any move land at the world's origin.
    destination_ = world;
    for (urdf::Link* link : urdf::descendantsOfType<urdf::Link>(world)) {
        if (link->childrenOfType<urdf::Joint>().empty())
            candidatePoints_.emplace(link, link->transform(state).translation());
    }

    // Without a view there are no markers, but the candidates and the filter are in place; later
    // code has to cope with a missing marker.
    tamsor::OpenCascadeView* view = host_->view();
    if (!view || view->context().IsNull())
        return;
    const opencascade::handle<AIS_InteractiveContext>& context = view->context();
    const TopoDS_Shape sphere = BRepPrimAPI_MakeSphere(sphereRadius).Shape();
    for (const auto& [candidate, point] : candidatePoints_) {
        opencascade::handle<AIS_Shape> marker = new AIS_Shape(sphere);
        auto& shown = candidateMarkers_[candidate];
        shown = std::make_unique<tamsor::DisplayedObject>(context, marker, AIS_Shaded, -1, true);
        context->SetColor(marker, Quantity_Color(candidate == world ? currentCandidateColour : otherCandidateColour),
                          false);
        marker->Attributes()->SetShadingModel(Graphic3d_TOSM_UNLIT, false);
        // Drawn over the rest of the scene, so parts in front do not hide a candidate.
        context->SetZLayer(marker, Graphic3d_ZLayerId_Topmost);
        marker->SetTransformPersistence(zoomPersistence(point));
        context->Redisplay(marker, false);
    }

    // Lies in the XY plane for now; updatePlacement() turns it to the destination's plane.
    opencascade::handle<Geom_Circle> circle =
        new Geom_Circle(gp_Ax2(gp_Pnt(0, 0, 0), gp_Dir(0, 0, 1), gp_Dir(1, 0, 0)), circleRadius);
    opencascade::handle<AIS_Circle> marker = new AIS_Circle(circle);
    dropMarker_ = std::make_unique<tamsor::DisplayedObject>(context, marker, AIS_WireFrame, -1, true);
    marker->SetTransformPersistence(zoomPersistence(Eigen::Vector3d::Zero()));
    view->invalidate();
}

PresetDragContext::~PresetDragContext()
{
    // The host deletes its contexts while its view still exists.
    if (tamsor::OpenCascadeView* view = host_->view()) {
        view->resetGridPlane();
        view->invalidate();
    }
    dropMarker_.reset();
    candidateMarkers_.clear();
}

opencascade::handle<AIS_InteractiveObject> PresetDragContext::candidateMarker(urdf::Element* candidate) const
{
    const auto found = candidateMarkers_.find(candidate);
    return found == candidateMarkers_.end() ? opencascade::handle<AIS_InteractiveObject>() : found->second->object();
}

opencascade::handle<AIS_InteractiveObject> PresetDragContext::dropMarker() const
{
    return dropMarker_ ? dropMarker_->object() : opencascade::handle<AIS_InteractiveObject>();
}

bool PresetDragContext::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    // Qt numbers DragEnter, DragMove, DragLeave and Drop consecutively, so the range test covers
    // exactly these four.
    if (watched != host_ || type < QEvent::DragEnter || type > QEvent::Drop)
        return false;
    // A leave event is not a QDropEvent and has no MIME data, so it must not reach the cast.
    if (type != QEvent::DragLeave) {
        auto* drop = static_cast<QDropEvent*>(event);
        if (!isPresetDrag(drop->mimeData()))
            return false;
        drop->acceptProposedAction();
    }
    switch (type) {
    case QEvent::DragMove:
        updatePlacement(static_cast<QDragMoveEvent*>(event));
        break;
    case QEvent::Drop:
        // The signal passes a reference to offset_. Deletion is deferred to the event loop, so the
        // member is still alive for directly connected slots, and this filter can return normally.
        emit dropped(destination_, offset_);
        deleteLater();
        break;
    default: // a leave, or the enter of another drag
        deleteLater();
        break;
    }
    // Consumes the event: the host's own drag handlers do not see it.
    return true;
}

urdf::Element* PresetDragContext::pickDestination(double x, double y) const
{
    tamsor::OpenCascadeView* view = host_->view();
    if (!view || view->view().IsNull())
        return nullptr;
    // The reach is in scene units while the spheres are sized in pixels, so the area that picks
    // grows and shrinks on screen with the zoom, unlike the marker.
    const tamsor::Line line = tamsor::toLine(tamsor::viewRay(x, y, view->view()));
    urdf::Element* hit = nullptr;
    for (const auto& [candidate, point] : candidatePoints_) {
        if (tamsor::intersectsSphere(line, point, pickReach))
            hit = candidate;
    }
    return hit;
}

// Does nothing for a candidate without a marker. The viewer is not updated here; updatePlacement()
// ends with one redraw.
void PresetDragContext::setCandidateColour(urdf::Element* candidate, bool current)
{
    const auto found = candidateMarkers_.find(candidate);
    if (found == candidateMarkers_.end())
        return;
    const tamsor::DisplayedObject& shown = *found->second;
    shown.context()->SetColor(shown.object(), Quantity_Color(current ? currentCandidateColour : otherCandidateColour),
                              false);
}

Eigen::Isometry3d PresetDragContext::destinationFrame() const
{
    if (const auto* link = dynamic_cast<const urdf::Link*>(destination_))
        return link->transform(document_->state());
    return Eigen::Isometry3d::Identity();
}

void PresetDragContext::updatePlacement(const QDragMoveEvent* event)
{
    tamsor::OpenCascadeView* view = host_->view();
    if (!view || view->view().IsNull())
        return;
    const double ratio = view->devicePixelRatioF();
    // Goes from host coordinates to device pixels of the view. With the view at (10, 20) in the
    // host and a ratio of 2, a pointer at (110, 70) becomes (100, 50) and then (200, 100).
    const QPointF position = event->position() - QPointF(view->mapTo(host_, QPoint(0, 0)));
    const double x = position.x() * ratio;
    const double y = position.y() * ratio;

    urdf::Element* previous = destination_;
    // No hit keeps the current destination, so the pointer can leave a candidate's reach and place
    // the preset anywhere in its plane.
    if (urdf::Element* hit = pickDestination(x, y); hit && hit != destination_) {
        setCandidateColour(hit, true);
        setCandidateColour(destination_, false);
        destination_ = hit;
    }

    const Eigen::Isometry3d frame = destinationFrame();
    const Eigen::Vector3d normal = frame.linear().col(2);
    const Eigen::Vector3d origin = frame.translation();
    // The plane is normal · p = distance. An unrotated frame at (100, 0, 300) has normal (0, 0, 1)
    // and distance 300.
    const tamsor::Plane plane{normal, normal.dot(origin)};
    view->setGridPlane(origin, plane.normal, plane.distance);

    const tamsor::Line line = tamsor::toLine(tamsor::viewRay(x, y, view->view()));
    // Starting from the frame keeps its rotation and gives a fallback: if the destination has just
    // changed and the ray misses its plane, the drop point is the frame's origin.
    Eigen::Isometry3d placed = frame;
    const double along = plane.normal.dot(line.direction);
    // The intersection is undefined for a ray parallel to the plane. Scaling the tolerance by the
    // direction's length makes the test independent of that length.
    if (std::abs(along) > 1e-12 * line.direction.norm()) {
        placed.translation() = tamsor::intersectPlane(plane, line);
        placed = tamsor::snapTransform(frame, placed, host_->manipulatorHelper()->snapSettings());
    } else if (destination_ == previous) {
        // The pick line runs along the plane: the drop point stays where it was.
        placed = frame * offset_;
    }
    // Expresses the point in the destination's frame: (150, 40, 300) under an unrotated frame at
    // (100, 0, 300) becomes (50, 40, 0). The Isometry hint inverts the rotation by transposing,
    // which holds only for a rigid frame.
    const Eigen::Isometry3d offset = frame.inverse(Eigen::Isometry) * placed;
    // A result with infinities or NaN is dropped, and the last good offset and drop point stay in
    // force together.
    if (offset.matrix().allFinite()) {
        offset_ = offset;
        dropPoint_ = placed.translation();
    }

    if (dropMarker_) {
        auto marker = opencascade::handle<AIS_Circle>::DownCast(dropMarker_->object());
        // Only the direction changes here. The centre stays at the origin because the persistence
        // anchor below carries the position.
        marker->Circle()->SetAxis(gp_Ax1(gp_Pnt(0, 0, 0), tamsor::toDir(plane.normal)));
        opencascade::handle<Graphic3d_TransformPers> persistence = marker->TransformPersistence();
        persistence->SetAnchorPoint(tamsor::toPnt(dropPoint_));
        marker->SetTransformPersistence(persistence);
        dropMarker_->context()->Redisplay(marker, false);
    }
    view->invalidate();
}

} // namespace editor

#include "moc_preset_drag_context.cpp"
