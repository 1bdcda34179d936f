/*
 * Keeps one process-wide pointer to the document that the element actions work on, and signals
 * when setCurrentDocument changes it. A destroyed document reads as null from then on, without
 * that signal.
 */
#include "actions/current_document.h"

#include "document/document.h"
#include "models/view_state.h"

#include <QPointer>

namespace editor {

namespace {

// Guarded, so that a closed document is never handed out.
QPointer<Document>& current()
{
    static QPointer<Document> document;
    return document;
}

} // namespace

Document* currentDocument()
{
    return current().data();
}

CurrentDocumentNotifier& currentDocumentNotifier()
{
    static CurrentDocumentNotifier notifier;
    return notifier;
}

void setCurrentDocument(Document* document)
{
    if (current().data() == document)
        return;
    // Stored before the signal, so a slot that calls currentDocument() already gets the new one.
    current() = document;
    emit currentDocumentNotifier().changed(document);
}

bool canActOnSelection()
{
    const Document* document = currentDocument();
    return document && !document->viewState().selection().isEmpty();
}

} // namespace editor

#include "moc_current_document.cpp"
