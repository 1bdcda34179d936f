#pragma once

#include <QList>

#include <string>

namespace editor {

namespace urdf {
class Element;
}

// The undoable edits that the element tree model asks of its owner (the
// document) when the user renames an element in place or drops elements on
// another.
class TreeEdits
{
public:
    virtual void renameElement(urdf::Element* element, const std::string& name) = 0;
    virtual bool canMoveElement(urdf::Element* element, urdf::Element* target) const = 0;
    // askRetain: whether the user may be asked to keep the elements' world poses.
    virtual bool moveElements(const QList<urdf::Element*>& elements, urdf::Element* target, int row,
                              bool askRetain) = 0;

protected:
    ~TreeEdits() = default;
};

} // namespace editor
