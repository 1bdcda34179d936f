#pragma once

#include "rm/model/description_extras.h"

#include <Eigen/Geometry>
#include <boost/uuid/uuid.hpp>

#include <memory>

namespace rm {

class Shape;

// A visual or collision body of a link: one shape placed at a pose in the link
// frame, with an optional colour and a random identity.
//
// Moving keeps the identity (bodies travel in and out of a link's vectors that
// way); copying makes a new body with a clone of the shape and a fresh UUID.
class Body
{
public:
    // Takes the shape (may be null), copies the origin, no colour given, grey
    // default colour and a fresh UUID.
    Body(std::unique_ptr<Shape> shape, const Eigen::Isometry3d& origin);

    Body(const Body& other);
    Body(Body&& other) noexcept;
    Body& operator=(const Body& other);
    Body& operator=(Body&& other) noexcept;
    ~Body();

    // Same identity, not same geometry.
    bool operator==(const Body& other) const { return uuid == other.uuid; }

    std::unique_ptr<Shape> shape;
    Eigen::Isometry3d origin;
    bool hasColor = false;
    Eigen::Vector4d color{0.5, 0.5, 0.5, 1.0};
    boost::uuids::uuid uuid;
    // What the description held for the body beyond the above.
    DescriptionExtras extras;

    // A fresh random (version 4) UUID. Safe to call from any thread.
    static boost::uuids::uuid generateUuid();
};

} // namespace rm
