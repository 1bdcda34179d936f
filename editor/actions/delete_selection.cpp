/*
 * Gathers the current document's selection into one list, widened by what selected groups cover if
 * the user agrees, and hands it over in a single removeElements call. Nothing is removed until
 * each question has been answered.
 */
#include "actions/delete_selection.h"

#include "actions/current_document.h"
#include "document/asker.h"
#include "document/document.h"
#include "models/view_state.h"
#include "cell/group.h"

#include <QCoreApplication>

namespace editor {

bool canDeleteSelection()
{
    const Document* document = currentDocument();
    return document && !document->viewState().selectedElements().isEmpty();
}

void deleteSelection()
{
    if (!canDeleteSelection())
        return;
    // Not null here, since canDeleteSelection() has just checked it.
    Document* document = currentDocument();
    QList<urdf::Element*> removal;
    for (urdf::Element* element : document->viewState().selection()) {
        removal.append(element);
        const auto* group = dynamic_cast<const urdf::Group*>(element);
        if (!group)
            continue;
        const std::vector<urdf::Element*> covered = group->encompassed<urdf::Element>();
        // A group that covers nothing goes without a question.
        if (covered.empty())
            continue;
        // The question names what goes: a preset group, or a group of the semantic description.
        const bool preset = dynamic_cast<const urdf::PresetGroup*>(group) != nullptr;
        const QString title = preset ? QCoreApplication::translate("Actions", "Remove Preset")
                                     : QCoreApplication::translate("Actions", "Remove Group");
        const QString text =
            preset ? QCoreApplication::translate(
                "Actions", "This preset group is associated with %1 elements. Also remove these elements?")
                   : QCoreApplication::translate(
                       "Actions", "This group is associated with %1 elements. Also remove these elements?");
        // Declining spares only the covered elements, as the group itself is already in the list.
        // An element both selected and covered is listed twice: a group over 7 joints, selected
        // with one of them, gives 1 + 1 + 7 = 9 entries.
        if (asker().question(title, text.arg(covered.size())))
            removal.append(QList<urdf::Element*>(covered.begin(), covered.end()));
    }
    document->removeElements(removal);
}

} // namespace editor
