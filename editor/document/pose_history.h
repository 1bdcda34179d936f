#pragma once

#include "cell/state_carrier.h"

#include <map>

class QUndoCommand;
class QUndoStack;

namespace rm {
class State;
}

namespace editor {

namespace urdf {
class World;
}

// Keeps the robot state in step with the undo stack's changes of the robot model. Each step keeps
// the values it took from joints that left the model or their type, and undoing it gives them
// back; its undo keeps what it took for the step's redo in the same way. Joints that a new edit
// brings start afresh. A redo is told from a new push by the command found where the next redo
// would have come from.
class PoseHistory
{
public:
    // Notes the layout of a state that is current for the world's robot model.
    PoseHistory(const QUndoStack& stack, const urdf::World& world, const rm::State& state);

    // After a change of the stack's index: carries the state over to the robot model's present
    // structure (urdf::StateCarrier).
    void follow(const QUndoStack& stack, const urdf::World& world, rm::State& state);

private:
    struct Step
    {
        urdf::JointValues done;
        urdf::JointValues undone;
    };

    urdf::StateCarrier carrier_;
    std::map<const QUndoCommand*, Step> steps_;
    int index_ = 0;
    const QUndoCommand* nextRedo_ = nullptr;
};

} // namespace editor
