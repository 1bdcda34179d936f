#pragma once

namespace editor {

class Document;

// A panel of the main window that shows the window's open cell. The window
// hands every document it shows to its panels through here, and null when
// the document goes away; a panel never owns the document.
class DocumentPanel
{
public:
    virtual ~DocumentPanel() = default;

    virtual void setDocument(Document* document) = 0;
};

} // namespace editor
