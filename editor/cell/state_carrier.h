#pragma once

#include "ids/uuid.h"

#include <Eigen/Core>

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace rm {
class Joint;
class State;
class World;
} // namespace rm

namespace editor::urdf {

class Element;
class Joint;
class World;

// The values of joints that left the robot model, or left the type they had, in one change: kept
// by joint element and type, so that a joint that comes back as it was takes them back.
class JointValues
{
public:
    // A joint already held keeps the values it has here: over a run of changes, the first counts.
    void add(const Element* joint, const tamsor::Uuid& uuid, std::int32_t type, const Eigen::VectorXd& values);
    void add(const JointValues& other);
    // The values that this very joint (same element, same UUID) left with in its present type;
    // null when there are none, or not as many as it has variables.
    const Eigen::VectorXd* find(const Joint& joint) const;
    bool empty() const { return entries_.empty(); }

private:
    struct Entry
    {
        tamsor::Uuid uuid;
        Eigen::VectorXd values;
    };
    std::map<std::pair<const Element*, std::int32_t>, Entry> entries_;
};

// Carries a robot state across changes of the robot model's structure by joint. The robot model
// knows its joints' values only by variable index, and removing, adding or retyping a joint moves
// the variables of every joint behind it; the Joint element is what the user knows as the joint,
// and it stays the same through a type change, a move and an undone removal.
//
// Reads the world's Joint elements, their robot-model joints and the joints' limits. Writes the
// state's positions, then brings its link poses and mimics up to date (rm::State::update).
class StateCarrier
{
public:
    // Notes which joint holds which of the state's variables; the state must be current for the
    // world's robot model.
    void note(const World& world, const rm::State& state);
    // Brings the state to the robot model's present structure and notes it. A joint that is still
    // there in the same type keeps its values. A joint that has come, or has changed its type,
    // takes the values found for it in `returning` (the first source that has them), or else
    // starts at 0 brought into its limits. Answers the values of the joints that have gone or
    // changed their type. A state that does not have the noted layout is only resized.
    JointValues carry(const World& world, rm::State& state, const std::vector<const JointValues*>& returning = {});

private:
    struct Slot
    {
        // The Joint element, or the robot-model joint of a joint that has no element.
        const void* holder = nullptr;
        bool element = false;
        tamsor::Uuid uuid{};
        std::int32_t type = 0;
        Eigen::Index first = 0;
        Eigen::Index count = 0;
    };
    struct Present
    {
        Slot slot;
        const rm::Joint* modelJoint = nullptr;
        const Joint* joint = nullptr;
    };
    static std::vector<Present> present(const World& world);

    const rm::World* robot_ = nullptr;
    std::uint64_t version_ = 0;
    Eigen::Index size_ = 0;
    std::vector<Slot> slots_;
};

} // namespace editor::urdf
