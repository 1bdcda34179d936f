#include "viewer/manipulator/snapping_manipulator.h"

#include <AIS_InteractiveContext.hxx>
#include <gp_Ax3.hxx>
#include <gp_Quaternion.hxx>

#include <cmath>

namespace tamsor {

namespace {

// std::round takes halves away from zero.
double snapTo(double value, double step)
{
    return std::round(value / step) * step;
}

} // namespace

gp_Trsf snapMotion(const gp_Trsf& motion, const gp_Ax2& startPlacement, double distance, double angle)
{
    gp_Trsf toStart;
    toStart.SetTransformation(gp_Ax3(startPlacement));
    const gp_Trsf local = toStart * motion * toStart.Inverted();

    gp_Vec axis(1.0, 0.0, 0.0);
    double rotation = 0.0;
    local.GetRotation().GetVectorAndAngle(axis, rotation);
    if (rotation > M_PI)
        rotation -= 2.0 * M_PI;
    gp_XYZ offset = local.TranslationPart();

    if (distance > 0.0)
        offset = gp_XYZ(snapTo(offset.X(), distance), snapTo(offset.Y(), distance), snapTo(offset.Z(), distance));
    if (angle > 0.0)
        rotation = snapTo(rotation, angle);

    gp_Trsf turn;
    if (axis.Magnitude() > gp::Resolution())
        turn.SetRotation(gp_Ax1(gp::Origin(), gp_Dir(axis)), rotation);
    gp_Trsf shift;
    shift.SetTranslation(gp_Vec(offset));
    return toStart.Inverted() * (turn * shift) * toStart;
}

SnappingManipulator::SnappingManipulator() = default;

SnappingManipulator::~SnappingManipulator() = default;

bool SnappingManipulator::hasPart(int axis, AIS_ManipulatorMode mode) const
{
    if (axis < 0 || axis > 2)
        return false;
    switch (mode) {
    case AIS_MM_Translation:
        return myAxes[axis].HasTranslation();
    case AIS_MM_Rotation:
        return myAxes[axis].HasRotation();
    case AIS_MM_Scaling:
        return myAxes[axis].HasScaling();
    case AIS_MM_TranslationPlane:
        return myAxes[axis].HasDragging();
    case AIS_MM_None:
        break;
    }
    return false;
}

Standard_Boolean SnappingManipulator::ProcessDragging(const opencascade::handle<AIS_InteractiveContext>& context,
                                                      const opencascade::handle<V3d_View>& view,
                                                      const opencascade::handle<SelectMgr_EntityOwner>& owner,
                                                      const Graphic3d_Vec2i& dragFrom, const Graphic3d_Vec2i& dragTo,
                                                      const AIS_DragAction action)
{
    if (action != AIS_DragAction_Update || !m_snap.enabled)
        return AIS_Manipulator::ProcessDragging(context, view, owner, dragFrom, dragTo, action);
    if (!IsAttached() || !myHasStartedTransformation)
        return Standard_True;

    gp_Trsf motion;
    // A cursor ray parallel to the dragged axis or plane gives no motion; stay put for this update.
    if (!ObjectTransformation(dragTo.x(), dragTo.y(), view, motion))
        return Standard_True;

    const gp_Trsf snapped = snapMotion(motion, myStartPosition, m_snap.distance, m_snap.angle);

    const opencascade::handle<AIS_ManipulatorObjectSequence> objects = Objects();
    NCollection_Sequence<gp_Trsf>::Iterator start(myStartTrsfs);
    for (AIS_ManipulatorObjectSequence::Iterator it(*objects); it.More() && start.More(); it.Next(), start.Next()) {
        const opencascade::handle<AIS_InteractiveObject>& object = it.Value();
        const opencascade::handle<TopLoc_Datum3D>& parent = object->CombinedParentTransformation();
        gp_Trsf parentTrsf;
        if (!parent.IsNull())
            parentTrsf = parent->Trsf();
        object->SetLocalTransformation(parentTrsf.Inverted() * snapped * parentTrsf * start.Value());
    }

    if ((myCurrentMode == AIS_MM_Translation && myBehaviorOnTransform.FollowTranslation)
        || (myCurrentMode == AIS_MM_Rotation && myBehaviorOnTransform.FollowRotation)
        || (myCurrentMode == AIS_MM_TranslationPlane && myBehaviorOnTransform.FollowDragging)) {
        const gp_Pnt origin = myStartPosition.Location().Transformed(snapped);
        const gp_Dir main = myStartPosition.Direction().Transformed(snapped);
        const gp_Dir x = myStartPosition.XDirection().Transformed(snapped);
        SetPosition(gp_Ax2(origin, main, x));
    }
    return Standard_True;
}

PlaneManipulator::PlaneManipulator()
{
    setSnapSettings(SnapSettings{});
    SetSize(100.0f);
    SetPart(AIS_MM_Scaling, false);
    SetPart(0, AIS_MM_Translation, false);
    SetPart(1, AIS_MM_Translation, false);
    SetPart(0, AIS_MM_TranslationPlane, false);
    SetPart(1, AIS_MM_TranslationPlane, false);
    SetPart(2, AIS_MM_Rotation, false);
}

PlaneManipulator::~PlaneManipulator() = default;

} // namespace tamsor
