#include "app/model_dialog_action.h"

#include "app/main_window.h"
#include "document/document.h"
#include "document/undo_commands.h"
#include "document/undo_macro.h"
#include "modelconfig/model_dialog.h"
#include "modelconfig/model_general_page.h"
#include "view/simulation_widget.h"

#include <QCoreApplication>
#include <QPointer>
#include <QUndoStack>

#include <optional>

namespace editor {

void openModelDialog(MainWindow* window, Document* document)
{
    if (!window || !document)
        return;
    auto* dialog = new ModelDialog(*document->project(), window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(ModelDialog::tr("Model Configuration - %1").arg(document->displayName()));
    QPointer<MainWindow> host(window);
    dialog->generalPage()->setPreviewSource([host]() -> QImage {
        if (!host || !host->simulationWidget())
            return {};
        return host->simulationWidget()->previewImage(512, 512);
    });
    QPointer<Document> target(document);
    // A closed or replaced document takes its dialog along, unsaved.
    QObject::connect(document, &QObject::destroyed, dialog, &QDialog::reject);
    QObject::connect(dialog, &QDialog::accepted, dialog, [dialog, target] {
        if (!target)
            return;
        // What the user changed, as one step: a Save without a change leaves the cell unchanged
        // (and an edit made in the window meanwhile in place).
        const bool properties = dialog->propertiesChanged();
        const bool preview = dialog->previewChanged();
        if (!properties && !preview)
            return;
        QUndoStack& stack = *target->undoStack();
        std::optional<UndoMacro> both;
        if (properties && preview)
            both.emplace(stack, QCoreApplication::translate("Commands", "Change Model Configuration"));
        if (properties)
            stack.push(new SetModelProperties(target, dialog->modelProperties()));
        if (preview)
            stack.push(new SetModelPreviewImage(target, dialog->previewImage()));
    });
    dialog->show();
}

} // namespace editor
