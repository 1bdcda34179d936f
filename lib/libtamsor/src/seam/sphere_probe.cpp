/*
 * Two measurements: one pushes a sphere into a contact world by trial radii, the other looks up
 * values in a table laid over a rectangle. The sphere search keeps moving one object of the shared
 * world and leaves it at the last size tried, so the world is changed afterwards. A lookup by
 * coordinates passes from valueAt through cellValue to at, turning position into fraction and
 * fraction into cell before the index is checked.
 */
#include "seam/sphere_probe.h"

#include "seam/bullet_contact_world.h"

#include "rm/util/angles.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace tamsor {

double SphereProbe::reach(const Eigen::Vector3d& origin, const Eigen::Vector3d& direction) const
{
    if (world == nullptr)
        throw std::invalid_argument("The sphere probe has no contact world");
    const int index = static_cast<int>(probeIndex);
    double radius = step;
    double previous = 0.0;
    PartContacts latest;
    const Eigen::Vector3d back = -direction;
    // Whole steps first, then halving. With step 1 and a first block at radius 3 the tries are 1,
    // 2, 3, 2.5, then 2.75 if free or 2.25 if blocked, until the change is within the tolerance.
    while (std::abs(radius - previous) > tolerance && radius < maxRadius) {
        // The centre sits 0.1 further out than the radius, so the sphere's surface stays 0.1 in
        // front of the origin at every size.
        world->setSphere(index, radius, origin + (radius + 0.1) * direction);
        latest = world->contacts(index);
        const double change = std::abs(radius - previous);
        const double half = change / 2.0;
        const bool blocked = std::any_of(latest.normals.begin(), latest.normals.end(), [&](const Eigen::Vector3d& n) {
            return rm::angleBetween(n, back) > angleLimit;
        });
        double next = 0.0;
        if (blocked)
            next = radius - half;
        else if (std::abs(change - step) < 1e-4)
            next = radius + step;
        else
            next = radius + half;
        previous = radius;
        radius = next;
    }
    // These contacts belong to the last sphere placed, not to the newer value in radius. A loop
    // that never ran also ends here.
    if (latest.points.empty())
        return -1.0;
    double farthest = 0.0;
    for (const Eigen::Vector3d& point : latest.points)
        farthest = std::max(farthest, (point - origin).norm());
    return farthest;
}

double ValueGrid::at(int row, int column) const
{
    if (row < 0 || row >= rowCount())
        throw std::out_of_range("Grid row " + std::to_string(row) + " is out of range (" + std::to_string(rowCount())
                                + " rows)");
    const std::vector<double>& line = values[static_cast<std::size_t>(row)];
    if (column < 0 || static_cast<std::size_t>(column) >= line.size())
        throw std::out_of_range("Grid column " + std::to_string(column) + " is out of range ("
                                + std::to_string(line.size()) + " columns)");
    return line[static_cast<std::size_t>(column)];
}

int ValueGrid::rowCount() const
{
    return static_cast<int>(values.size());
}

int ValueGrid::columnCount() const
{
    return values.empty() ? 0 : static_cast<int>(values.front().size());
}

double ValueGrid::cellValue(double u, double v) const
{
    const auto cell = [](double fraction, int count) {
        const double index = std::round(count * fraction);
        // Written as a negation so that NaN is refused too, as a rectangle of zero width can give.
        // The second test catches fractions just above 1: 1.05 over 4 cells rounds to 4 and would
        // otherwise read the last cell.
        if (!(index >= 0.0 && index <= count) || (index == count && fraction > 1.0))
            throw std::out_of_range("Grid fraction " + std::to_string(fraction) + " lies outside the grid");
        // The far edge (up to a fraction of 1) rounds to one past the last cell; it reads the last one.
        return static_cast<int>(index) == count ? count - 1 : static_cast<int>(index);
    };
    // Without rows a valid fraction gives cell -1, which at() rejects.
    return at(cell(u, rowCount()), cell(v, columnCount()));
}

double ValueGrid::valueAt(double x, double y) const
{
    return cellValue((x - xMin) / (xMax - xMin), (y - yMin) / (yMax - yMin));
}

double ValueGrid::maxValue() const
{
    double result = 0.0;
    for (const std::vector<double>& row : values) {
        if (row.empty())
            continue;
        const auto rowMax = static_cast<float>(*std::max_element(row.begin(), row.end()));
        result = std::max(result, static_cast<double>(rowMax));
    }
    return result;
}

} // namespace tamsor
