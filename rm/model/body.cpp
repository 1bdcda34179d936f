#include "rm/model/body.h"

#include "rm/geometry/shape.h"

#include <boost/uuid/random_generator.hpp>

#include <utility>

namespace rm {

boost::uuids::uuid Body::generateUuid()
{
    // Bodies are created on worker threads too (loading, body generation), and
    // the generator is not thread-safe: each thread keeps its own, seeded from
    // the operating system's random source on first use. A Mersenne Twister
    // rather than the default generator, which asks the system for every
    // identifier: one system call per body was a fifth of loading a robot.
    thread_local boost::uuids::random_generator_mt19937 generator;
    return generator();
}

Body::Body(std::unique_ptr<Shape> shape, const Eigen::Isometry3d& origin)
    : shape(std::move(shape)), origin(origin), uuid(generateUuid())
{}

Body::Body(const Body& other)
    : shape(other.shape ? other.shape->clone() : nullptr), origin(other.origin), hasColor(other.hasColor),
      color(other.color), uuid(generateUuid()), extras(other.extras)
{}

Body::Body(Body&& other) noexcept
    : shape(std::move(other.shape)), origin(other.origin), hasColor(other.hasColor), color(other.color),
      uuid(other.uuid), extras(std::move(other.extras))
{}

Body& Body::operator=(const Body& other)
{
    if (this != &other) {
        shape = other.shape ? other.shape->clone() : nullptr;
        origin = other.origin;
        hasColor = other.hasColor;
        color = other.color;
        uuid = generateUuid();
        extras = other.extras;
    }
    return *this;
}

Body& Body::operator=(Body&& other) noexcept
{
    if (this != &other) {
        shape = std::move(other.shape);
        origin = other.origin;
        hasColor = other.hasColor;
        color = other.color;
        uuid = other.uuid;
        extras = std::move(other.extras);
    }
    return *this;
}

Body::~Body() = default;

} // namespace rm
