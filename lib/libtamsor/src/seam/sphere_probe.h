#pragma once

// Two small measuring tools of the seam geometry: a sphere grown from a point
// into the parts, and a grid of sampled values over a rectangle.

#include <Eigen/Core>

#include <vector>

namespace tamsor {

class BulletContactWorld;

// Grows the probe sphere of a contact world from a point along a direction
// until its contacts stop facing back along that direction.
struct SphereProbe
{
    // The search ends when the last change of radius is at most this.
    double tolerance = 0.01;
    // The first radius, and the growth while nothing blocks.
    double step = 1.0;
    // The search ends once the radius reaches this.
    double maxRadius = 100.0;
    // A contact whose normal turns more than this (radians) from the reversed
    // direction blocks the sphere.
    double angleLimit = 0.5;
    BulletContactWorld* world = nullptr;
    // A sphere object of `world`; reach() moves and resizes it.
    unsigned int probeIndex = 0;

    // The largest distance from the origin to a contact of the last sphere
    // tried; -1 when that sphere touched nothing. The direction is a unit
    // vector. Throws std::invalid_argument without a world, and what
    // BulletContactWorld::setSphere throws for a probe index that is no sphere
    // of the world.
    double reach(const Eigen::Vector3d& origin, const Eigen::Vector3d& direction) const;
};

// Values sampled over the rectangle [xMin, xMax] x [yMin, yMax]: the first
// coordinate runs along the rows, the second along the columns. Every row is
// expected to be as long as the first.
struct ValueGrid
{
    std::vector<std::vector<double>> values;
    double xMin = 0.0;
    double xMax = 1.0;
    double yMin = 0.0;
    double yMax = 1.0;

    // Throws std::out_of_range naming the index when either is outside.
    double at(int row, int column) const;
    int rowCount() const;
    // The length of the first row; 0 without rows.
    int columnCount() const;
    // The cell at (round(rowCount * u), round(columnCount * v)); the far edge
    // (u or v of 1 and the upper half of the last cell) reads the last row or
    // column.
    double cellValue(double u, double v) const;
    double valueAt(double x, double y) const;
    // The largest value (each row's maximum rounded to single precision), never
    // below 0.
    double maxValue() const;
};

} // namespace tamsor
