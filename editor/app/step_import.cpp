#include "app/step_import.h"

#include "app/main_window.h"
#include "dialogs/import_step_dialog.h"

namespace editor {

void importStepFiles(MainWindow& window, const QStringList& files)
{
    if (!window.document())
        window.newCell();
    Document* document = window.document();
    if (!document)
        return;
    ImportStepDialog dialog(document, &window);
    dialog.appendFiles(files);
    dialog.exec();
}

} // namespace editor
