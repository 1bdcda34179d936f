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
    Document* document = currentDocument();
    QList<urdf::Element*> removal;
    for (urdf::Element* element : document->viewState().selection()) {
        removal.append(element);
        const auto* group = dynamic_cast<const urdf::Group*>(element);
        if (!group)
            continue;
        const std::vector<urdf::Element*> covered = group->encompassed<urdf::Element>();
        if (covered.empty())
            continue;
        const QString text = QCoreApplication::translate(
            "Actions", "This preset group is associated with %1 elements. Also remove these elements?");
        if (asker().question(QCoreApplication::translate("Actions", "Remove Preset"), text.arg(covered.size())))
            removal.append(QList<urdf::Element*>(covered.begin(), covered.end()));
    }
    document->removeElements(removal);
}

} // namespace editor
