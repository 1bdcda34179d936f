#pragma once

#include "models/world_filter.h"

#include "itemmodels/tree_skip_filter_proxy_model.h"

#include <Eigen/Geometry>

#include <functional>
#include <optional>
#include <utility>
#include <string>
#include <vector>

namespace editor {

class WorldModel;

namespace urdf {
class Element;
class Group;
class Project;
} // namespace urdf

// The world tree as the tree panel shows it: a group directly under the world
// is presented by its root element, labelled with the group's name; elements
// the filter rejects, and while group contents are hidden what a group
// encompasses, are folded into their nearest shown ancestor. Presets dragged
// from the library are handed to the import hook.
class SimplifiedWorldModel : public tamsor::TreeSkipFilterProxyModel
{
    Q_OBJECT

public:
    // Preset id, destination (null: the world) and origin.
    using PresetImport = std::function<void(const std::string&, urdf::Element*, const Eigen::Isometry3d&)>;

    // The project gives the world's groups and the model record that binds
    // robots, tools and stations to them; both must outlive the model.
    SimplifiedWorldModel(WorldModel* source, const urdf::Project* project, QObject* parent = nullptr);

    // Resets the model and regroups.
    void setFilter(const WorldFilter& filter);
    const WorldFilter& filter() const { return filter_; }
    void setPresetImport(PresetImport import) { presetImport_ = std::move(import); }

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QStringList mimeTypes() const override;
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;

    // The world for an invalid index.
    urdf::Element* element(const QModelIndex& index) const;
    QModelIndex indexOf(const urdf::Element* element) const;
    std::vector<urdf::Element*> foldedElements(const QModelIndex& index) const;
    // The row's element followed by its folded elements.
    std::vector<urdf::Element*> rowElements(const QModelIndex& index) const;
    // The first of the world's groups whose root is element.
    urdf::Group* groupOf(const urdf::Element* element) const;

    const std::vector<const urdf::Element*>& groupRoots() const { return roots_; }
    const std::vector<const urdf::Element*>& groupMembers() const { return members_; }
    const std::vector<const urdf::Element*>& groupContents() const { return contents_; }

public slots:
    void recalculateGroupedElements();

protected:
    bool showRow(int sourceRow, const QModelIndex& sourceParent) const override;
    bool acceptRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    std::vector<urdf::Group*> worldGroups() const;
    const urdf::Element* sourceElement(int sourceRow, const QModelIndex& sourceParent) const;
    urdf::Element* dropTarget(const QModelIndex& parent) const;

    WorldModel* worldModel_;
    const urdf::Project* project_;
    WorldFilter filter_;
    std::vector<const urdf::Element*> roots_;
    std::vector<const urdf::Element*> members_;
    std::vector<const urdf::Element*> contents_;
    PresetImport presetImport_;
    // Each group root with the first group on it, sorted by root; built on
    // first use after a reset, so that labelling a row does not walk all groups.
    mutable std::optional<std::vector<std::pair<const urdf::Element*, urdf::Group*>>> rootGroups_;
};

} // namespace editor
