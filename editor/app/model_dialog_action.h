#pragma once

namespace editor {

class Document;
class MainWindow;

// Shows the model configuration dialog for the document without blocking the
// window. Save pushes the collected record and then the preview image as two
// undo steps; the dialog closes, dropping its edits, when the document goes.
void openModelDialog(MainWindow* window, Document* document);

} // namespace editor
