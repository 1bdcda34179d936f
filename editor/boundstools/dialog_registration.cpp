#include "boundstools/dialog_registration.h"

#include "boundstools/bounding_box_dialog.h"
#include "boundstools/slice_mesh_dialog.h"

#include "actions/element_actions.h"

namespace editor {

void registerBoundsDialogs()
{
    registerElementDialog(ElementDialog::CreateBounds,
                          [](QWidget* parent, Document* document) { openBoundingBoxDialog(parent, document); });
    registerElementDialog(ElementDialog::Slice,
                          [](QWidget* parent, Document* document) { openSliceMeshDialog(parent, document); });
}

} // namespace editor
