#pragma once

#include <QWidget>

namespace editor {

class Document;

namespace urdf {
class Element;
}

// What the property panel needs of an editing page: the bound document and
// the element to load.
class ElementPage : public QWidget
{
    Q_OBJECT

public:
    using QWidget::QWidget;

    virtual void setDocument(Document* document) = 0;
    virtual void setElement(urdf::Element* element) = 0;
};

} // namespace editor
