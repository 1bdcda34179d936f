#pragma once

namespace editor {

class Document;

// The document the element actions work on: the active main window's, or
// null. The main window sets it when it becomes active and clears it when its
// document goes away; tests set it directly.
Document* currentDocument();
void setCurrentDocument(Document* document);

// A current document exists and its selection holds at least one element.
bool canActOnSelection();

} // namespace editor
