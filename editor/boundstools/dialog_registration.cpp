/*
 * Hooks the two tools into the element dialog registry, with callbacks that open each dialog for a
 * given parent and document.
 */
#include "boundstools/dialog_registration.h"

#include "boundstools/bounding_box_dialog.h"
#include "boundstools/bounds_jobs.h"
#include "boundstools/slice_mesh_dialog.h"

#include "actions/element_actions.h"

namespace editor {

void registerBoundsDialogs(std::function<int()> decompositionLimit)
{
    registerElementDialog(ElementDialog::CreateBounds, [decompositionLimit](QWidget* parent, Document* document) {
        // Set before the dialog opens, so its jobs find the new limit; without a function the
        // current limit stays.
        if (decompositionLimit)
            setDecompositionLimit(decompositionLimit());
        openBoundingBoxDialog(parent, document);
    });
    registerElementDialog(ElementDialog::Slice,
                          [](QWidget* parent, Document* document) { openSliceMeshDialog(parent, document); });
}

} // namespace editor
