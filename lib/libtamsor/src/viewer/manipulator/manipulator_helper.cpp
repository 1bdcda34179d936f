/*
 * Places a trihedron and a manipulator on the pose of the current manipulation and passes drags
 * and typed poses back to it. The manipulator drags the trihedron, whose local transformation is
 * then read back as the dragged pose. A commit can reach back into this object while it is still
 * running: busy keeps nested calls from applying or reporting poses, and generation shows whether
 * the manipulation was replaced meanwhile. Display in the context waits until the view is
 * initialised, at construction or by its signal.
 */
#include "viewer/manipulator/manipulator_helper.h"

#include "occ/geometry_conversion.h"
#include "viewer/view/open_cascade_view.h"

#include <Geom_Axis2Placement.hxx>
#include <PrsMgr_PresentationManager.hxx>

#include <algorithm>

namespace tamsor {

ManipulatorHelper::ManipulatorHelper(OpenCascadeView* view) : QObject(view)
{
    trihedron = new AIS_Trihedron(new Geom_Axis2Placement(gp::XOY()));
    m_manipulator = new SnappingManipulator();
    // The size follows the device pixel ratio at construction: 100 at ratio 1, 200 at ratio 2.
    m_manipulator->SetSize(float(100.0 * view->devicePixelRatioF()));
    m_manipulator->SetModeActivationOnDetection(true);

    connect(view, &OpenCascadeView::initialised, this, &ManipulatorHelper::viewInitialized);
    connect(view, &OpenCascadeView::dragMoved, this, &ManipulatorHelper::onTransformMoved);
    connect(view, &OpenCascadeView::dragFinished, this, &ManipulatorHelper::onTransformFinished);
    if (view->isInitialised())
        viewInitialized();
}

ManipulatorHelper::~ManipulatorHelper()
{
    if (OpenCascadeView* owner = view(); owner && !owner->context().IsNull()) {
        detach();
        owner->context()->Remove(m_manipulator, false);
        owner->context()->Remove(trihedron, false);
    }
    m_manipulation.reset();
}

OpenCascadeView* ManipulatorHelper::view() const
{
    // When the view's base class destructor deletes its children, the parent is no longer an
    // OpenCascadeView and the cast gives null, so callers have to test the result.
    return qobject_cast<OpenCascadeView*>(parent());
}

void ManipulatorHelper::viewInitialized()
{
    OpenCascadeView* owner = view();
    if (!owner)
        return;
    // Selection mode -1 keeps the trihedron itself from being picked; it is there to carry the
    // pose.
    owner->context()->Display(trihedron, 0, -1, false);
    setHandles(m_handles);
    // Leaves the trihedron hidden until a manipulation is set, and drops one that was set before
    // the view was ready.
    detach();
}

void ManipulatorHelper::setManipulation(Manipulation* manipulation)
{
    if (OpenCascadeView* owner = view(); owner && owner->context()->IsDisplayed(trihedron))
        owner->context()->MainPrsMgr()->SetVisibility(trihedron, 0, true);
    m_manipulation.reset(manipulation);
    // Tells a setTransform() call that is still running that the manipulation it started with has
    // been deleted.
    ++generation;
    setNotice(QString());
    updateManipulator();
    emit transformChanged();
}

void ManipulatorHelper::setNotice(const QString& notice)
{
    if (notice == m_notice)
        return;
    m_notice = notice;
    emit noticeChanged(m_notice);
}

void ManipulatorHelper::detach()
{
    m_manipulator->Detach();
    if (OpenCascadeView* owner = view(); owner && owner->context()->IsDisplayed(trihedron)) {
        owner->context()->MainPrsMgr()->SetVisibility(trihedron, 0, false);
        owner->invalidate();
    }
    m_manipulation.reset();
    ++generation;
    setNotice(QString());
    emit transformChanged();
}

void ManipulatorHelper::updateManipulator()
{
    if (!m_manipulation || !view())
        return;
    const int count = int(m_manipulation->frames().size());
    // With 3 frames a request of 5 gives frame 2. With no frames count - 1 is -1, and the outer
    // max makes it 0.
    m_manipulation->frame = std::max(0, std::min(frameIndex, count - 1));
    placeManipulator(m_manipulation->transform());
}

void ManipulatorHelper::refresh()
{
    updateManipulator();
    // A typed pose or a drag reports once it is done.
    if (!busy)
        emit transformChanged();
}

void ManipulatorHelper::placeManipulator(const Eigen::Isometry3d& world)
{
    OpenCascadeView* owner = view();
    if (!owner)
        return;
    const gp_Trsf pose = toTrsf(world);
    trihedron->SetLocalTransformation(pose);
    if (owner->context()->IsDisplayed(trihedron))
        owner->context()->MainPrsMgr()->SetVisibility(trihedron, 0, m_visible);

    if (m_visible) {
        m_manipulator->Attach(
            trihedron,
            AIS_Manipulator::OptionsForAttach().SetAdjustPosition(true).SetAdjustSize(false).SetEnableModes(true));
        // Attach() with AdjustPosition chooses a position of its own, so the wanted origin and
        // axes are set after it.
        const gp_Pnt origin(world.translation().x(), world.translation().y(), world.translation().z());
        gp_Dir main(0, 0, 1);
        gp_Dir x(1, 0, 0);
        if (!m_global) {
            const Eigen::Matrix3d r = world.rotation();
            // Columns 2 and 0 of the rotation are the frame's z and x axes in world coordinates.
            // With the global choice the handles stay along the world axes.
            main = gp_Dir(r(0, 2), r(1, 2), r(2, 2));
            x = gp_Dir(r(0, 0), r(1, 0), r(2, 0));
        }
        m_manipulator->SetPosition(gp_Ax2(origin, main, x));
    }
    owner->invalidate();
}

void ManipulatorHelper::setHandles(int mask)
{
    m_handles = mask;
    // The initial mask 7 switches on rotation, translation and plane translation and leaves
    // scaling off.
    m_manipulator->SetPart(AIS_MM_Rotation, (mask & 1) != 0);
    m_manipulator->SetPart(AIS_MM_Translation, (mask & 2) != 0);
    m_manipulator->SetPart(AIS_MM_TranslationPlane, (mask & 4) != 0);
    m_manipulator->SetPart(AIS_MM_Scaling, (mask & 8) != 0);
    OpenCascadeView* owner = view();
    // Before the view is initialised only the parts are set; viewInitialized() passes the stored
    // mask in again.
    if (owner && owner->isInitialised()) {
        owner->context()->Redisplay(m_manipulator, false);
        owner->invalidate();
    }
}

void ManipulatorHelper::setSnapSettings(const SnapSettings& settings)
{
    m_manipulator->setSnapSettings(settings);
}

SnapSettings ManipulatorHelper::snapSettings() const
{
    return m_manipulator->snapSettings();
}

void ManipulatorHelper::setGlobal(bool global)
{
    m_global = global;
    updateManipulator();
    emit transformChanged();
}

void ManipulatorHelper::setFrame(int index)
{
    // A listener of transformChanged() that writes the pose back through setTransform() is ignored
    // while busy is set.
    busy = true;
    frameIndex = index;
    if (m_manipulation) {
        const int count = int(m_manipulation->frames().size());
        m_manipulation->frame = std::max(0, std::min(index, count - 1));
    }
    updateManipulator();
    emit transformChanged();
    busy = false;
}

int ManipulatorHelper::frame() const
{
    return m_manipulation ? m_manipulation->frame : 0;
}

void ManipulatorHelper::setVisible(bool visible)
{
    m_visible = visible;
    // placeManipulator() attaches when visible but never detaches, so hiding has to do it here.
    if (!visible)
        m_manipulator->Detach();
    updateManipulator();
}

bool ManipulatorHelper::setTransform(const Eigen::Isometry3d& pose, std::uint64_t editRun)
{
    // An ignored pose, with no manipulation or in the middle of another change, counts as reached.
    if (!m_manipulation || busy)
        return true;
    busy = true;
    const std::uint64_t applied = generation;
    m_manipulation->editRun = editRun;
    // A world pose takes the path of a drag, preview and then commit; one in the reference frame
    // is left to apply().
    if (m_global) {
        m_manipulation->preview(pose);
        m_manipulation->commit(pose);
    } else {
        m_manipulation->apply(pose);
    }
    // A manipulation replaced meanwhile has changed the cell, so it took the pose.
    bool reached = true;
    // If the count has moved on, m_manipulation is another object or null, so neither its result
    // nor its editRun may be touched.
    if (generation == applied) {
        reached = m_manipulation->reachedLastPose();
        m_manipulation->editRun = 0;
    }
    updateManipulator();
    emit transformChanged();
    busy = false;
    return reached;
}

void ManipulatorHelper::previewTransform(const Eigen::Isometry3d& pose)
{
    if (!m_manipulation || busy || !m_manipulation->previewsTypedPoses())
        return;
    // The reference frame is where the manipulated frame sits, seen from the world, at the reference pose.
    const Eigen::Isometry3d world =
        m_global ? pose : m_manipulation->transform() * m_manipulation->referenceTransform().inverse() * pose;
    // With pure shifts, a world x of 100 and a reference x of 10 put the reference frame at 90, so
    // a typed 15 is shown at 105.
    m_manipulation->preview(world);
    placeManipulator(world);
}

Eigen::Isometry3d ManipulatorHelper::transform() const
{
    if (!m_manipulation)
        return Eigen::Isometry3d::Identity();
    return m_global ? m_manipulation->transform() : m_manipulation->referenceTransform();
}

bool ManipulatorHelper::isOwnChild(const AIS_InteractiveObject* object) const
{
    for (const opencascade::handle<PrsMgr_PresentableObject>& child : m_manipulator->Children()) {
        if (child.get() == object)
            return true;
    }
    return false;
}

Eigen::Isometry3d ManipulatorHelper::draggedPose() const
{
    return fromTrsf(trihedron->LocalTransformation());
}

void ManipulatorHelper::onTransformMoved(const AIS_InteractiveObject* object)
{
    if (!m_manipulation || isOwnChild(object))
        return;
    m_manipulation->preview(draggedPose());
}

void ManipulatorHelper::onTransformFinished(const AIS_InteractiveObject* object)
{
    if (!m_manipulation || isOwnChild(object))
        return;
    // Copied first, because commit() can lead to a new manipulation, and setting that places the
    // trihedron anew.
    const Eigen::Isometry3d pose = draggedPose();
    busy = true;
    m_manipulation->commit(pose);
    // Moves the trihedron to where the manipulation now reports itself, even if that differs from
    // the dragged pose. Does nothing if the commit left no manipulation.
    updateManipulator();
    emit transformChanged();
    busy = false;
}

} // namespace tamsor

#include "moc_manipulator_helper.cpp"
