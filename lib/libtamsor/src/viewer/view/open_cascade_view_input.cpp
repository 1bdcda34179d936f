// Mouse and wheel input, the controller hooks and the selection operations of the 3D view.
#include "viewer/view/open_cascade_view.h"

#include <SelectMgr_EntityOwner.hxx>

#include <QCursor>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QWindow>

#include <cmath>

namespace tamsor {

// Buttons other than these three, such as the back and forward buttons, add no bit. Left and right
// held together give both bits, so the controller sees the combination.
Aspect_VKeyMouse OpenCascadeView::mouseButtonsToKeys(Qt::MouseButtons buttons)
{
    Aspect_VKeyMouse keys = Aspect_VKeyMouse_NONE;
    if (buttons.testFlag(Qt::LeftButton))
        keys |= Aspect_VKeyMouse_LeftButton;
    if (buttons.testFlag(Qt::MiddleButton))
        keys |= Aspect_VKeyMouse_MiddleButton;
    if (buttons.testFlag(Qt::RightButton))
        keys |= Aspect_VKeyMouse_RightButton;
    return keys;
}

// Several modifiers combine by OR, as with the buttons. On macOS Qt by default reports the Command
// key as ControlModifier, so Command arrives here as CTRL.
Aspect_VKeyFlags OpenCascadeView::modifiersToKeyFlags(Qt::KeyboardModifiers modifiers)
{
    Aspect_VKeyFlags flags = Aspect_VKeyFlags_NONE;
    if (modifiers.testFlag(Qt::ShiftModifier))
        flags |= Aspect_VKeyFlags_SHIFT;
    if (modifiers.testFlag(Qt::ControlModifier))
        flags |= Aspect_VKeyFlags_CTRL;
    if (modifiers.testFlag(Qt::AltModifier))
        flags |= Aspect_VKeyFlags_ALT;
    return flags;
}

// Qt reports positions in logical pixels, while the controller is fed device pixels. At a ratio of
// 1.5 the position (101, 33) becomes 151.5 and 49.5, rounded to (152, 50). Without a native window
// there is no ratio to apply and the origin is returned.
Graphic3d_Vec2i OpenCascadeView::devicePosition(const QPointF& position) const
{
    const QWindow* window = nativeWindow();
    if (!window)
        return Graphic3d_Vec2i(0, 0);
    const double ratio = window->devicePixelRatio();
    return Graphic3d_Vec2i(int(std::round(position.x() * ratio)), int(std::round(position.y() * ratio)));
}

void OpenCascadeView::mousePressEvent(QMouseEvent* event)
{
    if (m_view.IsNull())
        return;
    if (UpdateMouseButtons(devicePosition(event->position()), mouseButtonsToKeys(event->buttons()),
                           modifiersToKeyFlags(event->modifiers()), false))
        inputArrived();
    // Kept in logical pixels, as mouseReleaseEvent compares it with the same kind of position.
    m_pressPosition = event->pos();
}

void OpenCascadeView::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_context.IsNull())
        return;
    // On a release, buttons() no longer holds the button let go, so the controller learns of the
    // release from the missing bit.
    if (UpdateMouseButtons(devicePosition(event->position()), mouseButtonsToKeys(event->buttons()),
                           modifiersToKeyFlags(event->modifiers()), false))
        inputArrived();
    // A click is a release on the very pixel of the last press; one pixel off and no click signal
    // goes out.
    if (event->pos() == m_pressPosition) {
        emit mouseClicked();
        // button() is the one that caused this event. buttons() would not do here, since the
        // released button is already gone from it.
        if (event->button() == Qt::RightButton) {
            emit mouseRightClick();
            emit customContextMenuRequested(event->pos());
        }
    }
}

void OpenCascadeView::mouseMoveEvent(QMouseEvent* event)
{
    if (m_context.IsNull())
        return;
    Aspect_VKeyFlags flags = modifiersToKeyFlags(event->modifiers());
    // Shift pressed during a gesture must neither start a rectangle nor change the selection scheme.
    if (m_orbiting || m_panning || m_dragging)
        flags &= ~Aspect_VKeyFlags_SHIFT;
    if (UpdateMousePosition(devicePosition(event->position()), mouseButtonsToKeys(event->buttons()), flags, false))
        inputArrived();
    emit mouseMoved();
}

void OpenCascadeView::wheelEvent(QWheelEvent* event)
{
    if (m_view.IsNull())
        return;
    // Qt counts the wheel in eighths of a degree: a common notch of 120 becomes a delta of 15.
    const Aspect_ScrollDelta delta(devicePosition(event->position()), event->angleDelta().y() / 8,
                                   modifiersToKeyFlags(event->modifiers()));
    if (UpdateZoom(delta))
        inputArrived();
}

void OpenCascadeView::OnSelectionChanged(const opencascade::handle<AIS_InteractiveContext>& context,
                                         const opencascade::handle<V3d_View>& view)
{
    AIS_ViewController::OnSelectionChanged(context, view);
    // Set before the signal, so that a directly connected slot already finds the frame requested.
    m_inputNeedsFrame = true;
    emit selectionChanged();
}

void OpenCascadeView::OnObjectDragged(const opencascade::handle<AIS_InteractiveContext>& context,
                                      const opencascade::handle<V3d_View>& view, AIS_DragAction action)
{
    try {
        AIS_ViewController::OnObjectDragged(context, view, action);
    } catch (const Standard_Failure&) {
        // A dragged object's own code failed; the drag still ends in the signals below.
    } catch (const std::exception&) {}
    // Only an Update keeps the flag up; every other action clears it. mouseMoveEvent reads it to
    // mask Shift.
    m_dragging = action == AIS_DragAction_Update;
    if (action != AIS_DragAction_Start)
        m_inputNeedsFrame = true;
    // Receivers get a raw pointer, so one that keeps the object must take a handle of its own. An
    // action other than Update or Stop emits neither signal.
    if (action == AIS_DragAction_Update)
        emit dragMoved(myDragObject.get());
    else if (action == AIS_DragAction_Stop)
        emit dragFinished(myDragObject.get());
}

// Returns true once per gesture. Frames that are moving, idle with the button held, idle with no
// button and idle again give false, false, true, false; the third clears active, which keeps the
// fourth quiet.
bool OpenCascadeView::gestureEnded(bool& active, bool moving) const
{
    // The controller's buffer only says "moving" on frames with new input; a frame drawn for any
    // other reason while the button is still held does not end the gesture.
    if (moving) {
        active = true;
        return false;
    }
    if (active && PressedMouseButtons() == Aspect_VKeyMouse_NONE) {
        active = false;
        return true;
    }
    return false;
}

void OpenCascadeView::handlePanning(const opencascade::handle<V3d_View>& view)
{
    // The end can only show in a call where ToPan is false, so the check must stand outside any
    // test for panning. viewpointChanged thus comes once per gesture, not with every move.
    if (gestureEnded(m_panning, myGL.Panning.ToPan))
        emit viewpointChanged();
    AIS_ViewController::handlePanning(view);
}

void OpenCascadeView::handleOrbitRotation(const opencascade::handle<V3d_View>& view, const gp_Pnt& point,
                                          bool toLockZUp)
{
    // The same rule as for panning, with a flag of its own, so the end of one gesture is not taken
    // for the end of the other.
    if (gestureEnded(m_orbiting, myGL.OrbitRotation.ToRotate))
        emit viewpointChanged();
    AIS_ViewController::handleOrbitRotation(view, point, toLockZUp);
}

void OpenCascadeView::handleZoom(const opencascade::handle<V3d_View>& view, const Aspect_ScrollDelta& delta,
                                 const gp_Pnt* point)
{
    // A zoom step has no held button whose release could mark its end, so each call reports on its
    // own instead of going through gestureEnded.
    emit viewpointChanged();
    AIS_ViewController::handleZoom(view, delta, point);
}

// The mode is a set of bits: 1 rotates, 2 pans, 4 zooms. Mode 5 allows rotation and zoom but no
// panning, and 0 blocks all three.
void OpenCascadeView::setInteractionMode(int im)
{
    SetAllowRotation((im & 1) != 0);
    SetAllowPanning((im & 2) != 0);
    SetAllowZooming((im & 4) != 0);
}

void OpenCascadeView::setPanLock(bool lockPan)
{
    // This is the same switch that bit 2 of setInteractionMode sets, so the later of the two calls
    // decides.
    SetAllowPanning(!lockPan);
}

void OpenCascadeView::setSelected(const QList<opencascade::handle<AIS_InteractiveObject>>& objects)
{
    if (m_context.IsNull())
        return;
    m_context->ClearSelected(false);
    for (const opencascade::handle<AIS_InteractiveObject>& object : objects) {
        // AddOrRemoveSelected toggles: without this test an object listed twice would be selected
        // and then deselected again. The false arguments hold back the redraw until invalidate().
        if (!m_context->IsSelected(object))
            m_context->AddOrRemoveSelected(object, false);
    }
    invalidate();
}

QList<opencascade::handle<AIS_InteractiveObject>> OpenCascadeView::selectedObjects() const
{
    QList<opencascade::handle<AIS_InteractiveObject>> objects;
    if (m_context.IsNull())
        return objects;
    // The loop uses the context's own selection iterator, so nothing inside it may start another
    // one. It yields one entry per selected owner, so an object with several selected parts can
    // appear repeatedly.
    for (m_context->InitSelected(); m_context->MoreSelected(); m_context->NextSelected())
        objects.append(opencascade::handle<AIS_InteractiveObject>::DownCast(m_context->SelectedOwner()->Selectable()));
    return objects;
}

opencascade::handle<AIS_InteractiveObject> OpenCascadeView::detectedObject() const
{
    const opencascade::handle<SelectMgr_EntityOwner> owner = m_context->DetectedOwner();
    if (owner.IsNull())
        return {};
    return opencascade::handle<AIS_InteractiveObject>::DownCast(owner->Selectable());
}

QPoint OpenCascadeView::cursorPosition() const
{
    // Scaled to device pixels like devicePosition: at a ratio of 2, (10, 20) in the widget becomes
    // (20, 40).
    const QPointF local = QPointF(mapFromGlobal(QCursor::pos())) * devicePixelRatioF();
    return QPoint(int(std::round(local.x())), int(std::round(local.y())));
}

} // namespace tamsor
