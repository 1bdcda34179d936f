#pragma once

#include "document/document.h"
#include "models/world_model.h"

#include <QUndoCommand>

#include <utility>

namespace editor {

// Swaps one data member of an element with a stored value and reports the
// element changed on the document's world model. Redo and undo are the same
// swap, so the command holds the value that is not in the element. No text,
// never merges: it lives inside macros.
template <typename T, typename V>
class ToggleCommand : public QUndoCommand
{
public:
    ToggleCommand(Document* document, T* element, V T::*member, V value)
        : document_(document), element_(element), member_(member), value_(std::move(value))
    {}

    void redo() override { swap(); }
    void undo() override { swap(); }

private:
    void swap()
    {
        using std::swap;
        swap(element_->*member_, value_);
        emit document_->worldModel()->itemChanged(element_);
    }

    Document* document_;
    T* element_;
    V T::*member_;
    V value_;
};

} // namespace editor
