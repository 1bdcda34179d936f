#pragma once

#include <Eigen/Geometry>

namespace tamsor {

// The bounding box of a part or a weld operation; empty when there is nothing
// to bound.
class HasExtents
{
public:
    virtual ~HasExtents() = default;
    virtual Eigen::AlignedBox3d extents() const = 0;
};

} // namespace tamsor
