#pragma once

#include <iosfwd>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace rm {

class PlanningContext;
class World;

// An SRDF document that could not be read or names things the robot lacks.
class SrdfLoadError : public std::runtime_error
{
public:
    explicit SrdfLoadError(const std::string& message) : std::runtime_error(message) {}
    explicit SrdfLoadError(const char* message) : std::runtime_error(message) {}
    // A document that is no well-formed XML: where the parser stopped and why.
    SrdfLoadError(const std::string& message, int offset, std::string xmlProblem)
        : std::runtime_error(message), offset(offset), xmlProblem(std::move(xmlProblem))
    {}

    // The parser's position in the document (bytes from its start), -1 for every other error.
    int offset = -1;
    // The parser's description of what is wrong there; empty for every other error.
    std::string xmlProblem;
};

// Adds the semantic description of a robot: joint groups with their group
// states go into the world, disabled collision pairs into the context's
// matrix, expression state validators onto the context. Pairs marked
// "automatic" are skipped unless `includeAutomatic` is set.
//
// Throws SrdfLoadError at the first problem. World and matrix are then as they
// were (both are changed only once everything has been read); validators
// registered before the failure stay on the context.
//
// With `skipped` the document is read as ROS tools read it: an entry that
// names a link, joint or group the robot lacks (a group member, a group state
// or one of its values, a disabled pair, a validator) is left out and its
// message appended to `skipped`. A document that is not well-formed or whose
// root is not <robot> still fails.
//
// A joint the document declares as a virtual joint of its own (the robot's
// pose in the world) is no missing joint: groups keep naming it and states
// keep its value as written (JointGroup::listedMembers,
// GroupState::listedValues).
//
// `lengthScale` multiplies the group-state values of prismatic joints, which
// are lengths (1000 for a document in metres read into millimetres); the
// values of other joints are angles and are taken as they are.
void loadSrdf(const std::string& path, World& world, PlanningContext& context, bool includeAutomatic,
              std::vector<std::string>* skipped = nullptr, double lengthScale = 1.0);
void loadSrdf(std::istream& stream, World& world, PlanningContext& context, bool includeAutomatic,
              std::vector<std::string>* skipped = nullptr, double lengthScale = 1.0);

// The reader's rewrite of a validator expression into the evaluator's
// language: runs of '&' become " and ", and a '!' that is not part of "!="
// becomes " not ".
std::string rewriteValidatorExpression(const std::string& expression);

} // namespace rm
