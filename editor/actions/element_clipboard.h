#pragma once

#include "cell/element.h"

#include <QString>

#include <memory>
#include <vector>

namespace editor {

// Detached copies of element trees, shared by every window of the process.
// Entries are never changed or added to a document themselves; Paste adds
// copies of them.
using ElementClipboard = std::vector<std::unique_ptr<urdf::Element>>;
ElementClipboard& elementClipboard();

// The actions work on the current document's top-most selected elements and
// return at once when their guard is false.
void copyElements();
// One undo step "Cut Elements".
void cutElements();
// Adds a copy of every entry under the first top-most selected element, or
// under the world when nothing is selected; one undo step "Paste Elements".
void pasteElements();
// Adds a copy of each selected tree under its source's parent; one undo step
// "Duplicate Elements".
void duplicateElements();

// False without a document or with an empty clipboard; when the target refuses
// an entry, also false with the reason set.
bool canPasteElements(QString& reason);
bool canDuplicateElements();
// A selection that holds a body of a kind that cannot be copied (an octree)
// can be neither copied, cut nor duplicated.
bool canCopyElements();

} // namespace editor
