#pragma once

#include "constants/shortcuts.h"

#include "cell/element.h"

#include <QList>
#include <QToolBar>

#include <map>
#include <string>

class QMenu;

namespace editor {

class Document;
class ElementSelector;
class FilterWorldWidget;

// The base of an element name: trailing "_<number>", "_link", "_joint" and
// "_group" parts cut off, repeatedly.
std::string elementBaseName(std::string name);

// Adds elements to the open cell from the selection, finds an element by name
// and holds the world filter pop-up.
class UrdfToolbar : public QToolBar
{
    Q_OBJECT

public:
    // One run of an entry of the add menu: a visit of every selected element
    // in selection order, all in one undo step; what it created becomes the
    // selection.
    class UrdfOperation : public urdf::Visitor
    {
    public:
        explicit UrdfOperation(UrdfToolbar* toolbar) : toolbar(toolbar) {}
        virtual ~UrdfOperation() = default;

        void run(const QList<urdf::Element*>& selection);

        virtual void prepare(const QList<urdf::Element*>&) {}
        virtual void finish() {}
        virtual void noSelection() {}

    protected:
        Document& document() const { return *toolbar->document; }
        // Appends under parent; true and recorded when the parent took it.
        bool append(std::unique_ptr<urdf::Element> element, urdf::Element* parent, bool record = true);

    public:
        UrdfToolbar* toolbar;
        QList<urdf::Element*> created;
    };
    class AddLink;
    class AddJoint;
    class AddBody;
    class AddGroup;
    class AddGroupState;
    class AddMimic;
    class AddCalibration;
    class AddMeasurement;

    explicit UrdfToolbar(QWidget* parent = nullptr);

    void setDocument(Document* document);

    QAction* addLinkAction;
    QAction* addJointAction;
    QAction* addGroupAction;
    QAction* addGroupStateAction;
    QAction* addBodyAction;
    QAction* addMimicAction;
    QAction* addMeasurementAction;
    QAction* addCalibrationAction;
    QAction* addAction;
    ElementSelector* searchBox;
    QAction* filterAction;
    FilterWorldWidget* filterWidget;
    QMenu* addMenu;
    Document* document = nullptr;
    QAction* lastAddAction = nullptr;

public slots:
    void addLink();
    void addJoint();
    void addJointGroup();
    void addGroupState();
    void addBody();
    void addMimic();
    void addMeasurement();
    void addCalibration();
    void selectionChanged();
    // The bindings as the preferences resolve them; the "&Add" button takes "Add Element".
    void updateKeybinds(const std::map<editor::ShortcutAction, QString>& keybinds);

private:
    void selectSearchResult();
    template <typename Operation>
    void runOperation();

    QList<QMetaObject::Connection> documentConnections_;
};

} // namespace editor
