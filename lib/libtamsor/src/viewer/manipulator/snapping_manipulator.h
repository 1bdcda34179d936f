#pragma once

#include "domain/snap_settings.h"

#include <AIS_Manipulator.hxx>

namespace tamsor {

// A manipulator whose drags move in whole distance steps and turn in whole angle steps, counted
// from where the drag began (not from a world grid). While snapping, scaling is never applied.
// It answers type queries as an AIS_Manipulator, which the view relies on to size manipulators.
class SnappingManipulator : public AIS_Manipulator
{
public:
    SnappingManipulator();
    ~SnappingManipulator() override;

    SnapSettings snapSettings() const { return m_snap; }
    void setSnapSettings(const SnapSettings& settings) { m_snap = settings; }
    bool snapEnabled() const { return m_snap.enabled; }
    double snapDistance() const { return m_snap.distance; }
    double snapAngle() const { return m_snap.angle; }

    // Whether the part of the given mode is shown on axis 0, 1 or 2.
    bool hasPart(int axis, AIS_ManipulatorMode mode) const;

    Standard_Boolean ProcessDragging(const opencascade::handle<AIS_InteractiveContext>& context,
                                     const opencascade::handle<V3d_View>& view,
                                     const opencascade::handle<SelectMgr_EntityOwner>& owner,
                                     const Graphic3d_Vec2i& dragFrom, const Graphic3d_Vec2i& dragTo,
                                     const AIS_DragAction action) override;

private:
    SnapSettings m_snap;
};

// The parts that move a plane: the Z arrow along its normal, the X and Y rings to tilt it and the
// Z plane handle to slide it within itself.
class PlaneManipulator : public SnappingManipulator
{
public:
    PlaneManipulator();
    ~PlaneManipulator() override;
};

// The snapped motion: D = S T S^-1 in the start frame S, its translation rounded to whole
// distances and its rotation angle to whole angles (a step of 0 leaves that part free), scale
// dropped; returned in world coordinates.
gp_Trsf snapMotion(const gp_Trsf& motion, const gp_Ax2& startPlacement, double distance, double angle);

} // namespace tamsor
