#include "app/step_import.h"

#include "app/main_window.h"
#include "app/preference_values.h"
#include "dialogs/import_step_dialog.h"
#include "document/document.h"
#include "preferences/preferences.h"

#include <QPointer>

namespace editor {

void importStepFiles(MainWindow& window, const QStringList& files)
{
    if (!window.document())
        window.newCell();
    Document* document = window.document();
    if (!document)
        return;
    QPointer<ImportStepDialog> dialog = new ImportStepDialog(document, &window);
    dialog->setReaderLimits(importLimits(Preferences::instance()));
    // Should the cell go while the dialog is up, the dialog goes unapplied with it.
    QObject::connect(document, &QObject::destroyed, dialog, &QDialog::reject);
    dialog->appendFiles(files);
    dialog->exec();
    // A cancelled import may still be reading: the window goes on at once, and the dialog and the
    // reader's thread go when the reader has stopped (or with the window, which then waits for it).
    if (dialog)
        dialog->deleteWhenStopped();
}

} // namespace editor
