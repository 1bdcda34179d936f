#include "document/document.h"

#include "document/resolver_list.h"
#include "document/undo_commands.h"
#include "models/bodies_model.h"
#include "models/element_lists.h"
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

Document::Document(std::unique_ptr<urdf::Project> project, QObject* parent)
    : QObject(parent), project_(std::move(project))
{
    undoStack_ = new QUndoStack(this);
    worldModel_ = new WorldModel(this);
    bodiesModel_ = std::make_unique<BodiesModel>(project_->world());
    state_ = std::make_unique<rm::State>(&project_->world()->robot());
    resolvers_ = std::make_unique<ResolverList>(this);

    connect(undoStack_, &QUndoStack::indexChanged, this, &Document::operationFinished);
    connect(worldModel_, &MutableUrdfModel::itemAdded, this, &Document::itemAdded);
    connect(worldModel_, &MutableUrdfModel::itemRemoved, this, &Document::itemRemoved);
    connect(worldModel_, &MutableUrdfModel::itemChanged, this, &Document::itemChanged);
    connect(worldModel_, &MutableUrdfModel::itemMoved, this, &Document::itemMoved);
    connect(bodiesModel_.get(), &BodiesModel::itemChanged, this, &Document::itemChanged);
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
        return QCoreApplication::translate("editor::Document", "Unsaved");
    return QString::fromStdString(serialiser_->name());
}

void Document::setSerialiser(std::shared_ptr<urdf::ProjectSerialiser> serialiser)
{
    serialiser_ = std::move(serialiser);
    emit displayNameChanged();
}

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
    state_ = std::make_unique<rm::State>(state);
    emit stateChanged();
}

urdf::Element* Document::currentElement() const
{
    return selected_.isEmpty() ? nullptr : dynamic_cast<urdf::Element*>(selected_.front());
}

QList<urdf::Element*> Document::selection() const
{
    return toElements(selected_);
}

QList<urdf::Element*> Document::selectedElements() const
{
    return toElements(uniqueElements(selected_));
}

bool Document::isVisible(const urdf::Element* element) const
{
    return !hidden_.contains(element);
}

bool Document::isExpanded(const urdf::Element* element) const
{
    return expanded_.contains(element);
}

void Document::assignSelection(const QList<tamsor::ProjectItem*>& items)
{
    tamsor::ProjectItem* current = currentElement();
    selected_ = items;
    if (!current)
        return;
    // A swap, not a rotation: the former first entry takes the current element's place.
    const qsizetype at = selected_.indexOf(current);
    if (at > 0)
        selected_.swapItemsAt(0, at);
}

void Document::setSelection(const QList<tamsor::ProjectItem*>& items)
{
    assignSelection(items);
    selectionChangedPrivate(false);
}

void Document::setSelectionSilently(const QList<tamsor::ProjectItem*>& items)
{
    assignSelection(items);
    selectionChangedPrivate(true);
}

void Document::setCurrentElement(urdf::Element* element)
{
    if (!element) {
        selected_.clear();
    } else {
        qsizetype at = selected_.indexOf(element);
        if (at < 0) {
            selected_.prepend(element);
            at = 0;
        }
        if (at > 0)
            selected_.swapItemsAt(0, at);
    }
    selectionChangedPrivate(false);
}

void Document::setMeshSelection(const MeshSelectionMap& selection)
{
    if (&selection != &meshSelection_)
        meshSelection_ = selection;
    selectionChangedPrivate(false);
}

void Document::setVisible(const urdf::Element* element, bool visible)
{
    const bool wasVisible = isVisible(element);
    if (visible)
        hidden_.remove(element);
    else
        hidden_.insert(element);
    if (wasVisible != visible)
        emit visibilityChanged(element);
}

void Document::showAll()
{
    const QSet<const urdf::Element*> shown = std::exchange(hidden_, {});
    for (const urdf::Element* element : shown)
        emit visibilityChanged(element);
}

void Document::setExpanded(const urdf::Element* element, bool expanded)
{
    const bool wasExpanded = isExpanded(element);
    if (expanded)
        expanded_.insert(element);
    else
        expanded_.remove(element);
    if (wasExpanded != expanded)
        emit expandedChanged(element);
}

bool Document::moveElements(const QList<urdf::Element*>& elements, urdf::Element* target, int row, bool askRetain)
{
    return resolvers_->move(elements, target, row, askRetain);
}

void Document::selectionChangedPrivate(bool silent)
{
    if (inOperation_)
        selectionPending_ = true;
    else
        emit selectionChanged(silent);
}

void Document::operationStarted()
{
    project_->world()->beginOperation();
    inOperation_ = true;
}

void Document::operationFinished()
{
    state_->update();

    bool announceSelection = selectionPending_;
    // From here on the flag records changes that listeners make while the
    // batch is announced; they are announced too, never dropped.
    selectionPending_ = false;
    if (!removed_.isEmpty()) {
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
    if (!added_.isEmpty() || !moved_.isEmpty() || !changed_.isEmpty() || !removed_.isEmpty())
        emit itemsHaveChanged();
    added_.clear();
    moved_.clear();
    changed_.clear();
    removed_.clear();
    emit stateChanged();
    emit modified();
    if (announceSelection || selectionPending_) {
        selectionPending_ = false;
        emit selectionChanged(false);
    }
    project_->world()->endOperation();
    const bool late = selectionPending_;
    selectionPending_ = false;
    inOperation_ = false;
    if (late)
        emit selectionChanged(false);
}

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
    added_.removeIf(isGone);
    selected_.removeIf(isGone);
    for (QSet<const urdf::Element*>* set : {&hidden_, &expanded_}) {
        if (set->size() <= gone.size()) {
            set->removeIf([&](const urdf::Element* element) { return isGone(element); });
        } else {
            for (const tamsor::ProjectItem* item : std::as_const(gone)) {
                if (auto* element = dynamic_cast<const urdf::Element*>(item))
                    set->remove(element);
            }
        }
    }
    for (auto it = meshSelection_.begin(); it != meshSelection_.end();) {
        if (isGone(it->first))
            it = meshSelection_.erase(it);
        else
            ++it;
    }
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
        for (const tamsor::ProjectItem* up = item; up; up = up->parent()) {
            if (up == entry) {
                function();
                return;
            }
        }
    }
}

} // namespace editor
