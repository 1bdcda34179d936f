/*
 * Connects the collision analysis dialog and the collision panels to the preferences; both read
 * the setting when called, so later changes count.
 */
#include "app/collision_tools.h"

#include "actions/element_actions.h"
#include "panels/collision_analysis_dialog.h"
#include "panels/collision_widget.h"
#include "preferences/preferences.h"

namespace editor {

void registerCollisionTools()
{
    registerElementDialog(ElementDialog::AnalyseCollision, [](QWidget* parent, Document* document) {
        if (!document)
            return;
        // On the heap because show returns at once and the dialog must outlive this call.
        auto* dialog = new AnalyseCollisionDialog(document, parent, Preferences::instance().disableBetweenFixed());
        dialog->show();
    });
    CollisionWidget::setFixedPairsPreference([] { return Preferences::instance().disableBetweenFixed(); });
}

} // namespace editor
