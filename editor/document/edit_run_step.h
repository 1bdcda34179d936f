#pragma once

#include <QString>
#include <QUndoCommand>

#include <cstdint>
#include <memory>
#include <vector>

namespace editor {

// One undo step of several commands that takes in the next step of the same edit run: the
// typed changes of one field of the manipulation panel become one step. Its commands swap
// values with the elements (redo and undo are the same swap), so a later step of the run that
// swaps the same members of the same elements in the same order adds nothing this step's undo
// needs: the stack drops it, and undo takes the elements back to where they were before the run.
class EditRunStep : public QUndoCommand
{
public:
    static constexpr int commandId = 76;

    // run 0 never merges. The moved elements, in order, and which of their frames moves tell
    // the edits of a run apart.
    EditRunStep(const QString& text, std::uint64_t run, std::vector<const void*> subjects, int frame = 0);
    ~EditRunStep() override;

    // Runs on the step's first redo, in the order added; undo runs in reverse order.
    void add(std::unique_ptr<QUndoCommand> command);
    bool isEmpty() const { return commands_.empty(); }

    void redo() override;
    void undo() override;
    int id() const override { return run_ ? commandId : -1; }
    bool mergeWith(const QUndoCommand* other) override;

private:
    std::uint64_t run_;
    std::vector<const void*> subjects_;
    int frame_;
    std::vector<std::unique_ptr<QUndoCommand>> commands_;
};

} // namespace editor
