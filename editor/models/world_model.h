#pragma once

#include "models/urdf_model.h"

namespace editor {

class Document;

// The element tree model of an open document: hidden elements get greyed
// icons, renaming in place is an undoable document edit, and drops re-parent
// the document's selection.
class WorldModel : public MutableUrdfModel
{
    Q_OBJECT

public:
    // A null root means the world of the document's project.
    explicit WorldModel(Document* document, urdf::Element* root = nullptr);

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::DropActions supportedDropActions() const override;
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;

    Document* document() const { return document_; }

public slots:
    void visibilityChanged(const editor::urdf::Element* element);

private:
    Document* document_;
};

// The icon as the disabled mode draws it, at every size it offers.
QIcon greyedIcon(const QIcon& icon);

} // namespace editor
