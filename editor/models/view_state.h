#pragma once

#include "models/mesh_selection.h"

#include <QList>
#include <QObject>
#include <QSet>

#include <cstdint>
#include <map>

namespace tamsor {
class ProjectItem;
}

namespace editor {

namespace urdf {
class Body;
class Element;
} // namespace urdf

using MeshSelectionMap = std::map<urdf::Body*, MeshSelection>;

// What the views of one open cell show of it: the selection (its first entry
// is the current element), the mesh selection, the hidden and the expanded
// elements, and the element type last chosen in the property panel. The
// document owns it and keeps it clear of removed elements; views observe it.
// While the document runs an undo step, selection changes are announced only
// when the document says so.
class ViewState : public QObject
{
    Q_OBJECT

public:
    explicit ViewState(QObject* parent = nullptr);
    ~ViewState() override;

    const QList<tamsor::ProjectItem*>& selectedItems() const { return selected_; }
    urdf::Element* currentElement() const;
    QList<urdf::Element*> selection() const;
    // The top-most selected elements, each once, in tree order.
    QList<urdf::Element*> selectedElements() const;
    const MeshSelectionMap& meshSelection() const { return meshSelection_; }
    bool isVisible(const urdf::Element* element) const;
    bool isExpanded(const urdf::Element* element) const;
    const QSet<const urdf::Element*>& expandedElements() const { return expanded_; }

    // No signal; the current element stays first when it is in the new list.
    void assignSelection(const QList<tamsor::ProjectItem*>& items);
    void setSelection(const QList<tamsor::ProjectItem*>& items);
    void setSelectionSilently(const QList<tamsor::ProjectItem*>& items);
    // Null clears the selection.
    void setCurrentElement(urdf::Element* element);
    void setMeshSelection(const MeshSelectionMap& selection);
    void setVisible(const urdf::Element* element, bool visible);
    void showAll();
    void setExpanded(const urdf::Element* element, bool expanded);

    // Element type bit last chosen in the property panel; the document never changes it.
    std::int32_t currentType = 0;

    // For the document: selection changes from here on wait until
    // announceSelection; takePendingSelection answers (and forgets) whether
    // one waits; endOperation lets them through again.
    void beginOperation();
    bool takePendingSelection();
    void announceSelection();
    void endOperation();
    // Drops the items, which leave the cell, from every part of the view state.
    void forget(const QSet<const tamsor::ProjectItem*>& gone);

signals:
    void selectionChanged(bool silent = false);
    void visibilityChanged(const editor::urdf::Element* element);
    void expandedChanged(const editor::urdf::Element* element);

private:
    void selectionChangedPrivate(bool silent);

    QList<tamsor::ProjectItem*> selected_;
    MeshSelectionMap meshSelection_;
    QSet<const urdf::Element*> hidden_;
    QSet<const urdf::Element*> expanded_;
    bool inOperation_ = false;
    bool selectionPending_ = false;
};

} // namespace editor
