#pragma once

namespace editor {

class Document;
class MainWindow;

// Shows the model configuration dialog for the document without blocking the
// window. Save pushes what the user changed, the record and the preview image,
// as one undo step, and nothing when nothing changed; the dialog closes,
// dropping its edits, when the document goes.
void openModelDialog(MainWindow* window, Document* document);

} // namespace editor
