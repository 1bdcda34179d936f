#pragma once

#include "models/world_filter.h"

#include <QSortFilterProxyModel>

namespace editor {

// Filters the flat element list of a UrdfModel (its list model, which is this
// model's source) by a world filter.
class UrdfListFilterModel : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    explicit UrdfListFilterModel(QObject* parent = nullptr);

    // Takes the element-test parts of the filter.
    void setFilter(const WorldFilter& filter);
    // Null for an invalid index or a source that is not a list over a UrdfModel.
    urdf::Element* element(const QModelIndex& index) const;
    // The element of the first row whose display text is exactly name.
    urdf::Element* findByName(const QString& name) const;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    urdf::Element* sourceElement(const QModelIndex& sourceIndex) const;

    WorldFilter filter_;
};

} // namespace editor
