#pragma once

#include <QFlags>

namespace editor {

// Whether the cell model's references follow element names. A preference of
// the user, which the application hands to each open document.
enum UpdateModelRef : unsigned
{
    UpdateOnRename = 1, // a renamed element's name is renamed in the model too
    UpdateOnRemove = 2, // a removed element's name is cleared from the model
};
Q_DECLARE_FLAGS(UpdateModelRefs, UpdateModelRef)

} // namespace editor

Q_DECLARE_OPERATORS_FOR_FLAGS(editor::UpdateModelRefs)
