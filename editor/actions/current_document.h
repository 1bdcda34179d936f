#pragma once

#include <QObject>

namespace editor {

class Document;

// Tells who follows the current document (the element menu) that it changed.
class CurrentDocumentNotifier : public QObject
{
    Q_OBJECT

signals:
    void changed(editor::Document* document);
};
CurrentDocumentNotifier& currentDocumentNotifier();

// The document the element actions work on: the active main window's, or
// null. The main window sets it when it becomes active and clears it when its
// document goes away; tests set it directly.
Document* currentDocument();
void setCurrentDocument(Document* document);

// A current document exists and its selection holds at least one element.
bool canActOnSelection();

} // namespace editor
