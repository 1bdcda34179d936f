#include "view/body_display.h"

#include "cell/body.h"
#include "cell/link.h"

#include "concurrent/computation_pool.h"
#include "concurrent/continuation.h"
#include "occ/geometry_conversion.h"
#include "viewer/mesh/mesh_prs_builder.h"
#include "viewer/presentation/body_presentation.h"

#include "rm/geometry/mesh.h"
#include "rm/geometry/shape.h"
#include "rm/model/body.h"
#include "rm/model/state.h"

#include <AIS_Shape.hxx>
#include <AIS_Trihedron.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <Geom_Axis2Placement.hxx>
#include <MeshVS_DataSource.hxx>
#include <MeshVS_Mesh.hxx>
#include <Prs3d_Drawer.hxx>
#include <Prs3d_LineAspect.hxx>
#include <TopLoc_Location.hxx>

#include <QtConcurrent/QtConcurrentRun>

namespace editor {

namespace {

bool sameColour(const Eigen::Vector4d& a, const Eigen::Vector4d& b)
{
    // Relative precision 1e-12, as Eigen's isApprox; two zero vectors are equal.
    return (a - b).squaredNorm() <= 1e-24 * std::min(a.squaredNorm(), b.squaredNorm());
}

bool samePlacement(const gp_Trsf& a, const gp_Trsf& b)
{
    for (int row = 1; row <= 3; ++row) {
        for (int column = 1; column <= 4; ++column) {
            if (a.Value(row, column) != b.Value(row, column))
                return false;
        }
    }
    return true;
}

// A frame at the body's origin: it stands in for what has no presentation of its own, so that
// the body can still be seen where it is and picked.
opencascade::handle<AIS_Trihedron> standInFrame(const Eigen::Isometry3d& origin)
{
    opencascade::handle<Geom_Axis2Placement> frame =
        new Geom_Axis2Placement(gp_Pnt(0, 0, 0), gp_Dir(0, 0, 1), gp_Dir(1, 0, 0));
    opencascade::handle<AIS_Trihedron> trihedron = new AIS_Trihedron(frame);
    trihedron->SetLocalTransformation(tamsor::toTrsf(origin));
    return trihedron;
}

} // namespace

BodyDisplay::BodyDisplay(const opencascade::handle<AIS_InteractiveContext>& context, const urdf::Body* body,
                         std::optional<Background> background)
    : body_(body), context_(context), background_(std::move(background)), self_(std::make_shared<BodyDisplay*>(this))
{
    rebuild();
}

BodyDisplay::~BodyDisplay()
{
    // A build still running finds nobody to hand its presentation to.
    self_.reset();
    removePresentation();
}

void BodyDisplay::removePresentation()
{
    if (presentation_.IsNull())
        return;
    context_->Remove(presentation_, false);
    // Once out of the context nothing of the view holds it, and the arrays, edges and picking tree
    // of a large mesh take the GUI thread tens of milliseconds to free: they go on a pool thread.
    const auto mesh = opencascade::handle<MeshVS_Mesh>::DownCast(presentation_);
    if (!mesh.IsNull() && !mesh->GetDataSource().IsNull()
        && std::size_t(mesh->GetDataSource()->GetAllElements().Extent()) >= tamsor::largeMeshTriangles)
        tamsor::computationPool()->start([removed = std::move(presentation_)]() mutable { removed.Nullify(); });
    presentation_.Nullify();
}

void BodyDisplay::rebuild()
{
    const rm::Shape* shape = body_->shape();
    const bool hasColour = body_->hasColor();
    const Eigen::Vector4d colour = body_->color();
    if (!presentation_.IsNull() && shape == builtShape_ && hasColour == builtHasColour_
        && (colour == builtColour_ || sameColour(colour, builtColour_))) {
        updateVisibility();
        return;
    }

    bool wasSelected = false;
    if (!presentation_.IsNull()) {
        wasSelected = context_->IsSelected(presentation_);
        removePresentation();
    }
    // A build for the shape shown so far is no longer wanted.
    preparing_ = 0;
    standingIn_ = false;

    if (shape && background_ && shape->type() == rm::ShapeType::Mesh
        && static_cast<const rm::Mesh*>(shape)->triangleCount() >= tamsor::largeMeshTriangles) {
        prepare();
    } else if (shape) {
        presentation_ = tamsor::meshPresentation(*body_->record());
    }
    // No shape, or one the kernel cannot show.
    if (presentation_.IsNull())
        presentation_ = standInFrame(body_->origin());
    place(wasSelected);

    builtShape_ = shape;
    builtHasColour_ = hasColour;
    builtColour_ = colour;
}

void BodyDisplay::prepare()
{
    // The box around the mesh, as a wire frame, until the mesh itself can be shown; at least 2
    // thick in every direction, as flat boxes are drawn.
    const Eigen::AlignedBox3d bounds = body_->shape()->boundingBox();
    if (!bounds.isEmpty() && bounds.min().allFinite() && bounds.max().allFinite()) {
        const Eigen::Vector3d centre = bounds.center();
        const Eigen::Vector3d half = (bounds.sizes() / 2.0).cwiseMax(1.0);
        opencascade::handle<AIS_Shape> box =
            new AIS_Shape(BRepPrimAPI_MakeBox(tamsor::toPnt(centre - half), tamsor::toPnt(centre + half)).Shape());
        box->SetColor(Quantity_NOC_GRAY50);
        box->SetLocalTransformation(tamsor::toTrsf(body_->origin()));
        presentation_ = box;
    } else {
        presentation_ = standInFrame(body_->origin());
    }

    const std::uint64_t build = ++builds_;
    preparing_ = build;
    standingIn_ = true;
    // The build gets a body of its own: the mesh's geometry is shared, never copied, and the
    // cell's body may change or go while the build runs.
    auto copy = std::make_shared<const rm::Body>(*body_->record());
    QFuture<opencascade::handle<AIS_InteractiveObject>> built = QtConcurrent::run(
        tamsor::computationPool(), [copy = std::move(copy)] { return tamsor::preparedMeshPresentation(copy); });
    const std::weak_ptr<BodyDisplay*> self = self_;
    tamsor::thenIn(background_->context, built,
                   [self, build](const opencascade::handle<AIS_InteractiveObject>& presentation) {
                       const std::shared_ptr<BodyDisplay*> display = self.lock();
                       if (!display || (*display)->preparing_ != build)
                           return;
                       BodyDisplay& shown = **display;
                       shown.standingIn_ = false;
                       shown.preparing_ = 0;
                       shown.replacePresentation(presentation);
                       const auto mesh = opencascade::handle<MeshVS_RmMesh>::DownCast(shown.presentation_);
                       if (!mesh.IsNull() && mesh->waitsForRemainder()) {
                           shown.preparing_ = build;
                           shown.finish(build);
                       }
                       if (shown.background_->shown)
                           shown.background_->shown(shown);
                   });
}

void BodyDisplay::finish(std::uint64_t build)
{
    const auto mesh = opencascade::handle<MeshVS_RmMesh>::DownCast(presentation_);
    // The presentation is displayed meanwhile; the build reads only what never changes of it.
    QFuture<MeshVS_RmMesh::Remainder> remainder =
        QtConcurrent::run(tamsor::computationPool(), [mesh] { return mesh->prepareRemainder(); });
    const std::weak_ptr<BodyDisplay*> self = self_;
    // The continuation holds the presentation too, so that it goes on this thread unless this
    // thread is done with it first (its context removed it when the display went).
    tamsor::thenIn(background_->context, remainder, [self, build, mesh](const MeshVS_RmMesh::Remainder& rest) {
        const std::shared_ptr<BodyDisplay*> display = self.lock();
        if (!display || (*display)->preparing_ != build || (*display)->presentation_ != mesh)
            return;
        BodyDisplay& shown = **display;
        shown.preparing_ = 0;
        mesh->takeRemainder(rest);
        if (shown.background_->shown)
            shown.background_->shown(shown);
    });
}

void BodyDisplay::replacePresentation(opencascade::handle<AIS_InteractiveObject> presentation)
{
    if (presentation.IsNull())
        return; // the box stays: the body can still be seen where it is and picked
    const bool wasSelected = context_->IsSelected(presentation_);
    removePresentation();
    presentation_ = std::move(presentation);
    place(wasSelected);
}

void BodyDisplay::place(bool wasSelected)
{
    presentation_->SetMutable(true);
    if (linkPose_)
        context_->SetLocation(presentation_, TopLoc_Location(tamsor::toTrsf(*linkPose_ * body_->origin())));
    updateVisibility();
    if (wasSelected && context_->IsDisplayed(presentation_))
        context_->SetSelected(presentation_, false);
}

void BodyDisplay::setViewFlags(std::uint64_t flags)
{
    viewFlags_ = flags;
    updateVisibility();
}

void BodyDisplay::setSelectionMode(std::uint64_t flags)
{
    selectionFlags_ = flags;
    updateVisibility();
}

void BodyDisplay::setVisible(bool visible)
{
    visible_ = visible;
    updateVisibility();
}

void BodyDisplay::setTransform(const Eigen::Isometry3d& linkPose)
{
    linkPose_ = linkPose;
    const gp_Trsf placement = tamsor::toTrsf(linkPose * body_->origin());
    // A body whose link did not move keeps its location: resetting it would have the context
    // update the presentation's structures and selection for nothing.
    const gp_Trsf& current = presentation_->LocalTransformation();
    if (presentation_->HasTransformation() && samePlacement(current, placement))
        return;
    context_->SetLocation(presentation_, TopLoc_Location(placement));
}

void BodyDisplay::updateState(const rm::State& state)
{
    const auto* link = dynamic_cast<const urdf::Link*>(body_->parent());
    if (!link || !link->modelLink())
        return;
    setTransform(state.linkTransform(link->modelLink()));
}

bool BodyDisplay::isShown() const
{
    const std::uint64_t kindBit = body_->kind() == urdf::Body::Collision ? 1 : 2;
    return viewFlags_ != 0 && visible_ && (viewFlags_ & kindBit) != 0;
}

void BodyDisplay::updateVisibility()
{
    if (presentation_.IsNull())
        return;
    if (isShown()) {
        // A presentation displayed for the first time is computed by the display itself, as its
        // attributes are now; one shown or hidden before is computed again for what changed.
        const bool fresh = context_->DisplayStatus(presentation_) == PrsMgr_DisplayStatus_None;
        display();
        if (!fresh)
            context_->RecomputePrsOnly(presentation_, false, false);
    } else {
        context_->Erase(presentation_, false);
    }
}

void BodyDisplay::display()
{
    const rm::Shape* shape = body_->shape();
    int mode = 0;
    // The box that stands in for a mesh is drawn as its edges, as it is.
    if (shape && !standingIn_) {
        mode = shape->type() == rm::ShapeType::Mesh ? 2 : 1;
        double alpha = body_->hasColor() ? body_->color()[3] : 1.0;
        if (body_->kind() == urdf::Body::Collision)
            alpha *= 0.5;
        context_->SetTransparency(presentation_, 1.0 - alpha, false);
        const opencascade::handle<Prs3d_Drawer>& drawer = presentation_->Attributes();
        if (!drawer.IsNull() && !drawer->FaceBoundaryAspect().IsNull()) {
            drawer->FaceBoundaryAspect()->SetColor(Quantity_NOC_BLACK);
            drawer->SetFaceBoundaryDraw(true);
        }
    }
    context_->Display(presentation_, mode, -1, false, PrsMgr_DisplayStatus_None);
    static constexpr std::pair<std::uint64_t, int> kModes[] = {{1, 0}, {2, 1}, {4, 30}};
    for (const auto& [bit, selectionMode] : kModes) {
        if ((selectionFlags_ & bit) == 0)
            continue;
        context_->Load(presentation_, selectionMode);
        context_->SetSelectionModeActive(presentation_, selectionMode, true,
                                         AIS_SelectionModesConcurrency_GlobalOrLocal, false);
    }
    if (selectionFlags_ == 0)
        context_->Deactivate(presentation_);
}

} // namespace editor
