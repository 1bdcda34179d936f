#pragma once

#include "panels/property_pages.h"

#include "project/project_item.h"

#include <QList>
#include <QWidget>

#include <map>

class QButtonGroup;
class QLabel;
class QScrollArea;
class QStackedWidget;
class QToolButton;

namespace editor {

// The editing pages, one per element kind, created on first use. A kind whose
// page is not registered shows a read-only summary: its kind and name.
class UrdfWidgetStack
{
public:
    explicit UrdfWidgetStack(QWidget* parent);

    QStackedWidget* widget() const { return stack_; }
    void setDocument(Document* document);
    // Null (or the world, which has no page) hides the stack.
    void setElement(urdf::Element* element);
    // The page on show; the summary page while the kind has none.
    QWidget* currentPage() const;
    QString summaryText() const;

private:
    QWidget* parent_;
    QStackedWidget* stack_;
    QLabel* summary_;
    Document* document_ = nullptr;
    std::map<PropertyPageKind, ElementPage*> pages_;
};

// The panel that edits the document's current element: one type button per
// kind in the selection, a title and a pin that keeps the shown element.
class PropertyWidget : public QWidget
{
    Q_OBJECT

public:
    explicit PropertyWidget(QWidget* parent = nullptr);
    ~PropertyWidget() override;

    void setDocument(Document* document);
    void setElement(urdf::Element* element);
    void updateTitle();

    urdf::Element* shownElement() const { return shown_; }
    QString title() const;
    QToolButton* pinButton() const { return pin_; }
    // The shown type buttons, in type order.
    QList<QToolButton*> visibleTypeButtons() const;
    QToolButton* typeButton(std::int32_t type) const;
    UrdfWidgetStack& stack() { return *stack_; }

public slots:
    void documentSelectionChanged();
    void documentItemsRemoved(const QList<tamsor::ProjectItem*>& items);
    void documentItemsChanged(const QList<tamsor::ProjectItem*>& items);
    void currentTypeChanged(int type, bool status);

private:
    Document* document_ = nullptr;
    QScrollArea* scroll_;
    QWidget* headerRow_;
    QLabel* title_;
    QButtonGroup* typeButtons_;
    QToolButton* pin_;
    std::unique_ptr<UrdfWidgetStack> stack_;
    urdf::Element* shown_ = nullptr;
    QList<urdf::Element*> representatives_;
    QList<QMetaObject::Connection> documentConnections_;
};

} // namespace editor
