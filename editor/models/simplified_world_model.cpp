/*
 * Shows the world tree with groups represented by their root elements, and routes drops onto it.
 * recalculateGroupedElements gathers roots, members and contents from the groups directly under
 * the world; showRow uses the lists to choose rows, and data uses them to label and tint them.
 * They change only when that method runs, so it must run again after the groups change. groupOf
 * keeps its own lookup from root to group. Preset drops end in the import hook, other drops in the
 * world model.
 */
#include "models/simplified_world_model.h"

#include "models/world_model.h"

#include "cell/group.h"
#include "cell/link.h"
#include "cell/props_binding.h"
#include "cell/project.h"
#include "cell/world.h"
#include "constants/mime_types.h"

#include "icons/icons.h"

#include <QColor>
#include <QMimeData>

#include <algorithm>

namespace editor {

namespace {

// The order is by address and says nothing about the tree; it serves the binary search in holds
// and the set_difference in recalculateGroupedElements.
void sortUnique(std::vector<const urdf::Element*>& elements)
{
    std::sort(elements.begin(), elements.end());
    elements.erase(std::unique(elements.begin(), elements.end()), elements.end());
}

// The vector must have been through sortUnique, or the search may miss entries.
bool holds(const std::vector<const urdf::Element*>& sorted, const urdf::Element* element)
{
    return std::binary_search(sorted.begin(), sorted.end(), element);
}

tamsor::Icon groupIcon(const ComponentProps& props)
{
    if (std::holds_alternative<tamsor::RobotProps>(props))
        return tamsor::Icon::Robot;
    if (std::holds_alternative<tamsor::ToolProps>(props))
        return tamsor::Icon::Tool;
    if (std::holds_alternative<tamsor::WorkStationProps>(props))
        return tamsor::Icon::Kinematics;
    return tamsor::Icon::GroupRootLink;
}

} // namespace

SimplifiedWorldModel::SimplifiedWorldModel(WorldModel* source, const urdf::Project* project, QObject* parent)
    : TreeSkipFilterProxyModel(parent), worldModel_(source), project_(project)
{
    // Filled before the source is attached, because showRow reads these lists.
    recalculateGroupedElements();
    setSourceModel(source);
    // The lookup holds raw pointers, so it is dropped before a reset begins. It is dropped again
    // afterwards in case a groupOf call during the reset rebuilt it from the state in between.
    connect(this, &QAbstractItemModel::modelAboutToBeReset, this, [this] { rootGroups_.reset(); });
    connect(this, &QAbstractItemModel::modelReset, this, [this] { rootGroups_.reset(); });
}

void SimplifiedWorldModel::setFilter(const WorldFilter& filter)
{
    beginResetModel();
    filter_ = filter;
    recalculateGroupedElements();
    endResetModel();
}

std::vector<urdf::Group*> SimplifiedWorldModel::worldGroups() const
{
    std::vector<urdf::Group*> groups;
    const urdf::World* world = project_ ? project_->world() : nullptr;
    if (!world)
        return groups;
    for (urdf::Element* child : world->children()) {
        // Types are single bits, so one mask tests both kinds. Groups deeper in the tree are not
        // collected.
        if (child->type() & (urdf::ElementType::Group | urdf::ElementType::PresetGroup))
            groups.push_back(static_cast<urdf::Group*>(child));
    }
    return groups;
}

void SimplifiedWorldModel::recalculateGroupedElements()
{
    rootGroups_.reset();
    roots_.clear();
    members_.clear();
    contents_.clear();
    std::vector<const urdf::Element*> encompassed;
    for (const urdf::Group* group : worldGroups()) {
        if (const urdf::Link* root = group->rootElement())
            roots_.push_back(root);
        for (const urdf::Element* member : group->elements())
            members_.push_back(member);
        for (const urdf::Element* element : group->encompassedElements())
            encompassed.push_back(element);
    }
    sortUnique(roots_);
    sortUnique(members_);
    sortUnique(encompassed);
    // A root that another group encompasses must stay visible, so the roots of all groups are
    // taken out. If G1 with root A encompasses A, B and C, and G2 with root C encompasses C and D,
    // contents_ becomes B and D. Both inputs must be sorted, and the result comes out sorted,
    // ready for holds.
    std::set_difference(encompassed.begin(), encompassed.end(), roots_.begin(), roots_.end(),
                        std::back_inserter(contents_));
}

const urdf::Element* SimplifiedWorldModel::sourceElement(int sourceRow, const QModelIndex& sourceParent) const
{
    return worldModel_->element(worldModel_->index(sourceRow, 0, sourceParent));
}

bool SimplifiedWorldModel::showRow(int sourceRow, const QModelIndex& sourceParent) const
{
    const urdf::Element* element = sourceElement(sourceRow, sourceParent);
    if (!element)
        return false;
    // A group root passes whatever the filter says, since its row stands for the group. As
    // contents_ holds no roots, the last test cannot hide it either.
    const bool root = holds(roots_, element);
    if (!filter_.accepts(element) && !root)
        return false;
    return filter_.showContents || !holds(contents_, element);
}

bool SimplifiedWorldModel::acceptRow(int sourceRow, const QModelIndex& sourceParent) const
{
    const urdf::Element* element = sourceElement(sourceRow, sourceParent);
    return element && element->type() != urdf::ElementType::Body;
}

urdf::Element* SimplifiedWorldModel::element(const QModelIndex& index) const
{
    if (!index.isValid())
        return worldModel_->root();
    return worldModel_->element(mapToSource(index));
}

QModelIndex SimplifiedWorldModel::indexOf(const urdf::Element* element) const
{
    return mapFromSource(worldModel_->indexOf(element));
}

std::vector<urdf::Element*> SimplifiedWorldModel::foldedElements(const QModelIndex& index) const
{
    std::vector<urdf::Element*> elements;
    for (const QModelIndex& source : childSources(index))
        elements.push_back(worldModel_->element(source));
    return elements;
}

std::vector<urdf::Element*> SimplifiedWorldModel::rowElements(const QModelIndex& index) const
{
    std::vector<urdf::Element*> elements{element(index)};
    for (urdf::Element* folded : foldedElements(index))
        elements.push_back(folded);
    return elements;
}

urdf::Group* SimplifiedWorldModel::groupOf(const urdf::Element* element) const
{
    if (!element)
        return nullptr;
    if (!rootGroups_) {
        rootGroups_.emplace();
        for (urdf::Group* group : worldGroups())
            if (const urdf::Link* root = group->rootElement())
                rootGroups_->emplace_back(root, group);
        // Stable: of several groups on one root the first in child order stays first.
        std::stable_sort(rootGroups_->begin(), rootGroups_->end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
    }
    // Finds the first entry for this address, which is the first such group in child order. For an
    // element that is no root the search stops at some other entry or at the end, hence the
    // comparison that follows.
    const auto found = std::lower_bound(rootGroups_->begin(), rootGroups_->end(), element,
                                        [](const auto& entry, const urdf::Element* key) { return entry.first < key; });
    return found != rootGroups_->end() && found->first == element ? found->second : nullptr;
}

QVariant SimplifiedWorldModel::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole && role != Qt::DecorationRole && role != Qt::BackgroundRole)
        return TreeSkipFilterProxyModel::data(index, role);
    const urdf::Element* shown = index.isValid() ? element(index) : nullptr;
    if (shown && holds(roots_, shown)) {
        const urdf::Group* group = groupOf(shown);
        // roots_ and the groupOf lookup are refreshed at different times, so a listed root may no
        // longer have a group; its row then gets the base class's data.
        if (!group)
            return TreeSkipFilterProxyModel::data(index, role);
        // A group "arm" on the link "base_link" reads "arm (base_link)".
        if (role == Qt::DisplayRole)
            return QStringLiteral("%1 (%2)").arg(QString::fromStdString(group->name()),
                                                 QString::fromStdString(shown->name()));
        if (role == Qt::DecorationRole) {
            const ComponentProps props =
                project_ && project_->model() ? urdf::propsFor(project_->model()->properties, group) : ComponentProps{};
            // The bound kind's icon stands in for the root's own, still followed by what is folded in.
            return iconStrip(tamsor::icon(groupIcon(props)), index);
        }
    }
    if (role == Qt::BackgroundRole && shown) {
        // Members are tested first, so an element that is both member and content gets the
        // stronger tint, alpha 64 instead of 16. Root rows also come through here, but can be
        // tinted only as members.
        if (holds(members_, shown))
            return QColor(255, 0, 0, 64);
        if (holds(contents_, shown))
            return QColor(255, 64, 64, 16);
    }
    return TreeSkipFilterProxyModel::data(index, role);
}

QStringList SimplifiedWorldModel::mimeTypes() const
{
    return QStringList{presetMimeType} + worldModel_->mimeTypes();
}

urdf::Element* SimplifiedWorldModel::dropTarget(const QModelIndex& parent) const
{
    urdf::Element* target = element(parent);
    // The row of a group root stands for the group, so a drop on it is aimed at the group and not
    // at the link. An invalid parent skips the lookup and stays the world.
    if (parent.isValid())
        if (urdf::Group* group = groupOf(target))
            return group;
    return target;
}

bool SimplifiedWorldModel::canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                                           const QModelIndex& parent) const
{
    if (!data)
        return false;
    if (!data->hasFormat(presetMimeType))
        return worldModel_->canDropMimeData(data, action, row, column, mapToSource(parent));
    if (!parent.isValid())
        return true;
    const urdf::Element* target = dropTarget(parent);
    if (!target)
        return false;
    const std::int32_t type = target->type();
    // A preset dropped on a group is attached at the group's tip link, so a group without one
    // cannot take it.
    if ((type & (urdf::ElementType::Group | urdf::ElementType::PresetGroup))
        && !static_cast<const urdf::Group*>(target)->tipLink())
        return false;
    if (type == urdf::ElementType::Joint && target->firstChildLink())
        return false;
    // PresetGroup is absent from this mask, so a preset group is refused even when it has a tip
    // link.
    return type & (urdf::ElementType::Joint | urdf::ElementType::Link | urdf::ElementType::Group);
}

bool SimplifiedWorldModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                                        const QModelIndex& parent)
{
    // Repeated here so that the code below can rely on it: data is not null, and a targeted group
    // has a tip link.
    if (!canDropMimeData(data, action, row, column, parent))
        return false;
    if (!data->hasFormat(presetMimeType))
        return worldModel_->dropMimeData(data, action, row, column, mapToSource(parent));
    const QByteArray id = data->data(presetMimeType);
    urdf::Element* target = dropTarget(parent);
    // Stays null for a drop on the world, as the import hook expects. A drop on the row "arm
    // (base_link)" resolves to the group and then to its tip link, not to base_link, while a joint
    // or a link that is no group root is passed on as it is.
    urdf::Element* destination = nullptr;
    if (target && (target->type() & (urdf::ElementType::Joint | urdf::ElementType::Link)))
        destination = target;
    else if (target && target->type() == urdf::ElementType::Group)
        destination = static_cast<urdf::Group*>(target)->tipLink();
    if (presetImport_)
        presetImport_(std::string(id.constData(), static_cast<std::size_t>(id.size())), destination,
                      Eigen::Isometry3d::Identity());
    return true;
}

} // namespace editor

#include "moc_simplified_world_model.cpp"
