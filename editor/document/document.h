#pragma once

#include "constants/reference_updates.h"
#include "models/tree_edits.h"

#include "project/project_item.h"

#include <Eigen/Geometry>

#include <QList>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

class QUndoStack;

namespace rm {
class Shape;
class State;
} // namespace rm

namespace editor {

class BodiesModel;
struct BodyMaterial;
class PoseHistory;
class ResolverList;
class ViewState;
class WorldModel;

namespace urdf {
class Body;
class Element;
class Group;
class GroupState;
class Joint;
struct JointLimits;
class Link;
class Mimic;
class Preset;
class Project;
class ProjectSerialiser;
struct StateValidator;
class World;
} // namespace urdf

// Where a preset goes: a link, a joint or the world.
using PresetDestination = std::variant<urdf::Link*, urdf::Joint*, urdf::World*>;

// The one open cell of a main window: owns the project, the undo stack through
// which every edit passes, the item models whose mutators change the tree, the
// robot state and the view state that the views observe (selection, hidden and
// expanded elements). While an undo step runs it collects what the models
// report and announces it in one batch when the stack's index changes.
class Document : public QObject, public TreeEdits
{
    Q_OBJECT

public:
    // Takes the project, which must not be null.
    explicit Document(std::unique_ptr<urdf::Project> project, QObject* parent = nullptr);
    ~Document() override;

    urdf::Project* project() const { return project_.get(); }
    QUndoStack* undoStack() const { return undoStack_; }
    ViewState& viewState() const { return *viewState_; }
    WorldModel* worldModel() const { return worldModel_; }
    BodiesModel* bodiesModel() const { return bodiesModel_; }
    // The same object until the next setState.
    const rm::State& state() const { return *state_; }
    ResolverList& resolvers() const { return *resolvers_; }
    std::shared_ptr<urdf::ProjectSerialiser> serialiser() const { return serialiser_; }

    // The serialiser's name; without one, the unsaved name or else "Unsaved".
    QString displayName() const;
    // The name a cell without a serialiser goes by: a cell recovered from an autosave keeps the
    // name of the cell it was saved from. Empty for none; emits displayNameChanged.
    void setUnsavedName(const QString& name);
    QString unsavedName() const { return unsavedName_; }
    // Whether closing the cell would lose work: an edit since it was opened or
    // last saved to its own place, or content that lies in no cell file (a
    // cell recovered from an autosave, say), unless it is a new cell that
    // nobody has changed. The window's title and close question go by it.
    bool hasUnsavedWork() const;
    // A new cell starts empty: unchanged, there is nothing in it to keep.
    void setNewCell(bool newCell) { newCell_ = newCell; }
    // Emits displayNameChanged every time.
    void setSerialiser(std::shared_ptr<urdf::ProjectSerialiser> serialiser);
    // Writes the project through the serialiser; on failure the exception's
    // text goes to error and the result is false. Emits nothing and may run on
    // a worker thread while the project is left alone.
    bool save(std::shared_ptr<urdf::ProjectSerialiser> serialiser, QString& error) const;
    // A copy of the state replaces the current one; no undo step, not a modification.
    void setState(const rm::State& state);
    // The robot state for an undo command to change while its step runs; the end of the step
    // announces it with the step's other changes. Everything else goes through setState.
    rm::State& stateOfStep() { return *state_; }
    // Whether renaming and removing elements update the model record's
    // references to them; none by default.
    UpdateModelRefs referenceUpdates() const { return referenceUpdates_; }
    void setReferenceUpdates(UpdateModelRefs updates) { referenceUpdates_ = updates; }

    // Edit operations: each pushes one undo step (several commands inside one
    // macro where needed) and changes nothing directly.
    // On success the elements move into the undo step. False when the parent
    // refuses the element (or any of the list); then nothing is pushed and the
    // caller still holds what it passed. A negative index puts bodies first and
    // other kinds last; an index beyond the child count is taken as the end.
    bool addElement(std::unique_ptr<urdf::Element>& element, urdf::Element* parent, int index);
    bool addElements(std::vector<std::unique_ptr<urdf::Element>>& elements, urdf::Element* parent, int index);
    // A negative row appends; the caller checks that newParent accepts the element.
    void moveElement(urdf::Element* element, urdf::Element* newParent, int row);
    bool moveElements(const QList<urdf::Element*>& elements, urdf::Element* target, int row, bool askRetain) override;
    bool canMoveElement(urdf::Element* element, urdf::Element* target) const override;
    // Elements without a parent (the world) are skipped.
    void removeElement(urdf::Element* element);
    void removeElements(const QList<urdf::Element*>& elements);
    void renameElement(urdf::Element* element, const std::string& name) override;
    // Moves the group's root link under newParent's tip (null: the world);
    // refused without a push when that would put the root below itself.
    void changeGroupParent(urdf::Group* group, urdf::Group* newParent);
    // Inserts clones of the preset's root links (wrapped in offset elements
    // unless they can go in directly at the identity) and of its groups, one
    // undo step; the preset is only read.
    void loadPreset(const urdf::Preset& preset, const PresetDestination& destination, const Eigen::Isometry3d& origin);
    // The body takes the shape; the step keeps the former one for undo.
    void setBodyShape(urdf::Body* body, std::unique_ptr<rm::Shape> shape);

    // Property setters: one command each, nothing checked.
    void setBodyTransform(urdf::Body* body, const Eigen::Isometry3d& origin);
    // kind: 1 visual, 2 collision.
    void setBodyType(urdf::Body* body, std::int32_t kind);
    void setBodyMaterial(urdf::Body* body, const BodyMaterial& material);
    void setJointOrigin(urdf::Joint* joint, const Eigen::Isometry3d& origin);
    void setLinkDisabledCollisions(urdf::Link* link, std::vector<urdf::Link*> links);
    void setGroupElements(urdf::Group* group, std::vector<urdf::Element*> elements);
    // 2 revolute, 4 prismatic, anything else fixed.
    void setJointType(urdf::Joint* joint, std::int32_t type);
    void setJointAxis(urdf::Joint* joint, const Eigen::Vector3d& axis);
    void setJointLimits(urdf::Joint* joint, const urdf::JointLimits& limits);
    // present false removes the state's value for the joint. Merges with an
    // edit of the same joint in the same state pushed right before it.
    void setGroupStateValue(urdf::GroupState* state, const urdf::Joint* joint, double value, bool present);
    void setMimicVariables(urdf::Mimic* mimic, std::map<const urdf::Element*, std::string> variables);
    void setMimicExpression(urdf::Mimic* mimic, std::string expression);
    // Replaces the world's whole list, also with an equal one.
    void setStateValidators(std::vector<urdf::StateValidator> validators);

signals:
    void itemsAdded(const QList<tamsor::ProjectItem*>& items);
    void itemsRemoved(const QList<tamsor::ProjectItem*>& items);
    void itemsChanged(const QList<tamsor::ProjectItem*>& items);
    void itemsMoved(const QList<tamsor::ProjectItem*>& items);
    void itemsHaveChanged();
    void modified();
    void stateChanged();
    void displayNameChanged();

private slots:
    void operationStarted();
    void operationFinished();
    void itemAdded(tamsor::ProjectItem* item);
    void itemRemoved(tamsor::ProjectItem* item);
    void itemChanged(tamsor::ProjectItem* item);
    void itemMoved(tamsor::ProjectItem* item);

private:
    void purgeRemoved();

    // Declaration order is destruction order reversed: the undo stack, the view
    // state and the models (QObject children) outlive the project, so commands
    // must not reach into it when destroyed. Every QObject of a document is its
    // child, so that a document built on a worker thread moves as a whole.
    std::unique_ptr<urdf::Project> project_;
    QUndoStack* undoStack_ = nullptr;
    ViewState* viewState_ = nullptr;
    WorldModel* worldModel_ = nullptr;
    BodiesModel* bodiesModel_ = nullptr;
    std::unique_ptr<rm::State> state_;
    std::unique_ptr<PoseHistory> poseHistory_;
    std::unique_ptr<ResolverList> resolvers_;
    std::shared_ptr<urdf::ProjectSerialiser> serialiser_;
    QString unsavedName_;
    bool newCell_ = false;
    UpdateModelRefs referenceUpdates_;
    QList<tamsor::ProjectItem*> added_;
    QList<tamsor::ProjectItem*> removed_;
    QList<tamsor::ProjectItem*> changed_;
    QList<tamsor::ProjectItem*> moved_;
};

// Calls function once when item is one of items or lies below one of them.
// For listeners of itemsRemoved: an element inside a removed subtree keeps its
// parent, so the walk up reaches the removed element that the list names.
void callIfAffected(tamsor::ProjectItem* item, std::function<void()> function,
                    const QList<tamsor::ProjectItem*>& items);

} // namespace editor
