#pragma once

#include "viewer/manipulator/snapping_manipulator.h"

#include <AIS_InteractiveContext.hxx>
#include <AIS_Plane.hxx>

#include <Eigen/Geometry>

#include <QObject>

#include <utility>
#include <vector>

namespace tamsor {

class OpenCascadeView;

// Switches displayed objects to one selection mode and gives them their previous modes back when
// it ends. Objects without an active mode, and view cubes, are left alone.
class SelectionModeOverride
{
public:
    SelectionModeOverride(const opencascade::handle<AIS_InteractiveContext>& context, int mode);
    SelectionModeOverride(const std::vector<opencascade::handle<AIS_InteractiveObject>>& objects,
                          const opencascade::handle<AIS_InteractiveContext>& context, int mode);
    ~SelectionModeOverride();
    SelectionModeOverride(const SelectionModeOverride&) = delete;
    SelectionModeOverride& operator=(const SelectionModeOverride&) = delete;

    // -1 switches every saved object to no mode at all.
    void setMode(int mode);

private:
    void save(const std::vector<opencascade::handle<AIS_InteractiveObject>>& objects, int mode);

    opencascade::handle<AIS_InteractiveContext> context;
    std::vector<std::pair<opencascade::handle<AIS_InteractiveObject>, std::vector<int>>> saved;
};

// Lets the user choose a plane in a view, by picking a face or by dragging a plane manipulator
// that carries a translucent patch sized to cover the bounds of interest.
class PlaneSelector : public QObject
{
    Q_OBJECT

public:
    using Plane = Eigen::Hyperplane<double, 3>;

    explicit PlaneSelector(OpenCascadeView* view, QObject* parent = nullptr);
    ~PlaneSelector() override;

    // The plane n . x + d = 0 under the manipulator.
    Plane plane() const;
    void setPlane(const Plane& plane);
    void setBounds(const Eigen::AlignedBox3d& bounds);
    const Eigen::AlignedBox3d& bounds() const { return m_bounds; }
    const opencascade::handle<PlaneManipulator>& manipulator() const { return m_manipulator; }
    const opencascade::handle<AIS_Plane>& patch() const { return m_patch; }

signals:
    void planeChanged();

public slots:
    void setVisible(bool visible);
    void viewSelectionChanged();
    void updatePlaneBounds();

private slots:
    void planeMoved();

private:
    OpenCascadeView* view;
    SelectionModeOverride modeOverride;
    opencascade::handle<PlaneManipulator> m_manipulator;
    opencascade::handle<AIS_Plane> m_patch;
    Eigen::AlignedBox3d m_bounds;
    bool visible = true;
};

} // namespace tamsor
