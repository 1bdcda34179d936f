#pragma once

#include "cell/element.h"
#include "cell/joint.h"

#include <QAbstractItemModel>

#include <Eigen/Geometry>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tamsor {
class ListProxyModel;
}

namespace editor {

namespace urdf {
class Group;
class GroupState;
class Link;
class Mimic;
} // namespace urdf

// MIME type of dragged element names: a QDataStream of one QString per element.
inline constexpr char urdfModelDataListMimeType[] = "application/x-urdfmodeldatalist";

// The element tree below a root as a one-column item model; the root itself is
// never a row. An index carries its parent element as internal pointer, so an
// index stays meaningful as long as its parent's child list is unchanged.
class UrdfModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    UrdfModel(const urdf::Element* root, QObject* parent = nullptr);

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;

    // The root for an invalid index.
    const urdf::Element* element(const QModelIndex& index) const;
    QModelIndex indexOf(const urdf::Element* element) const;
    // Every element below the root as one flat list, depth first.
    tamsor::ListProxyModel* listModel() const { return listModel_; }

protected:
    const urdf::Element* root_;

private:
    tamsor::ListProxyModel* listModel_;
};

// The element names written as drag data, each once, in index order.
QByteArray elementNamesData(const std::vector<const urdf::Element*>& elements);
// Every name of drag data, in order.
QStringList readElementNames(const QByteArray& data);

// The road by which undo commands change the tree: each mutator makes its
// change between the model's row notifications and reports every element it
// inserts, removes, changes or moves (not their descendants) through the
// item signals, synchronously, before it returns.
class MutableUrdfModel : public UrdfModel
{
    Q_OBJECT

public:
    MutableUrdfModel(urdf::Element* root, QObject* parent = nullptr);

    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

    urdf::Element* element(const QModelIndex& index) const;
    urdf::Element* root() const { return const_cast<urdf::Element*>(root_); }

    // The parent adopts the detached elements and the list is emptied. Nothing
    // happens (false, the list keeps them) for an empty list or when the
    // parent refuses any element.
    bool insertChildren(urdf::Element* parent, int row, std::vector<std::unique_ptr<urdf::Element>>& elements);
    bool insertChild(urdf::Element* parent, int row, std::unique_ptr<urdf::Element>& element);
    // The removed elements in row order, owned by the caller.
    std::vector<std::unique_ptr<urdf::Element>> removeChildren(urdf::Element* parent, int row, int count);
    std::unique_ptr<urdf::Element> removeChild(urdf::Element* parent, int row);
    // Row counted before the element leaves its place; see the source for the rules.
    void moveElement(urdf::Element* newParent, int row, urdf::Element* element);

    bool setName(urdf::Element* element, const std::string& name);
    void setJointType(urdf::Joint* joint, std::int32_t type);
    void setJointAxis(urdf::Joint* joint, const Eigen::Vector3d& axis);
    void setJointLimits(urdf::Joint* joint, const urdf::JointLimits& limits);
    void setJointOrigin(urdf::Joint* joint, const Eigen::Isometry3d& origin);
    void setDisabledCollisions(urdf::Link* link, const std::vector<urdf::Link*>& links);
    void setGroupElements(urdf::Group* group, const std::vector<urdf::Element*>& elements);
    void setGroupStateValue(urdf::GroupState* state, const urdf::Joint* joint, double value);
    void clearGroupStateValue(urdf::GroupState* state, const urdf::Joint* joint);
    void setMimicExpression(urdf::Mimic* mimic, const std::string& expression);
    void setMimicVariables(urdf::Mimic* mimic, const std::map<const urdf::Element*, std::string>& variables);

signals:
    void itemAboutToBeChanged(tamsor::ProjectItem* item);
    void itemAdded(tamsor::ProjectItem* item);
    void itemRemoved(tamsor::ProjectItem* item);
    void itemChanged(tamsor::ProjectItem* item);
    void itemMoved(tamsor::ProjectItem* item);

private:
    template <typename E, typename F>
    void bracket(E* element, F&& change)
    {
        emit itemAboutToBeChanged(element);
        change();
        emit itemChanged(element);
    }
};

} // namespace editor
