#pragma once

#include "rm/collision/allowed_collision_matrix.h"

#include <iosfwd>
#include <optional>
#include <stdexcept>
#include <string>

namespace editor {

namespace urdf {
class Group;
class World;
} // namespace urdf

class SrdfWriteError : public std::runtime_error
{
public:
    explicit SrdfWriteError(const std::string& message) : std::runtime_error(message) {}
};

struct SrdfWriteOptions
{
    // Validator expressions with "&&" and "!" for readers of the first model format.
    bool legacyExpressions = false;
    // The pairs to write as not tested; the world's own matrix when absent.
    std::optional<rm::AllowedCollisionMatrix> collisionMatrix;
    // Millimetres per written length unit of prismatic group-state values:
    // 1000 writes metres. Values of revolute joints are radians either way.
    double lengthScale = 1.0;
    // The robot's name in the world form when not empty; else the name the
    // semantic description gave it, else the description's (the URDF's).
    std::string robotName;
    // Group-state values in the shortest form that reads back to the same
    // value (ROS packages), instead of "%.17g".
    bool shortestNumbers = false;
};

// The robot's name in the world form of the SRDF (see SrdfWriteOptions::robotName).
std::string srdfRobotName(const urdf::World& world, const SrdfWriteOptions& options);

// The semantic description of the whole world. The file forms build the whole
// document first and replace the file only once the new one is complete.
// Throw SrdfWriteError.
void writeSrdf(const std::string& path, const urdf::World& world, const SrdfWriteOptions& options = {});
void writeSrdf(std::ostream& stream, const urdf::World& world, const SrdfWriteOptions& options = {});
// The group, its states, and the pairs and validators inside it.
void writePresetSrdf(const std::string& path, const urdf::Group& group, const SrdfWriteOptions& options = {});
void writePresetSrdf(std::ostream& stream, const urdf::Group& group, const SrdfWriteOptions& options = {});

// Token by token: the word "and" with the blanks around it becomes "&&", the
// word "not" with the blanks after it becomes "!". Quoted text is left alone.
std::string legacyExpression(const std::string& expression);

} // namespace editor
