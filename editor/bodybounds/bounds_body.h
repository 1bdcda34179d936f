#pragma once

#include "bounds/bounds_types.h"

#include <memory>

namespace rm {
class Body;
}

namespace editor::urdf {
class Body;
class Element;
} // namespace editor::urdf

namespace editor::bounds {

// A body record for one result, in the result's link frame: a box or cylinder at
// the result's pose, or a hull mesh (with vertex normals and a file name
// "meshes/hull_XXXX.dae") at the identity. No margin. Throws
// std::bad_variant_access for a valueless result.
rm::Body boundsToBody(const Bounds3d& bounds);

// A new collision body with the convex hull of every body below the element, in
// the frame of their common link; null when there is no body below it.
std::unique_ptr<urdf::Body> convexHullBody(const urdf::Element& element);

} // namespace editor::bounds
