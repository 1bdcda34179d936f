#pragma once

#include <QDialog>
#include <QList>
#include <QPointer>

class QDialogButtonBox;

namespace tamsor {
class PlaneSelector;
class ProjectItem;
} // namespace tamsor

namespace editor {

class Document;
class SimulationWidget;

namespace urdf {
class Body;
}

// Cuts the selected mesh bodies with a plane dragged in the 3D view: Slice replaces every body by
// the part behind the plane and the part in front of it, one undo step "Slice meshes by plane".
// The bodies are those selected at opening; any removed from the cell meanwhile are skipped, and
// with none left Slice is disabled. The plane snaps like the window's manipulators, or not at all
// when the window has no manipulator toolbar.
class SliceMeshDialog : public QDialog
{
    Q_OBJECT

public:
    // The parent is the 3D view widget, whose view shows the plane.
    SliceMeshDialog(SimulationWidget* parent, Document* document);
    ~SliceMeshDialog() override;

    const QList<urdf::Body*>& bodies() const { return bodies_; }
    tamsor::PlaneSelector* planeSelector() const { return selector_; }
    QDialogButtonBox* buttonBox() const { return buttons_; }

public slots:
    void apply();
    void updateSnap();

private:
    void itemsRemoved(const QList<tamsor::ProjectItem*>& items);
    void updateButtons();

    QList<urdf::Body*> bodies_;
    tamsor::PlaneSelector* selector_ = nullptr;
    QPointer<Document> document_;
    QDialogButtonBox* buttons_ = nullptr;
};

// Opens a slice dialog on the document's selected mesh bodies over the window's 3D view; nothing
// without a view or without a body to cut.
SliceMeshDialog* openSliceMeshDialog(QWidget* window, Document* document);

} // namespace editor
