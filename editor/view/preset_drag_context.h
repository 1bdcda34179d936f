#pragma once

#include "cell/element.h"

#include <AIS_InteractiveObject.hxx>
#include <Standard_Handle.hxx>

#include <QObject>

#include <Eigen/Geometry>

#include <map>
#include <memory>
#include <optional>

class QDragMoveEvent;

namespace tamsor {
class DisplayedObject;
}

namespace editor {

class Document;
class SimulationWidget;

// Follows one preset drag over the 3D view: a sphere on every place the preset
// can go (the world and every link without child joints; the current one
// blue), a circle at the drop point, and the grid in the destination's XY
// plane. A drop emits dropped() with the destination and the drop point in its
// frame; leaving the view, a new drag entering it or a drop ends the context.
// Everything shown is built once, at construction; a move only recolours and
// moves markers and queues one redraw.
class PresetDragContext : public QObject
{
    Q_OBJECT

public:
    static constexpr double sphereRadius = 25.0; // pixels on screen
    static constexpr double circleRadius = 50.0; // pixels on screen
    static constexpr double pickReach = 100.0;   // scene units around a candidate

    // Filters the host's drag events until it is deleted; the host is its parent.
    PresetDragContext(Document* document, SimulationWidget* host);
    ~PresetDragContext() override;

    bool eventFilter(QObject* watched, QEvent* event) override;

    // The candidate the pick line through the pixel (device pixels of the view)
    // passes within pickReach of; the last in candidate order, null for none.
    urdf::Element* pickDestination(double x, double y) const;
    // Destination, drop point, markers and grid for the pointer of a drag move.
    void updatePlacement(const QDragMoveEvent* event);

    urdf::Element* destination() const { return destination_; }
    // The drop point in the destination's frame: a translation in its XY plane.
    const Eigen::Isometry3d& offset() const { return offset_; }
    // The candidates and their anchor points in the world, ordered by address.
    const std::map<urdf::Element*, Eigen::Vector3d>& candidatePoints() const { return candidatePoints_; }
    opencascade::handle<AIS_InteractiveObject> candidateMarker(urdf::Element* candidate) const;
    opencascade::handle<AIS_InteractiveObject> dropMarker() const;
    // The snapped drop point in the world, where the circle is drawn.
    const Eigen::Vector3d& dropPoint() const { return dropPoint_; }

signals:
    void dropped(editor::urdf::Element* destination, const Eigen::Isometry3d& offset);

private:
    void setCandidateColour(urdf::Element* candidate, bool current);
    // The destination's frame in the world for the document's current state.
    Eigen::Isometry3d destinationFrame() const;

    Document* document_;
    SimulationWidget* host_;
    urdf::Element* destination_ = nullptr;
    Eigen::Isometry3d offset_ = Eigen::Isometry3d::Identity();
    std::map<urdf::Element*, Eigen::Vector3d> candidatePoints_;
    std::map<urdf::Element*, std::unique_ptr<tamsor::DisplayedObject>> candidateMarkers_;
    std::unique_ptr<tamsor::DisplayedObject> dropMarker_;
    Eigen::Vector3d dropPoint_ = Eigen::Vector3d::Zero();
};

} // namespace editor
