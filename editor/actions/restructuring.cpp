/*
 * Rebuilds the geometry of selected bodies through the document, so that each action can be undone
 * as one step. Every action first repeats its own predicate, and that check is what makes the
 * later casts and shape dereferences valid. Bodies are collected before the first edit, and
 * geometry is read from a body before it is replaced or removed. Merging comes in two layers:
 * mergeBodies opens the macro and gathers the bodies on one link, then mergeBodiesInLink does the
 * replacement inside whatever macro its caller holds.
 */
#include "actions/restructuring.h"

#include "actions/current_document.h"
#include "document/document.h"
#include "models/view_state.h"
#include "document/undo_macro.h"
#include "import/shape_to_sub_mesh.h"
#include "cell/body.h"
#include "cell/link.h"
#include "cell/mesh_resources.h"
#include "cell/tree_queries.h"

#include "rm/geometry/mesh.h"
#include "rm/geometry/mesh_processing.h"
#include "rm/model/body.h"

#include <QCoreApplication>
#include <QList>

#include <algorithm>
#include <memory>
#include <utility>

namespace editor {

namespace {

// A current document exists and every top-most selected element is a body
// that passes the test (also when nothing is selected).
template <typename Test>
bool everySelectedBody(Test test)
{
    const Document* document = currentDocument();
    if (!document)
        return false;
    const QList<urdf::Element*> selected = document->viewState().selectedElements();
    return std::all_of(selected.begin(), selected.end(), [&](urdf::Element* element) {
        // A null cast result ends the check with false, so the test only ever receives real
        // bodies.
        const urdf::Body* body = urdf::elementAs<urdf::Body>(element);
        return body && test(*body);
    });
}

QList<urdf::Body*> selectedBodies(const Document& document)
{
    QList<urdf::Body*> bodies;
    // The cast is unchecked: call this only after a predicate built on everySelectedBody has
    // passed.
    for (urdf::Element* element : document.viewState().selectedElements())
        bodies.append(static_cast<urdf::Body*>(element));
    return bodies;
}

QString actionText(const char* text)
{
    return QCoreApplication::translate("Actions", text);
}

} // namespace

bool canConvertShapesToMeshes()
{
    // A body without a shape fails here, which lets the action dereference shape() freely.
    return everySelectedBody(
        [](const urdf::Body& body) { return body.shape() && body.shape()->type() != rm::ShapeType::Mesh; });
}

void convertShapesToMeshes()
{
    if (!canConvertShapesToMeshes())
        return;
    Document& document = *currentDocument();
    const QList<urdf::Body*> bodies = selectedBodies(document);
    // Opened after the guard, so a refused call leaves no macro behind; it stays open until the
    // function returns and spans every body.
    UndoMacro macro(*document.undoStack(), actionText("Convert shapes to meshes"));
    for (urdf::Body* body : bodies) {
        auto mesh = std::make_unique<rm::Mesh>();
        mesh->addSubMesh(shapeToSubMesh(*body->shape()));
        // The random suffix keeps several converted bodies from all carrying the same file name.
        mesh->setFilename(urdf::withRandomSuffix("primitives/primitive.dae"));
        document.setBodyShape(body, std::move(mesh));
    }
}

bool canExplodeMeshes()
{
    return everySelectedBody(
        [](const urdf::Body& body) { return body.shape() && body.shape()->type() == rm::ShapeType::Mesh; });
}

void explodeMeshes()
{
    if (!canExplodeMeshes())
        return;
    Document& document = *currentDocument();
    const QList<urdf::Body*> bodies = selectedBodies(document);
    // Links in order of first appearance, so that the add steps come in selection order.
    std::vector<std::pair<urdf::Element*, std::vector<std::unique_ptr<urdf::Element>>>> pieces;
    UndoMacro macro(*document.undoStack(), actionText("Explode Meshes"));
    for (urdf::Body* body : bodies) {
        // Read before the body is removed, because the link is the key under which its pieces are
        // grouped.
        urdf::Element* link = body->parent();
        auto entry = std::find_if(pieces.begin(), pieces.end(), [&](const auto& item) { return item.first == link; });
        if (entry == pieces.end()) {
            pieces.emplace_back(link, std::vector<std::unique_ptr<urdf::Element>>());
            // emplace_back may reallocate the vector, so the iterator is taken afresh.
            entry = pieces.end() - 1;
        }
        // The pieces keep the body's place but not its own colour.
        for (rm::Mesh& piece : rm::explodeMesh(static_cast<const rm::Mesh&>(*body->shape()))) {
            auto record = std::make_unique<rm::Body>(std::make_unique<rm::Mesh>(std::move(piece)), body->origin());
            entry->second.push_back(std::make_unique<urdf::Body>(body->kind(), std::move(record)));
        }
        // Removal comes last because the pieces take their shape, origin and kind from the body.
        document.removeElement(body);
    }
    // One add per link: with a and c on link L1 and b on L2, selected as a, b, c, the pieces of a
    // and c go to L1 together, then those of b to L2.
    for (auto& [link, newBodies] : pieces)
        document.addElements(newBodies, link, -1);
}

bool canMergeBodies()
{
    const Document* document = currentDocument();
    // The test accepts any body, since everySelectedBody itself already rejects other elements.
    return document && document->viewState().selectedElements().size() >= 2
           && everySelectedBody([](const urdf::Body&) { return true; });
}

void mergeBodies()
{
    if (!canMergeBodies())
        return;
    Document& document = *currentDocument();
    const QList<urdf::Element*> selection = document.viewState().selection();
    // The front element decides the target link. If its parent is no link, the action ends before
    // a macro is opened.
    auto* link = urdf::elementAs<urdf::Link>(selection.front()->parent());
    if (!link)
        return;
    UndoMacro macro(*document.undoStack(), actionText("Merge Bodies"));
    document.moveElements(selection, link, -1, false);
    std::vector<urdf::Body*> bodies;
    // Bodies whose move was refused are still in this list; mergeBodiesInLink drops them by their
    // parent.
    for (urdf::Element* element : selection)
        bodies.push_back(static_cast<urdf::Body*>(element));
    mergeBodiesInLink(bodies, link, document);
}

void mergeBodiesInLink(const std::vector<urdf::Body*>& bodies, urdf::Link* link, Document& document)
{
    // A body merged twice would double its geometry; one that stayed on another
    // link (a refused move) would land in the wrong frame.
    std::vector<urdf::Body*> onLink;
    for (urdf::Body* body : bodies) {
        // For the list a, b, a with b on another link, onLink ends up holding a alone.
        if (body->parent() == link && std::find(onLink.begin(), onLink.end(), body) == onLink.end())
            onLink.push_back(body);
    }
    std::vector<urdf::Body*> merged;
    std::unique_ptr<urdf::Element> body = urdf::mergeMeshBodies(onLink, merged);
    // Without a merged body nothing has been changed yet, so the link keeps all its bodies.
    if (!body)
        return;
    // Removes just the bodies reported as merged, not all of onLink, so those the merge passed
    // over stay.
    document.removeElements(QList<urdf::Element*>(merged.begin(), merged.end()));
    document.addElement(body, link, -1);
}

} // namespace editor
