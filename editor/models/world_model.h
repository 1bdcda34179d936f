#pragma once

#include "models/urdf_model.h"

namespace editor {

class TreeEdits;
class ViewState;

// The element tree model of an open document: elements that the view state
// hides get greyed icons, renaming in place is an undoable edit of the owner,
// and drops re-parent the view state's selection through the owner.
class WorldModel : public MutableUrdfModel
{
    Q_OBJECT

public:
    // The view state and the edits must outlive the model.
    WorldModel(urdf::World* world, ViewState* viewState, TreeEdits* edits, QObject* parent = nullptr);

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::DropActions supportedDropActions() const override;
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;

public slots:
    void visibilityChanged(const editor::urdf::Element* element);

private:
    urdf::World* world_;
    ViewState* viewState_;
    TreeEdits* edits_;
};

// The icon as the disabled mode draws it, at every size it offers.
QIcon greyedIcon(const QIcon& icon);

} // namespace editor
