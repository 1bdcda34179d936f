#include "document/pose_history.h"

#include "cell/world.h"

#include "rm/model/state.h"

#include <QUndoStack>

#include <algorithm>
#include <set>
#include <vector>

namespace editor {

PoseHistory::PoseHistory(const QUndoStack& stack, const urdf::World& world, const rm::State& state)
    : index_(stack.index()), nextRedo_(stack.index() < stack.count() ? stack.command(stack.index()) : nullptr)
{
    carrier_.note(world, state);
}

void PoseHistory::follow(const QUndoStack& stack, const urdf::World& world, rm::State& state)
{
    const int index = stack.index();
    const int count = stack.count();
    std::vector<const urdf::JointValues*> returning;
    // Where the values of the joints that go now are kept, and whether they replace what is there.
    std::vector<urdf::JointValues*> keepers;
    bool replace = true;
    if (index < index_) {
        // Undone: what the earliest of the steps took is what was there before them.
        for (int i = index; i < std::min(index_, count); ++i) {
            Step& step = steps_[stack.command(i)];
            returning.push_back(&step.done);
            keepers.push_back(&step.undone);
        }
    } else if (index > index_ && nextRedo_ && index_ < count && stack.command(index_) == nextRedo_) {
        // Redone: the latest undo of the steps took what was there before it.
        for (int i = index - 1; i >= index_; --i) {
            Step& step = steps_[stack.command(i)];
            returning.push_back(&step.undone);
            keepers.push_back(&step.done);
        }
    } else if (index > 0) {
        // A new step, or one merged into the step on top, which keeps what it took first.
        Step& step = steps_[stack.command(index - 1)];
        if (index == index_)
            replace = false;
        keepers.push_back(&step.done);
    }

    urdf::JointValues gone = carrier_.carry(world, state, returning);
    for (urdf::JointValues* keeper : keepers) {
        if (replace)
            *keeper = gone;
        else
            keeper->add(gone);
    }

    // Steps the stack has dropped (a new push over undone steps, a clear, its undo limit): every
    // step it holds has an entry, so there are more entries only then.
    if (steps_.size() > static_cast<std::size_t>(count)) {
        std::set<const QUndoCommand*> held;
        for (int i = 0; i < count; ++i)
            held.insert(stack.command(i));
        std::erase_if(steps_, [&held](const auto& entry) { return held.count(entry.first) == 0; });
    }

    index_ = index;
    nextRedo_ = index < count ? stack.command(index) : nullptr;
}

} // namespace editor
