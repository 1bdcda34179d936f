#pragma once

#include "models/simplified_world_model.h"
#include "models/world_filter.h"

#include <QWidget>

class QAction;
class QMenu;
class QTreeView;

namespace editor {

class Document;

namespace urdf {
class Element;
}

// The open cell's element tree, grouped and filtered, kept in step with the
// document's selection and expanded elements in both directions.
class UrdfWidget : public QWidget
{
    Q_OBJECT

public:
    explicit UrdfWidget(QWidget* parent = nullptr);

    // Null unbinds and deletes the tree's model.
    void setDocument(Document* document);
    // Where presets dropped on the tree go: the import of the window that holds the tree.
    void setPresetImport(SimplifiedWorldModel::PresetImport import);
    // The menu a context-menu request shows; the process-wide element menu unless set.
    void setContextMenu(QMenu* menu) { contextMenu_ = menu; }

    QTreeView* tree() const { return tree_; }
    SimplifiedWorldModel* model() const;
    QAction* expandAction() const { return expandAction_; }
    QAction* collapseAction() const { return collapseAction_; }
    const WorldFilter& worldFilter() const { return worldFilter_; }

public slots:
    void setWorldFilter(const editor::WorldFilter& filter);
    void documentSelectionChanged(bool silent);
    void documentExpandedChanged(const editor::urdf::Element* element);
    void selectionChanged();
    void expandSelected();
    void collapseSelected();
    void updateStructure();
    void updateActions();
    void actionShowContext(const QPoint& pos);
    void indexExpanded(const QModelIndex& index);
    void indexCollapsed(const QModelIndex& index);

private:
    void recordExpansion(const QModelIndex& index, bool expanded);

    bool updatingSelection_ = false;
    Document* document_ = nullptr;
    QTreeView* tree_;
    QAction* expandAction_;
    QAction* collapseAction_;
    WorldFilter worldFilter_;
    SimplifiedWorldModel::PresetImport presetImport_;
    QMenu* contextMenu_ = nullptr;
    QList<QMetaObject::Connection> documentConnections_;
};

} // namespace editor
