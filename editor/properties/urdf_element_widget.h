#pragma once

#include "properties/element_page.h"

#include "document/document.h"

#include "project/project_item.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <functional>
#include <map>

class QFormLayout;

namespace editor {

class Document;
class ElementSelector;

namespace urdf {
class Element;
}

// Base of the property pages: a form whose first row re-parents the shown
// element, and a registry of editing controls. Every registered control's
// change becomes one undo macro that applies the control's value to the shown
// element and then to every other selected element, in selection order. The
// page's spin boxes report typed values once finished (Return or leaving the
// field), so a typed value is one edit.
class UrdfElementWidget : public ElementPage
{
    Q_OBJECT

public:
    using Apply = std::function<void(urdf::Element*)>;

    explicit UrdfElementWidget(QWidget* parent = nullptr);
    ~UrdfElementWidget() override;

    void setDocument(Document* document) override;
    // Loads the element with the updating flag set.
    void setElement(urdf::Element* element) override;

    // The control's signal must reach propertySlot directly (it reads the sender).
    void registerProperty(QObject* control, Apply apply, const QString& undoText);
    void unregisterProperty(QObject* control);
    void setParentVisible(bool visible);

    Document* document() const { return document_; }
    urdf::Element* element() const { return element_; }
    bool isUpdating() const { return updating_; }
    QFormLayout* formLayout() const { return form_; }
    ElementSelector* parentSelector() const { return parentSelector_; }

public slots:
    void documentItemsChanged(const QList<tamsor::ProjectItem*>& items);
    void parentChanged();

protected slots:
    void propertySlot();

protected:
    // Every override calls its base first.
    virtual void load(urdf::Element* element);
    // The shown element left the cell (or the document went): drop whatever
    // refers to it. Every override calls its base.
    virtual void unload();
    // Runs an edit of the page's own with the updating flag set, outside any
    // macro of the base, so that the document's reports do not reload the page.
    void runUpdating(const std::function<void()>& function);

private:
    void documentItemsRemoved(const QList<tamsor::ProjectItem*>& items);
    void forgetElement();

    QPointer<Document> document_;
    urdf::Element* element_ = nullptr;
    bool updating_ = false;
    std::map<QObject*, Apply> applies_;
    std::map<QObject*, QString> undoTexts_;
    QFormLayout* form_;
    ElementSelector* parentSelector_;
    QList<QMetaObject::Connection> documentConnections_;
};

} // namespace editor
