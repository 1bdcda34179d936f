#pragma once

#include <AIS_Point.hxx>
#include <AIS_TexturedShape.hxx>

#include <Eigen/Geometry>

class QIcon;

namespace tamsor {

// A point at the origin drawn with the icon at a fixed screen size (sizes that are powers of two
// grow by one pixel so that the marker has a centre pixel).
opencascade::handle<AIS_Point> iconMarker(const QIcon& icon, int pixelSize);

// A square of pixelSize * scale length units centred on the placement's origin, in its Y-Z plane
// facing along its X axis, showing the icon.
opencascade::handle<AIS_TexturedShape> iconPlane(const QIcon& icon, const Eigen::Isometry3d& placement, int pixelSize,
                                                 double scale);

} // namespace tamsor
