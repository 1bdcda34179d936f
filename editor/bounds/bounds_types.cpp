/*
 * Gives the cylinder volume that the minimum-cylinder search compares between directions.
 */
#include "bounds/bounds_types.h"

#include <numbers>

namespace editor::bounds {

double OrientedCylinder3d::volume() const
{
    return std::numbers::pi * radius * radius * length;
}

} // namespace editor::bounds
