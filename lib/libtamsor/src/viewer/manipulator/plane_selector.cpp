/*
 * Lets a plane be placed in a view by dragging a manipulator, picking a face or calling
 * setPlane(), and shows it as a translucent patch. The plane is read from the manipulator's
 * position; the patch carries the same placement as its local transformation and takes its size
 * from the bounds. Drags and setPlane() both end by refitting the patch and emitting
 * planeChanged(). While the selector lives, the view's other objects are picked by face, and their
 * earlier selection modes return when it is destroyed.
 */
#include "viewer/manipulator/plane_selector.h"

#include "log/log.h"
#include "viewer/view/open_cascade_view.h"

#include <AIS_ViewCube.hxx>
#include <BRepTools.hxx>
#include <BRep_Tool.hxx>
#include <Geom_Plane.hxx>
#include <Geom_Surface.hxx>
#include <Graphic3d_MaterialAspect.hxx>
#include <Prs3d_ShadingAspect.hxx>
#include <PrsMgr_PresentationManager.hxx>
#include <SelectMgr_EntityOwner.hxx>
#include <StdSelect_BRepOwner.hxx>
#include <TColStd_ListOfInteger.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Face.hxx>
#include <gp_Ax3.hxx>

#include <algorithm>
#include <cmath>

namespace tamsor {

namespace {

// This OpenCASCADE draws planes only as frames (mode 0); shaded where a release offers it.
int patchDisplayMode()
{
    static const int mode =
        opencascade::handle<AIS_Plane>(new AIS_Plane(new Geom_Plane(gp::XOY())))->AcceptDisplayMode(1) ? 1 : 0;
    return mode;
}

// Patch edge while there are no bounds to cover.
constexpr double kUnboundedPatch = 1000.0;

std::vector<opencascade::handle<AIS_InteractiveObject>>
displayedObjects(const opencascade::handle<AIS_InteractiveContext>& context)
{
    AIS_ListOfInteractive list;
    context->DisplayedObjects(list);
    return {list.begin(), list.end()};
}

} // namespace

SelectionModeOverride::SelectionModeOverride(const opencascade::handle<AIS_InteractiveContext>& context, int mode)
    : context(context)
{
    save(displayedObjects(context), mode);
}

SelectionModeOverride::SelectionModeOverride(const std::vector<opencascade::handle<AIS_InteractiveObject>>& objects,
                                             const opencascade::handle<AIS_InteractiveContext>& context, int mode)
    : context(context)
{
    save(objects, mode);
}

void SelectionModeOverride::save(const std::vector<opencascade::handle<AIS_InteractiveObject>>& objects, int mode)
{
    for (const opencascade::handle<AIS_InteractiveObject>& object : objects) {
        // The view cube is left out, so it keeps its own selection modes and goes on reacting to
        // clicks.
        if (object.IsNull() || object->IsKind(STANDARD_TYPE(AIS_ViewCube)))
            continue;
        TColStd_ListOfInteger modes;
        context->ActivatedModes(object, modes);
        // An object without an active mode could not be picked before and must not become
        // pickable, so it is not recorded.
        if (modes.IsEmpty())
            continue;
        saved.emplace_back(object, std::vector<int>(modes.begin(), modes.end()));
    }
    setMode(mode);
}

void SelectionModeOverride::setMode(int mode)
{
    for (const auto& [object, modes] : saved) {
        // Deactivating mode -1 clears all modes of the object, so the new mode replaces the old
        // ones. A target of -1 stops there and leaves the object unpickable.
        context->SetSelectionModeActive(object, -1, false, AIS_SelectionModesConcurrency_Single, false);
        if (mode != -1)
            context->SetSelectionModeActive(object, mode, true, AIS_SelectionModesConcurrency_GlobalOrLocal, true);
        context->RecomputeSelectionOnly(object);
    }
}

SelectionModeOverride::~SelectionModeOverride()
{
    for (const auto& [object, modes] : saved) {
        context->SetSelectionModeActive(object, -1, false, AIS_SelectionModesConcurrency_Single, false);
        if (std::find(modes.begin(), modes.end(), -1) != modes.end())
            continue;
        // An object saved with modes 1 and 2 gets both back, since this concurrency only switches
        // off the global mode against local ones and the reverse.
        for (int mode : modes)
            context->SetSelectionModeActive(object, mode, true, AIS_SelectionModesConcurrency_GlobalOrLocal, false);
    }
}

PlaneSelector::PlaneSelector(OpenCascadeView* view, QObject* parent)
    : QObject(parent), view(view), modeOverride(view->context(), 4)
{
    // The override already ran in the initialiser list, before the patch and the manipulator are
    // displayed, so it neither changes nor restores their selection modes.
    m_manipulator = new PlaneManipulator();
    m_patch = new AIS_Plane(new Geom_Plane(gp::XOY()));
    m_patch->SetMutable(true);
    // Gives the patch a shading aspect of its own; otherwise the transparency would go into the
    // default aspect that other objects share.
    m_patch->Attributes()->SetupOwnShadingAspect();
    Graphic3d_MaterialAspect material = m_patch->Attributes()->ShadingAspect()->Material(Aspect_TOFM_FRONT_SIDE);
    material.SetTransparency(0.4f);
    m_patch->Attributes()->ShadingAspect()->SetMaterial(material, Aspect_TOFM_BOTH_SIDE);

    connect(view, &OpenCascadeView::dragFinished, this, &PlaneSelector::planeMoved);
    connect(view, &OpenCascadeView::selectionChanged, this, &PlaneSelector::viewSelectionChanged);

    // Taken before the patch and the manipulator are displayed, so neither can widen the bounds
    // that the patch has to cover.
    m_bounds = view->sceneBounds();

    const opencascade::handle<AIS_InteractiveContext>& context = view->context();
    context->Display(m_patch, patchDisplayMode(), -1, false);
    context->Display(m_manipulator, false);
    m_manipulator->SetModeActivationOnDetection(true);
    m_manipulator->Attach(
        m_patch, AIS_Manipulator::OptionsForAttach().SetAdjustPosition(true).SetAdjustSize(false).SetEnableModes(true));
    // Attaching may shift the manipulator, so it is put back on the patch's starting plane, z = 0
    // through the origin.
    m_manipulator->SetPosition(gp::XOY());
    updatePlaneBounds();
}

PlaneSelector::~PlaneSelector()
{
    // Only this selector's own objects are taken out here; the saved selection modes come back
    // after this body, when modeOverride is destroyed.
    const opencascade::handle<AIS_InteractiveContext>& context = view->context();
    if (!context.IsNull()) {
        m_manipulator->Detach();
        context->Remove(m_manipulator, false);
        context->Remove(m_patch, false);
    }
}

PlaneSelector::Plane PlaneSelector::plane() const
{
    const gp_Ax2& position = m_manipulator->Position();
    const Eigen::Vector3d n(position.Direction().X(), position.Direction().Y(), position.Direction().Z());
    const Eigen::Vector3d origin(position.Location().X(), position.Location().Y(), position.Location().Z());
    // The plane is n·x + d = 0, so a point on it gives d = -n·origin: origin (0, 0, 5) with normal
    // +z gives -5.
    return Plane(n, -n.dot(origin));
}

void PlaneSelector::setPlane(const Plane& plane)
{
    // Normal and offset are divided by the same length, so the plane stays where it was: (0, 0, 2)
    // with offset -10 becomes (0, 0, 1) with -5, still z = 5. The normal must not be zero.
    const Eigen::Vector3d n = plane.normal().normalized();
    const double d = plane.offset() / plane.normal().norm();
    const Eigen::Vector3d c =
        m_bounds.isEmpty() ? Eigen::Vector3d(Eigen::Vector3d::Zero()) : Eigen::Vector3d(m_bounds.center());
    // A plane names no point for the manipulator to sit on, so the centre of the bounds is dropped
    // onto it. For z = 5 and a centre of (1, 2, 3), n·c + d is 3 - 5 = -2, which gives (1, 2, 5).
    const Eigen::Vector3d p = c - (n.dot(c) + d) * n;

    const gp_Ax2 placement(gp_Pnt(p.x(), p.y(), p.z()), gp_Dir(n.x(), n.y(), n.z()));
    m_manipulator->SetPosition(placement);
    gp_Trsf toLocal;
    // This maps world coordinates into the placement's; the patch needs the way back, hence the
    // inversion below.
    toLocal.SetTransformation(gp_Ax3(placement));
    m_patch->SetLocalTransformation(toLocal.Inverted());

    updatePlaneBounds();
    emit planeChanged();
}

void PlaneSelector::setBounds(const Eigen::AlignedBox3d& bounds)
{
    // The plane itself stays, only the patch is refitted, so planeChanged() is not emitted.
    m_bounds = bounds;
    updatePlaneBounds();
}

void PlaneSelector::viewSelectionChanged()
{
    const opencascade::handle<AIS_InteractiveContext>& context = view->context();
    TopoDS_Face face;
    // The first selected face wins. A selection without a face, an empty one included, leaves the
    // plane alone.
    for (context->InitSelected(); context->MoreSelected(); context->NextSelected()) {
        const auto owner = opencascade::handle<StdSelect_BRepOwner>::DownCast(context->SelectedOwner());
        if (!owner.IsNull() && owner->HasShape() && owner->Shape().ShapeType() == TopAbs_FACE) {
            face = TopoDS::Face(owner->Shape());
            break;
        }
    }
    if (face.IsNull())
        return;

    const opencascade::handle<Geom_Surface> surface = BRep_Tool::Surface(face);
    if (surface.IsNull())
        return;
    double umin = 0, umax = 0, vmin = 0, vmax = 0;
    BRepTools::UVBounds(face, umin, umax, vmin, vmax);
    gp_Pnt point;
    gp_Vec su, sv;
    // The cross product of the two surface derivatives is the normal at the middle of the face's
    // parameter range. On a curved face the result is the tangent plane at that point.
    surface->D1(umin + (umax - umin) / 2, vmin + (vmax - vmin) / 2, point, su, sv);
    const gp_Vec normal = su.Crossed(sv);
    // The derivatives can vanish or run parallel, as at the apex of a cone, and then no direction
    // can be derived.
    if (normal.Magnitude() <= gp::Resolution()) {
        TAMSOR_LOG(debug) << "Picked face has no normal at its parameter midpoint; the plane stays";
        return;
    }
    const Eigen::Vector3d n = Eigen::Vector3d(normal.X(), normal.Y(), normal.Z()).normalized();
    setPlane(Plane(n, -n.dot(Eigen::Vector3d(point.X(), point.Y(), point.Z()))));
}

void PlaneSelector::updatePlaneBounds()
{
    const gp_Trsf t = m_patch->LocalTransformation();
    const gp_XYZ o = t.TranslationPart();
    const gp_Mat r = t.VectorialPart();
    const Eigen::Vector3d origin(o.X(), o.Y(), o.Z());
    // gp matrices count from 1; the columns are the patch's x, y and normal axes in world
    // coordinates.
    const Eigen::Vector3d x = Eigen::Vector3d(r(1, 1), r(2, 1), r(3, 1)).normalized();
    const Eigen::Vector3d y = Eigen::Vector3d(r(1, 2), r(2, 2), r(3, 2)).normalized();
    const Eigen::Vector3d normal = Eigen::Vector3d(r(1, 3), r(2, 3), r(3, 3)).normalized();

    double width = kUnboundedPatch;
    double height = kUnboundedPatch;
    if (!m_bounds.isEmpty()) {
        Eigen::AlignedBox2d box;
        // The bits of i choose the corner: 5 is maximum x, minimum y, maximum z. Each corner is
        // projected onto the plane and measured along the patch's axes.
        for (int i = 0; i < 8; ++i) {
            const Eigen::Vector3d k((i & 1) ? m_bounds.max().x() : m_bounds.min().x(),
                                    (i & 2) ? m_bounds.max().y() : m_bounds.min().y(),
                                    (i & 4) ? m_bounds.max().z() : m_bounds.min().z());
            const Eigen::Vector3d q = k - (normal.dot(k) - normal.dot(origin)) * normal;
            const Eigen::Vector3d rel = q - origin;
            box.extend(Eigen::Vector2d(rel.dot(x), rel.dot(y)));
        }
        // The patch is centred on its origin, so it needs twice the farther side: corners from -30
        // to 50 give a width of 100.
        width = 2 * std::max(std::abs(box.min().x()), std::abs(box.max().x()));
        height = 2 * std::max(std::abs(box.min().y()), std::abs(box.max().y()));
    }
    // A flat box still needs a patch to show.
    m_patch->SetSize(std::max(width, 1e-3), std::max(height, 1e-3));
    view->context()->Redisplay(m_patch, false);
    view->invalidate();
}

void PlaneSelector::planeMoved()
{
    // The drag has moved the patch along with the manipulator, but after a turn the bounds project
    // differently, so its size is worked out again.
    updatePlaneBounds();
    emit planeChanged();
}

void PlaneSelector::setVisible(bool v)
{
    visible = v;
    const opencascade::handle<PrsMgr_PresentationManager>& manager = view->context()->MainPrsMgr();
    manager->SetVisibility(m_patch, patchDisplayMode(), v);
    manager->SetVisibility(m_manipulator, 1, v);
    // Visibility alone would leave the hidden handles detectable, so their selection modes are
    // switched with it. Multiple concurrency lets the three modes be active side by side.
    for (int mode : {1, 4, 2})
        view->context()->SetSelectionModeActive(m_manipulator, mode, v, AIS_SelectionModesConcurrency_Multiple, true);
    view->invalidate();
}

} // namespace tamsor

#include "moc_plane_selector.cpp"
