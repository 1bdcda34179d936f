#pragma once

#include <Eigen/Core>

#include <cmath>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace rm {

// One measured point: position, surface normal and colour. Coordinates are
// single precision because clouds are large and come from sensors; the field
// names follow the common point-cloud conventions so that code reading x/y/z,
// normal_x.. and r/g/b/a ports unchanged.
struct PointXYZRGBNormal
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float normal_x = 0.0f;
    float normal_y = 0.0f;
    float normal_z = 0.0f;
    // Colour bytes are stored blue, green, red, alpha (the packed BGRA order
    // that viewers and file formats expect).
    std::uint8_t b = 0;
    std::uint8_t g = 0;
    std::uint8_t r = 0;
    std::uint8_t a = 255;

    PointXYZRGBNormal() = default;
    PointXYZRGBNormal(float px, float py, float pz) : x(px), y(py), z(pz) {}

    Eigen::Vector3f position() const { return {x, y, z}; }
    void setPosition(const Eigen::Vector3f& p)
    {
        x = p.x();
        y = p.y();
        z = p.z();
    }

    Eigen::Vector3f normal() const { return {normal_x, normal_y, normal_z}; }
    void setNormal(const Eigen::Vector3f& n)
    {
        normal_x = n.x();
        normal_y = n.y();
        normal_z = n.z();
    }

    void setColor(std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint8_t alpha = 255)
    {
        r = red;
        g = green;
        b = blue;
        a = alpha;
    }

    // False when any coordinate is NaN or infinite; such points are skipped by
    // the spatial structures built over a cloud.
    bool isFinite() const;
};

// An ordered list of points. An organised cloud (from a depth camera) has
// width x height points in row order; an unorganised one has height 1.
class PointCloud
{
public:
    using Point = PointXYZRGBNormal;
    using Ptr = std::shared_ptr<PointCloud>;
    using ConstPtr = std::shared_ptr<const PointCloud>;

    std::vector<Point> points;
    std::uint32_t width = 0;
    std::uint32_t height = 1;
    // True when no point has a non-finite coordinate.
    bool is_dense = true;

    PointCloud() = default;
    explicit PointCloud(std::vector<Point> pts)
        : points(std::move(pts)), width(static_cast<std::uint32_t>(points.size()))
    {
        for (const Point& p : points)
            if (!p.isFinite())
                is_dense = false;
    }

    std::size_t size() const { return points.size(); }
    bool empty() const { return points.empty(); }
    void clear()
    {
        points.clear();
        width = 0;
        height = 1;
        is_dense = true;
    }
    void reserve(std::size_t n) { points.reserve(n); }
    // Appends a point; the cloud becomes unorganised (height 1).
    void push_back(const Point& p)
    {
        points.push_back(p);
        width = static_cast<std::uint32_t>(points.size());
        height = 1;
        if (!p.isFinite())
            is_dense = false;
    }

    Point& operator[](std::size_t i) { return points[i]; }
    const Point& operator[](std::size_t i) const { return points[i]; }

    std::vector<Point>::iterator begin() { return points.begin(); }
    std::vector<Point>::iterator end() { return points.end(); }
    std::vector<Point>::const_iterator begin() const { return points.begin(); }
    std::vector<Point>::const_iterator end() const { return points.end(); }

    bool isOrganized() const { return height > 1; }
};

inline bool PointXYZRGBNormal::isFinite() const
{
    return std::isfinite(x) && std::isfinite(y) && std::isfinite(z);
}

} // namespace rm
