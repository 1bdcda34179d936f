#pragma once

#include "rm/io/urdf_reader.h"

#include <cstdint>
#include <stdexcept>
#include <string>

namespace editor {

namespace urdf {
class Element;
}

class ResourceWriter;

class UrdfWriteError : public std::runtime_error
{
public:
    explicit UrdfWriteError(const std::string& message) : std::runtime_error(message) {}
};

struct UrdfWriteOptions
{
    // 0 leaves identity origins out.
    std::int32_t alwaysWriteOrigin = 0;
    // Millimetres per written length unit: 1000 writes metres.
    double lengthScale = 1.0;
    // Radians per written angle unit of revolute joint limits and velocities:
    // pi/180 writes degrees.
    double angleScale = 1.0;
    // Not owned; null writes each mesh's own resource path.
    ResourceWriter* resourceWriter = nullptr;
    // How "rpy" is meant; the reader must be given the same.
    rm::UrdfConventions conventions = rm::UrdfConventions::Cell;
    // A mimic that is linear in one other joint is written in the standard
    // form that ROS tools read (joint, multiplier, offset); any other keeps
    // its expression.
    bool plainMimics = false;
    // The robot's name when not empty; else the name the description gave
    // it, else the world's own.
    std::string robotName;
    // Every number in the shortest form that reads back to the same value
    // (ROS packages); otherwise the fixed-point forms of cells. Numbers a
    // description gave keep their text either way while they hold.
    bool shortestNumbers = false;
    // Writes the root link and a joint to every top link whenever the world
    // has more than one, so that the document has one root as ROS tools
    // require. Without it the root is written only where the description
    // declared one (a root link named like the world's, as the UR5's).
    bool singleRoot = false;
};

// The name a written document gives the world's robot (see UrdfWriteOptions::robotName).
std::string urdfRobotName(const urdf::Element& root, const UrdfWriteOptions& options);

// Writes the URDF document of root (a world, or a group for presets). The whole
// document is built first (mesh files are exported meanwhile); the file is
// replaced only once the new one is complete, so a failure leaves the previous
// file as it was. Throws UrdfWriteError, and lets the resource writer's errors through.
void writeUrdf(const std::string& path, const urdf::Element& root, UrdfWriteOptions options = {});

// The document of root without declaration and comment lines; empty for kinds
// that have no place in URDF.
std::string urdfToString(const urdf::Element& root, UrdfWriteOptions options = {});

} // namespace editor
