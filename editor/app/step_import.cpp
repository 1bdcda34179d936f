#include "app/step_import.h"

#include "app/main_window.h"
#include "dialogs/import_step_dialog.h"
#include "document/document.h"

namespace editor {

void importStepFiles(MainWindow& window, const QStringList& files)
{
    if (!window.document())
        window.newCell();
    Document* document = window.document();
    if (!document)
        return;
    ImportStepDialog dialog(document, &window);
    // Should the cell go while the dialog is up, the dialog goes unapplied with it.
    QObject::connect(document, &QObject::destroyed, &dialog, &QDialog::reject);
    dialog.appendFiles(files);
    dialog.exec();
}

} // namespace editor
