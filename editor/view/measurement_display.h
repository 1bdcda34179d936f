#pragma once

#include <AIS_InteractiveContext.hxx>
#include <AIS_Point.hxx>
#include <AIS_Shape.hxx>

#include <Eigen/Geometry>

#include <optional>

namespace editor {
namespace urdf {
class Measurement;
}

// One calibration measurement in a 3D view: a target marker, which is what picks yield, and a
// sphere of the measurement's radius that is never selectable.
class MeasurementDisplay
{
public:
    MeasurementDisplay(const opencascade::handle<AIS_InteractiveContext>& context,
                       const urdf::Measurement* measurement);
    ~MeasurementDisplay();
    MeasurementDisplay(const MeasurementDisplay&) = delete;
    MeasurementDisplay& operator=(const MeasurementDisplay&) = delete;

    // The sphere at the current radius (remade when it changed); marker and sphere placed at pose.
    void updateSphere(const Eigen::Isometry3d& pose);
    void setVisible(bool visible);

    const opencascade::handle<AIS_Point>& marker() const { return marker_; }
    const opencascade::handle<AIS_Shape>& sphere() const { return sphere_; }
    const urdf::Measurement* measurement() const { return measurement_; }

private:
    opencascade::handle<AIS_InteractiveContext> context_;
    opencascade::handle<AIS_Point> marker_;
    opencascade::handle<AIS_Shape> sphere_;
    const urdf::Measurement* measurement_;
    double sphereRadius_ = 0.0;
    std::optional<Eigen::Isometry3d> placed_;
};

} // namespace editor
