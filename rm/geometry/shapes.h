#pragma once

#include "rm/geometry/shape.h"

#include <Eigen/Core>

namespace rm {

// The primitive shapes. Each lies centred at the origin of its own frame;
// cylinders, capsules and cones have their axis along local z. Dimensions are
// stored as given, without validation: zero, negative and non-finite values are
// kept, padded and boxed like any other.

// Box with full edge lengths along local x, y and z (not half extents).
class Box final : public Shape
{
public:
    explicit Box(const Eigen::Vector3d& size);
    Box(const Box&) = default;
    Box& operator=(const Box&) = default;

    int type() const override { return ShapeType::Box; }
    // Each full size grows by the padding, so every face moves out by half of it.
    void pad(double padding) override;
    std::unique_ptr<Shape> clone() const override;
    Eigen::AlignedBox3d boundingBox() const override;

    Eigen::Vector3d size;
};

// Solid cylinder between z = -length/2 and z = +length/2.
class Cylinder final : public Shape
{
public:
    Cylinder(double length, double radius);
    Cylinder(const Cylinder&) = default;
    Cylinder& operator=(const Cylinder&) = default;

    int type() const override { return ShapeType::Cylinder; }
    // Radius grows by the padding, length by twice the padding.
    void pad(double padding) override;
    std::unique_ptr<Shape> clone() const override;
    Eigen::AlignedBox3d boundingBox() const override;

    double length;
    double radius;
};

// Cylinder of `length` between the centres of two hemispherical caps of the same
// radius; it reaches from z = -(length/2 + radius) to z = +(length/2 + radius).
class Capsule final : public Shape
{
public:
    Capsule(double length, double radius);
    Capsule(const Capsule&) = default;
    Capsule& operator=(const Capsule&) = default;

    int type() const override { return ShapeType::Capsule; }
    // Only the radius grows: the caps already move out along z with it.
    void pad(double padding) override;
    std::unique_ptr<Shape> clone() const override;
    Eigen::AlignedBox3d boundingBox() const override;

    double length;
    double radius;
};

// Cone with its base disc of `radius` in the plane z = -length/2 and its apex at
// (0, 0, +length/2).
class Cone final : public Shape
{
public:
    Cone(double length, double radius);
    Cone(const Cone&) = default;
    Cone& operator=(const Cone&) = default;

    int type() const override { return ShapeType::Cone; }
    // Radius grows by the padding, length by twice the padding.
    void pad(double padding) override;
    std::unique_ptr<Shape> clone() const override;
    Eigen::AlignedBox3d boundingBox() const override;

    double length;
    double radius;
};

class Sphere final : public Shape
{
public:
    explicit Sphere(double radius);
    Sphere(const Sphere&) = default;
    Sphere& operator=(const Sphere&) = default;

    int type() const override { return ShapeType::Sphere; }
    void pad(double padding) override;
    std::unique_ptr<Shape> clone() const override;
    Eigen::AlignedBox3d boundingBox() const override;

    double radius;
};

// The unbounded plane {p : normal . p = offset}.
class Plane final : public Shape
{
public:
    // The normal is scaled to unit length (a zero normal is kept as it is); the
    // offset is stored unchanged, so it is the plane's distance from the origin.
    Plane(const Eigen::Vector3d& normal, double offset);
    Plane(const Plane&) = default;
    Plane& operator=(const Plane&) = default;

    int type() const override { return ShapeType::Plane; }
    // Moves the plane along its normal; the normal stays.
    void pad(double padding) override;
    std::unique_ptr<Shape> clone() const override;
    // The part of the plane above the square [-100, 100] in x and y. When the
    // normal has no z component those points span every z, and the box does too.
    Eigen::AlignedBox3d boundingBox() const override;

    Eigen::Vector3d normal;
    double offset;
};

} // namespace rm
