#pragma once

#include <Eigen/Geometry>

#include <memory>

namespace rm {

// Kind codes returned by Shape::type(). The collision adapters and the URDF
// writer switch on these numbers, so they must never be renumbered.
struct ShapeType
{
    enum : int
    {
        Box = 0,
        Capsule = 1,
        Cone = 2,
        Cylinder = 3,
        Mesh = 4,
        Plane = 5,
        Sphere = 6,
        OcTree = 7,
    };
};

// Abstract geometry of a visual or collision body, expressed in the body's own
// frame. Holds no data itself; every kind overrides all operations.
class Shape
{
public:
    virtual ~Shape() = default;

    // One of the ShapeType codes.
    virtual int type() const = 0;

    // Grows the shape by the given distance in place; a negative value shrinks it.
    virtual void pad(double padding) = 0;

    // Copy of the same kind; a mesh shares its parts with the copy until either side edits them.
    virtual std::unique_ptr<Shape> clone() const = 0;

    // Axis-aligned bounds in the shape's own frame.
    virtual Eigen::AlignedBox3d boundingBox() const = 0;

protected:
    // Copying only through derived kinds (or clone()), never by slicing a Shape.
    Shape() = default;
    Shape(const Shape&) = default;
    Shape& operator=(const Shape&) = default;
    Shape(Shape&&) = default;
    Shape& operator=(Shape&&) = default;
};

} // namespace rm
