/*
 * Builds the small projects and documents that the document tests work on, and turns the
 * document's signals into texts a test can compare. DocumentTest assembles a project, hands it to
 * a Document and from then on edits it through commands on the undo stack, while a SignalLog
 * records what the document and its view state emit. The element pointers that the helpers and the
 * fixture give out own nothing. The fixture asks for the Qt application before it makes the
 * document, and that order has to stay.
 */
#pragma once

#include "document/document.h"
#include "models/view_state.h"
#include "document/undo_commands.h"
#include "models/world_model.h"

#include "cell/body.h"
#include "cell/project.h"
#include "cell/world.h"

#include "editor/cell/tree_builders.h"
#include "support/qt_application.h"

#include "rm/geometry/shapes.h"
#include "rm/model/body.h"
#include "rm/model/link.h"

#include <QUndoStack>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace editor::testing {

using urdf::testing::add;
using urdf::testing::addJoint;

// A project around an empty world, without touching the preferences.
inline std::unique_ptr<urdf::Project> emptyProject(const std::string& name = "cell")
{
    auto project = std::make_unique<urdf::Project>();
    project->setName(name);
    project->setWorld(std::make_unique<urdf::World>(name));
    project->setModel(std::make_unique<urdf::Model>(tamsor::ModelProperties{}));
    return project;
}

inline urdf::Body* addBody(urdf::Link* link, std::int32_t kind = urdf::Body::Visual)
{
    auto record =
        std::make_unique<rm::Body>(std::make_unique<rm::Box>(Eigen::Vector3d(1, 2, 3)), Eigen::Isometry3d::Identity());
    return add<urdf::Body>(link, kind, std::move(record));
}

inline std::string itemName(const tamsor::ProjectItem* item)
{
    return item->name().empty() ? std::string("<unnamed>") : item->name();
}

// Joins the names with commas in list order and keeps duplicates, so an element reported twice
// shows twice, as in "changed:b,j1,b". An empty list gives an empty text.
inline std::string names(const QList<tamsor::ProjectItem*>& items)
{
    std::string text;
    for (const tamsor::ProjectItem* item : items) {
        // An empty text marks the first item, which gets no comma. This works because itemName
        // never returns an empty name.
        text += text.empty() ? "" : ",";
        text += itemName(item);
    }
    return text;
}

// The names of parent's children in order; bodies show as "<unnamed>".
inline std::string childNames(const urdf::Element* parent)
{
    std::string text;
    for (const urdf::Element* child : parent->children()) {
        text += text.empty() ? "" : ",";
        text += itemName(child);
    }
    return text;
}

// The document's signals in the order they arrive, one text each.
class SignalLog
{
public:
    // Names are read when a signal arrives, not when the edit was made: an element renamed to a
    // and then to b in one macro logs as b. The lambdas keep the log's address, and the QObject
    // member rules out a copy or move that would change it.
    explicit SignalLog(Document& document)
    {
        QObject::connect(&document, &Document::itemsRemoved, &context_,
                         [this](const auto& items) { log("removed:" + names(items)); });
        QObject::connect(&document, &Document::itemsAdded, &context_,
                         [this](const auto& items) { log("added:" + names(items)); });
        QObject::connect(&document, &Document::itemsMoved, &context_,
                         [this](const auto& items) { log("moved:" + names(items)); });
        QObject::connect(&document, &Document::itemsChanged, &context_,
                         [this](const auto& items) { log("changed:" + names(items)); });
        QObject::connect(&document, &Document::itemsHaveChanged, &context_, [this] { log("haveChanged"); });
        QObject::connect(&document, &Document::stateChanged, &context_, [this] { log("state"); });
        QObject::connect(&document, &Document::modified, &context_, [this] { log("modified"); });
        QObject::connect(&document.viewState(), &ViewState::selectionChanged, &context_,
                         [this](bool silent) { log(silent ? "selection:silent" : "selection"); });
        QObject::connect(&document, &Document::displayNameChanged, &context_, [this] { log("displayName"); });
        QObject::connect(&document.viewState(), &ViewState::visibilityChanged, &context_,
                         [this](const urdf::Element* e) { log("visibility:" + itemName(e)); });
        QObject::connect(&document.viewState(), &ViewState::expandedChanged, &context_,
                         [this](const urdf::Element* e) { log("expanded:" + itemName(e)); });
    }

    // Empties the log as it returns it, so a call gives only what arrived since the one before.
    std::vector<std::string> take() { return std::exchange(entries_, {}); }

private:
    void log(std::string entry) { entries_.push_back(std::move(entry)); }
    // Receiver of the connections, so that they end with the log.
    QObject context_;
    std::vector<std::string> entries_;
};

// A document over a small arm with bodies:
//   world "cell" - base (2 visual bodies) -j1- upper -j2- lower (1 collision body)
class DocumentTest : public ::testing::Test
{
public:
    // The tree is complete before the document takes it, so building it leaves no steps on the
    // undo stack.
    DocumentTest()
    {
        rw::test::qtApplication();
        auto project = emptyProject();
        urdf::World* w = project->world();
        base = add<urdf::Link>(w, "base");
        baseVisual = addBody(base);
        baseVisual2 = addBody(base);
        j1 = addJoint(base, "j1", urdf::JointType::Revolute);
        upper = add<urdf::Link>(j1, "upper");
        j2 = addJoint(upper, "j2", urdf::JointType::Revolute);
        lower = add<urdf::Link>(j2, "lower");
        lowerCollision = addBody(lower, urdf::Body::Collision);
        document = std::make_unique<Document>(std::move(project));
        // The move above left the local project pointer null, so the world is read through the
        // document.
        world = document->project()->world();
    }

    QUndoStack& stack() { return *document->undoStack(); }
    // The stack takes over the command and runs its redo at once, so the edit has been made when
    // this returns.
    void push(QUndoCommand* command) { stack().push(command); }
    // One add step putting the element (taken over) under parent at row.
    template <typename T>
    T* addUndoably(urdf::Element* parent, int row, T* element)
    {
        std::vector<std::unique_ptr<urdf::Element>> elements;
        elements.emplace_back(element);
        push(new AddElements(document.get(), parent, row, std::move(elements)));
        return element;
    }
    // Takes parent and row from where the element stands now, so it must be in the tree when this
    // is called.
    void removeChild(urdf::Element* element)
    {
        push(new RemoveElements(document.get(), element->parent(), element->indexInParent(), 1));
    }

    // The elements below belong to this document's project or, while removed, to a command on its
    // stack, so the pointers dangle once the document is gone.
    std::unique_ptr<Document> document;
    urdf::World* world = nullptr;
    urdf::Link* base = nullptr;
    urdf::Body* baseVisual = nullptr;
    urdf::Body* baseVisual2 = nullptr;
    urdf::Joint* j1 = nullptr;
    urdf::Link* upper = nullptr;
    urdf::Joint* j2 = nullptr;
    urdf::Link* lower = nullptr;
    urdf::Body* lowerCollision = nullptr;
};

} // namespace editor::testing
