#pragma once

namespace editor {

// A current document whose selection holds an element to remove.
bool canDeleteSelection();
// Removes the selection in one undo step; for each selected group that covers
// elements, asks whether they go too.
void deleteSelection();

} // namespace editor
