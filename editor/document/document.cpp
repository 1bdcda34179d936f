/*
 * Builds the models, robot state and histories around one project and turns each undo step into
 * one batch of signals. While a step runs, the models' item signals fill four lists and open an
 * operation on the world and the view state. The stack's index change then runs operationFinished,
 * which announces the lists, clears them, closes both operations and refreshes the robot state.
 * Listeners therefore hear of a step only after all its commands have run.
 */
#include "document/document.h"

#include "document/pose_history.h"
#include "document/resolver_list.h"
#include "document/undo_commands.h"
#include "models/bodies_model.h"
#include "models/element_lists.h"
#include "models/view_state.h"
#include "models/world_model.h"

#include "cell/body.h"
#include "cell/project.h"
#include "cell/project_serialiser.h"
#include "cell/world.h"

#include "rm/model/state.h"

#include <QCoreApplication>
#include <QUndoStack>

#include <exception>
#include <utility>

namespace editor {

// The parameter is empty once project_ has taken it, so the body goes through project_. The order
// matters: the world model needs the view state, and the pose history needs the stack, the world
// and the state.
Document::Document(std::unique_ptr<urdf::Project> project, QObject* parent)
    : QObject(parent), project_(std::move(project))
{
    undoStack_ = new QUndoStack(this);
    viewState_ = new ViewState(this);
    worldModel_ = new WorldModel(project_->world(), viewState_, this, this);
    bodiesModel_ = new BodiesModel(project_->world(), this);
    state_ = std::make_unique<rm::State>(&project_->world()->robot());
    poseHistory_ = std::make_unique<PoseHistory>(*undoStack_, *project_->world(), *state_);
    resolvers_ = std::make_unique<ResolverList>(this);

    connect(undoStack_, &QUndoStack::indexChanged, this, &Document::operationFinished);
    connect(worldModel_, &MutableUrdfModel::itemAdded, this, &Document::itemAdded);
    connect(worldModel_, &MutableUrdfModel::itemRemoved, this, &Document::itemRemoved);
    connect(worldModel_, &MutableUrdfModel::itemChanged, this, &Document::itemChanged);
    connect(worldModel_, &MutableUrdfModel::itemMoved, this, &Document::itemMoved);
    connect(bodiesModel_, &BodiesModel::itemChanged, this, &Document::itemChanged);
}

Document::~Document()
{
    // The stack is a QObject child and is destroyed after the members; clearing
    // it then must not announce anything against a project that is gone.
    disconnect(undoStack_, nullptr, this, nullptr);
}

QString Document::displayName() const
{
    if (!serialiser_)
        return unsavedName_.isEmpty() ? QCoreApplication::translate("editor::Document", "Unsaved") : unsavedName_;
    return QString::fromStdString(serialiser_->name());
}

void Document::setUnsavedName(const QString& name)
{
    unsavedName_ = name;
    emit displayNameChanged();
}

bool Document::hasUnsavedWork() const
{
    // A recovered cell has a clean stack, no serialiser and newCell_ false, so it counts as
    // unsaved; an untouched new cell does not, until its first edit.
    return !undoStack_->isClean() || (!serialiser_ && !newCell_);
}

void Document::setSerialiser(std::shared_ptr<urdf::ProjectSerialiser> serialiser)
{
    serialiser_ = std::move(serialiser);
    emit displayNameChanged();
}

// The serialiser must not be null. error is written only on failure, and an exception not derived
// from std::exception passes through to the caller.
bool Document::save(std::shared_ptr<urdf::ProjectSerialiser> serialiser, QString& error) const
{
    try {
        serialiser->save(*project_);
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
        return false;
    }
    return true;
}

void Document::setState(const rm::State& state)
{
    // The copy is complete before the old state is freed, so passing state() itself works.
    // References obtained earlier from state() dangle afterwards.
    state_ = std::make_unique<rm::State>(state);
    emit stateChanged();
}

bool Document::moveElements(const QList<urdf::Element*>& elements, urdf::Element* target, int row, bool askRetain)
{
    return resolvers_->move(elements, target, row, askRetain);
}

bool Document::canMoveElement(urdf::Element* element, urdf::Element* target) const
{
    return resolvers_->canMove(element, target);
}

// Runs for every reported item, so a step that reports three items begins the operation three
// times, while operationFinished ends it once.
void Document::operationStarted()
{
    project_->world()->beginOperation();
    viewState_->beginOperation();
}

// Runs on every index change of the stack: push, undo, redo, and once at the end of an outermost
// macro. It may find all lists empty; stateChanged and modified are emitted even then.
void Document::operationFinished()
{
    // Listeners below read the mesh file names.
    project_->world()->renumberMeshFiles();
    poseHistory_->follow(*undoStack_, *project_->world(), *state_);

    bool announceSelection = viewState_->takePendingSelection();
    // From here on the view state records changes that listeners make while
    // the batch is announced; they are announced too, never dropped.
    if (!removed_.isEmpty()) {
        // Removals go out first and with the full list, so a link replaced within the step is
        // heard as removed and then as added.
        emit itemsRemoved(removed_);
        purgeRemoved();
        announceSelection = true;
    }
    if (!added_.isEmpty())
        emit itemsAdded(added_);
    if (!moved_.isEmpty())
        emit itemsMoved(moved_);
    if (!changed_.isEmpty())
        emit itemsChanged(changed_);
    // removed_ is still filled here, so a step that only removes elements also emits
    // itemsHaveChanged.
    if (!added_.isEmpty() || !moved_.isEmpty() || !changed_.isEmpty() || !removed_.isEmpty())
        emit itemsHaveChanged();
    added_.clear();
    moved_.clear();
    changed_.clear();
    removed_.clear();
    emit stateChanged();
    emit modified();
    // The call stands first so that it always runs and clears the pending mark; behind a true
    // announceSelection it would be skipped, and the same selection would be announced again
    // below.
    if (viewState_->takePendingSelection() || announceSelection)
        viewState_->announceSelection();
    project_->world()->endOperation();
    // The world binds the mimics of what the step added or changed only now.
    const Eigen::VectorXd shown = state_->positions;
    state_->update();
    // Sizes are compared first because Eigen requires equal sizes for the elementwise test. If
    // update moves a mimic joint from 0 to 0.5, listeners get a second stateChanged; otherwise one
    // is enough.
    if (shown.size() != state_->positions.size() || !(shown.array() == state_->positions.array()).all())
        emit stateChanged();
    // Catches selection changes made since the last check, for example by stateChanged listeners,
    // and announces them once the operation is closed.
    const bool late = viewState_->takePendingSelection();
    viewState_->endOperation();
    if (late)
        viewState_->announceSelection();
}

// Drops elements that really left the world from the other lists, so that later signals don't name
// them, and from the view state. removed_ itself stays untouched for the caller.
void Document::purgeRemoved()
{
    // One set for the whole batch keeps removing thousands of elements linear.
    QSet<const tamsor::ProjectItem*> gone;
    for (tamsor::ProjectItem* item : std::as_const(removed_)) {
        // Taken out and put back within the step (a replaced link): it stays
        // announced as added and keeps its view state.
        if (auto* element = dynamic_cast<urdf::Element*>(item); element && element->world() == project_->world())
            continue;
        for (urdf::Element* element : urdf::subtree(item))
            gone.insert(element);
    }
    if (gone.isEmpty())
        return;
    const auto isGone = [&gone](const tamsor::ProjectItem* item) { return gone.contains(item); };
    moved_.removeIf(isGone);
    changed_.removeIf(isGone);
    // An element both added and removed within one step is never announced as added.
    added_.removeIf(isGone);
    viewState_->forget(gone);
}

void Document::itemAdded(tamsor::ProjectItem* item)
{
    added_.append(item);
    operationStarted();
}

void Document::itemRemoved(tamsor::ProjectItem* item)
{
    removed_.append(item);
    operationStarted();
}

// Both the world model and the bodies model report here. Nothing filters duplicates, so an item
// changed twice in a step is listed twice.
void Document::itemChanged(tamsor::ProjectItem* item)
{
    changed_.append(item);
    operationStarted();
}

void Document::itemMoved(tamsor::ProjectItem* item)
{
    moved_.append(item);
    operationStarted();
}

void callIfAffected(tamsor::ProjectItem* item, std::function<void()> function, const QList<tamsor::ProjectItem*>& items)
{
    for (tamsor::ProjectItem* entry : items) {
        // The walk starts at item itself, so a direct match counts; a null item never matches. The
        // return keeps function to one call even when items names both a link and a joint above
        // the item.
        for (const tamsor::ProjectItem* up = item; up; up = up->parent()) {
            if (up == entry) {
                function();
                return;
            }
        }
    }
}

} // namespace editor

#include "moc_document.cpp"
