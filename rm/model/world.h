#pragma once

#include "rm/model/calibration.h"
#include "rm/model/joint.h"
#include "rm/model/joint_group.h"
#include "rm/model/link.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace rm {

// Name of every world's root link.
extern const std::string rootLinkName;

// The robot model: a tree of links joined by joints, plus joint groups and
// calibration records. Built by one thread, then read by many (each with its own
// State). Links are numbered by their position in `links`, joint variables by
// running sums over `joints`; add and remove keep both numberings dense but do
// not wire, unwire or resize states: callers do that.
class World
{
public:
    explicit World(std::string name);
    // Destroys calibrations, groups, joints and links, in this order, so that
    // joints unwire from links that still exist.
    ~World();

    World(const World&) = delete;
    World& operator=(const World&) = delete;

    Link* addLink(std::unique_ptr<Link> link);
    Joint* addJoint(std::unique_ptr<Joint> joint);
    JointGroup* addGroup(std::unique_ptr<JointGroup> group);
    Calibration* addCalibration(std::unique_ptr<Calibration> calibration);

    // First match in list order, or null.
    Link* linkByName(const std::string& name);
    const Link* linkByName(const std::string& name) const;
    Joint* jointByName(const std::string& name);
    const Joint* jointByName(const std::string& name) const;
    JointGroup* groupByName(const std::string& name);
    const JointGroup* groupByName(const std::string& name) const;

    // Hand ownership back to the caller and renumber what follows. The object
    // must belong to this world; the root link is never removed.
    std::unique_ptr<Link> removeLink(Link* link);
    std::unique_ptr<Joint> removeJoint(Joint* joint);
    std::unique_ptr<JointGroup> removeGroup(JointGroup* group);

    // Rises whenever links or joints are added or removed, so that a state or a
    // checker made for an earlier form of the robot can tell that it is out of
    // date. Whoever changes the structure in other ways (joint kinds, bodies)
    // calls noteStructureChange.
    std::uint64_t structureVersion() const { return structureVersion_; }
    void noteStructureChange() { ++structureVersion_; }

    std::string name;
    Link* rootLink = nullptr;
    std::vector<std::unique_ptr<Link>> links;
    std::vector<std::unique_ptr<Joint>> joints;
    std::vector<std::unique_ptr<JointGroup>> groups;
    std::vector<std::unique_ptr<Calibration>> calibrations;
    std::size_t variableCount = 0;
    // What the description held for the robot beyond its links, joints and
    // calibrations (its name among them).
    DescriptionExtras extras;
    // What the semantic description (SRDF) held beyond groups, states, pairs and validators.
    SemanticExtras semanticExtras;

private:
    std::uint64_t structureVersion_ = 0;
};

} // namespace rm
