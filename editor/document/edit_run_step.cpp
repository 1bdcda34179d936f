/*
 * Plays a list of owned commands forwards on redo and backwards on undo, and decides by comparison
 * alone whether a newer step may be absorbed, copying nothing from it.
 */
#include "document/edit_run_step.h"

#include <utility>

namespace editor {

EditRunStep::EditRunStep(const QString& text, std::uint64_t run, std::vector<const void*> subjects, int frame)
    : run_(run), subjects_(std::move(subjects)), frame_(frame)
{
    setText(text);
}

EditRunStep::~EditRunStep() = default;

void EditRunStep::add(std::unique_ptr<QUndoCommand> command)
{
    commands_.push_back(std::move(command));
}

void EditRunStep::redo()
{
    for (const std::unique_ptr<QUndoCommand>& command : commands_)
        command->redo();
}

void EditRunStep::undo()
{
    for (auto it = commands_.rbegin(); it != commands_.rend(); ++it)
        (*it)->undo();
}

// The stack asks only with another command of this id (never -1, the id of run 0).
bool EditRunStep::mergeWith(const QUndoCommand* other)
{
    const auto* newer = static_cast<const EditRunStep*>(other);
    // Equal counts matter: if a step of two commands absorbed one of three, its undo would leave
    // the third change in place.
    return newer->run_ == run_ && newer->subjects_ == subjects_ && newer->frame_ == frame_ && newer->text() == text()
           && newer->commands_.size() == commands_.size();
}

} // namespace editor
