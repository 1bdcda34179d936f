/*
 * Renames the selected elements, and the members of selected groups, to names entered in one
 * dialog. A name can be held by one element at a time, so a list that swaps or passes on names
 * cannot simply be applied in order. RenamePlan works out from a snapshot which changes can
 * succeed; applyNewNames() then moves entangled elements to temporary names and gives out the
 * final ones in a second pass, all in one undo macro.
 */
#include "actions/rename_elements.h"

#include "actions/current_document.h"
#include "dialogs/bulk_rename_dialog.h"
#include "document/document.h"
#include "models/view_state.h"
#include "document/undo_macro.h"
#include "cell/group.h"
#include "cell/project.h"
#include "cell/tree_queries.h"
#include "cell/world.h"

#include "rm/model/link.h"

#include <QApplication>
#include <QCoreApplication>
#include <QUndoStack>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace editor {

namespace {

// Decides which renames of a list can take place once every listed element
// that gives up a wanted name has moved out of the way.
class RenamePlan
{
public:
    // The steps build on each other: changed names, one claimant per name, names given up, names
    // that stay. Each reads target_ as the steps before left it, so their order matters.
    RenamePlan(const urdf::World& world, const std::vector<std::pair<urdf::Element*, std::string>>& names)
        : world_(world)
    {
        for (const auto& [element, name] : names) {
            if (name != element->name())
                target_.emplace(element, name);
        }
        // If two elements want "arm", the second loses its target and counts as staying under its
        // present name.
        for (const auto& [element, name] : names) {
            // The first listed claimant of a name gets it.
            if (target_.count(element) != 0 && !claimant_.emplace(name, element).second)
                target_.erase(element);
        }
        for (const auto& [element, name] : target_)
            leaving_.emplace(element->name(), element);
        for (const urdf::Element* element : urdf::descendantElements(&world_)) {
            if (target_.count(element) == 0)
                staying_.insert(element->name());
        }
        // The world refuses its own name and its root link's.
        staying_.insert(world_.name());
        if (const rm::Link* root = world_.modelRootLink())
            staying_.insert(root->name);
    }

    // Whether the element can take its new name: nothing that stays holds it,
    // and a listed element leaving it can itself move on.
    bool succeeds(const urdf::Element* element)
    {
        // The remembered result also ends the recursion on a cycle. For A to b and B to a,
        // succeeds(A) notes true and asks B, which finds that note, so both succeed. For A to b
        // and B to a name that stays, B fails and therefore A too.
        const auto known = result_.find(element);
        if (known != result_.end())
            return known->second;
        // A cycle of exchanges resolves through temporary names.
        result_[element] = true;
        const std::string& name = target_.at(element);
        bool ok = staying_.count(name) == 0;
        if (const urdf::Element* holder = heldByLeaving(name); ok && holder)
            ok = succeeds(holder);
        result_[element] = ok;
        return ok;
    }

    bool changes(const urdf::Element* element) const { return target_.count(element) != 0; }
    const urdf::Element* heldByLeaving(const std::string& name) const
    {
        const auto it = leaving_.find(name);
        return it == leaving_.end() ? nullptr : it->second;
    }
    bool isWanted(const std::string& name) const { return claimant_.count(name) != 0; }
    const std::string& target(const urdf::Element* element) const { return target_.at(element); }
    // Every name in the world now, the reserved ones included.
    std::unordered_set<std::string> namesInUse() const
    {
        std::unordered_set<std::string> names = staying_;
        for (const auto& [name, element] : leaving_)
            names.insert(name);
        return names;
    }

private:
    const urdf::World& world_;
    // Holds only elements whose name changes and who won their claim. succeeds() and target() read
    // it with at(), which throws for others, so changes() has to be asked first.
    std::unordered_map<const urdf::Element*, std::string> target_;
    std::unordered_map<std::string, const urdf::Element*> claimant_;
    std::unordered_map<std::string, const urdf::Element*> leaving_;
    std::unordered_set<std::string> staying_;
    std::unordered_map<const urdf::Element*, bool> result_;
};

} // namespace

bool canRenameElements()
{
    return canActOnSelection();
}

std::vector<urdf::Element*> renameCandidates(const QList<urdf::Element*>& selection)
{
    std::vector<urdf::Element*> elements(selection.begin(), selection.end());
    for (const urdf::Element* element : selection) {
        if (const auto* group = dynamic_cast<const urdf::Group*>(element)) {
            for (urdf::Element* covered : group->encompassed<urdf::Element>())
                elements.push_back(covered);
        }
    }
    // Sorting by address serves to bring duplicates together for std::unique, such as a selected
    // link that a selected group also covers; the result is not in tree order.
    std::sort(elements.begin(), elements.end());
    elements.erase(std::unique(elements.begin(), elements.end()), elements.end());
    std::erase_if(elements, [](const urdf::Element* element) {
        return (element->type() & (urdf::ElementType::Group | urdf::ElementType::PresetGroup)) != 0
               || !dynamic_cast<const urdf::UniquelyNamed<urdf::Element>*>(element);
    });
    return elements;
}

void applyNewNames(Document& document, const std::vector<std::pair<urdf::Element*, std::string>>& names)
{
    QUndoStack& stack = *document.undoStack();
    UndoMacro macro(stack, QCoreApplication::translate("Actions", "Rename URDF Elements"));
    const urdf::World& world = *document.project()->world();
    RenamePlan plan(world, names);

    // A name is refused while another element holds it, so elements that
    // exchange names (or pass one along a chain) step aside first.
    std::unordered_set<std::string> used = plan.namesInUse();
    int counter = 0;
    for (const auto& [element, name] : names) {
        if (!plan.changes(element) || !plan.succeeds(element))
            continue;
        // Swapping a and b makes both elements wait and block: they become a_renaming_1 and
        // b_renaming_2, which frees both targets. An element whose target is free and whose own
        // name nobody wants skips this pass.
        const bool waits = plan.heldByLeaving(plan.target(element)) != nullptr;
        const bool blocks = plan.isWanted(element->name());
        if (!waits && !blocks)
            continue;
        std::string temporary;
        // The counter runs on across all elements and grows with each try, so the loop ends at a
        // name neither in the world nor handed out before.
        do
            temporary = element->name() + "_renaming_" + std::to_string(++counter);
        while (used.count(temporary) != 0);
        used.insert(temporary);
        document.renameElement(element, temporary);
    }
    // By now the target of each element that can succeed is free. List order still decides between
    // rival claimants: the first takes the name before the second is tried.
    for (const auto& [element, name] : names)
        document.renameElement(element, name);
}

void renameElements()
{
    Document* document = currentDocument();
    if (!document)
        return;
    const std::vector<urdf::Element*> elements = renameCandidates(document->viewState().selection());
    BulkRenameDialog dialog(elements, document->project()->world(), QApplication::activeWindow());
    // A cancelled dialog returns before applyNewNames() opens the macro, so it leaves no undo
    // step.
    if (dialog.exec() != QDialog::Accepted)
        return;
    std::vector<std::pair<urdf::Element*, std::string>> names;
    names.reserve(elements.size());
    for (urdf::Element* element : elements)
        names.emplace_back(element, dialog.newName(element).toStdString());
    applyNewNames(*document, names);
}

} // namespace editor
